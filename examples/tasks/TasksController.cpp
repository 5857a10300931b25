#include "TasksController.h"

#include "session/KXApplication.h"
#include "TaskStore.h"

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

void TKXTasksController::TasksNewSession(TKXApplication* ASession, TKXBaseForm*&) {
  ASession->SetData<ITaskStore>(new TKXMemoryTaskStore());
}
