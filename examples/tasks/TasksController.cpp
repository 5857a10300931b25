/*
 * Opens one database when the controller is built and runs its migrations. It then gives each new
 * session its own TKXDatabaseTaskStore over that database, which the session's forms reach as
 * their ITaskStore.
 */
#include "TasksController.h"

#include "core/KXEnvironment.h"
#include "data/KXDatabase.h"
#include "DatabaseTaskStore.h"
#include "session/KXApplication.h"

namespace {
const bool GRegistered = KXRegisterClass<TKXTasksController>();
}  // namespace

const TKXClassInfo& TKXTasksController::StaticClassInfo() {
  (void)GRegistered;
  using T = TKXTasksController;
  static const TKXClassInfo Info = KXClass<T, TKXServerControllerBase>("TKXTasksController")
      .Methods({KXMethod("TasksNewSession", &T::TasksNewSession)});
  return Info;
}

TKXTasksController::TKXTasksController(TKXComponent* AOwner) : TKXServerControllerBase(AOwner) {}

TKXTasksController::~TKXTasksController() = default;

void TKXTasksController::AfterConstruction() {
  // The base class's construction runs first, so GetAppPath is set up before it is used below.
  TKXServerControllerBase::AfterConstruction();
  TKXDataSettings Defaults{"tasks.db"};
  // the build copies sql/ beside the program as tasks-sql/
  Defaults.Migrations = KXExecutableFolder() + "tasks-sql";
  // Settings are read from port.ini in the application folder. The defaults, which name tasks.db
  // and the migration folder, apply where the file does not override them.
  FDatabase = std::make_unique<TKXDatabase>(KXReadDataSettings(GetAppPath() + "port.ini", GetAppPath(), Defaults));
  // Migrations run once, here, before any session can create a store.
  FDatabase->Migrate();
}

void TKXTasksController::TasksNewSession(TKXApplication* ASession, TKXBaseForm*&) {
  // Each store is built over the controller's database, so the controller, which owns FDatabase,
  // must outlive the sessions' stores.
  ASession->SetData<ITaskStore>(new TKXDatabaseTaskStore(*FDatabase));
}
