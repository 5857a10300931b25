#pragma once
// The tasks in the application's database (a SQLite file in the application folder, or the
// PostgreSQL server port.ini's [DATA] Connection names): every session, and every instance on
// one server, sees the same tasks, and they outlive a restart. A store is made per session over
// the controller's shared pool.
#include <memory>

#include "TaskStore.h"
#include "controls/KXQueryDataProvider.h"

class TKXDatabaseTaskStore : public ITaskStore {
public:
  explicit TKXDatabaseTaskStore(TKXDatabase& ADatabase);
  IKXDataProvider& Provider() override { return FProvider; }
  int Add(const std::string& ATitle, const std::string& ACategory) override;
  std::optional<TKXTask> Find(int AId) override;
  bool Update(const TKXTask& ATask) override;
  bool Remove(int AId) override;
  int Count() override;
  int OpenCount() override;

private:
  TKXDatabase& FDatabase;
  TKXQueryDataProvider FProvider;
};
