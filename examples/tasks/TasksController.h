#pragma once
// The task list's server controller; its settings are its stored description (TasksController.kxd).
// It holds the database every session's task store shares: a SQLite file tasks.db in the
// application folder, or what port.ini's [DATA] Connection names (a PostgreSQL server for several
// instances). Its migrations (sql/) run when it starts.
#include <memory>

#include "server/KXServerControllerBase.h"

class TKXDatabase;

class TKXTasksController : public TKXServerControllerBase {
public:
  explicit TKXTasksController(TKXComponent* AOwner = nullptr);
  ~TKXTasksController() override;
  KX_DECLARE_CLASS_INFO

  void AfterConstruction() override;
  // OnNewSession: every session gets a task store over the shared database.
  void TasksNewSession(TKXApplication* ASession, TKXBaseForm*& VMainForm);

private:
  std::unique_ptr<TKXDatabase> FDatabase;
};
