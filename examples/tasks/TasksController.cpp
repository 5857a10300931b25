#include "TasksController.h"

#include "session/KXApplication.h"
#include "TaskList.h"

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
  ASession->SetData(new TKXTaskList());
}

void KXRegisterTasksController() {
  KXRegisterTasksResources();
  TKXServerControllerBase::SetServerControllerClass([] { return TKXServerControllerBase::Create<TKXTasksController>(); });
}
