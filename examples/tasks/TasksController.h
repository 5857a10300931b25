#pragma once
// The task list's server controller; its settings are its stored description (TasksController.kxd).
#include "server/KXServerControllerBase.h"

class TKXTasksController : public TKXServerControllerBase {
public:
  explicit TKXTasksController(TKXComponent* AOwner = nullptr) : TKXServerControllerBase(AOwner) {}
  KX_DECLARE_CLASS_INFO

  // OnNewSession: every session starts with an empty task store of its own.
  void TasksNewSession(TKXApplication* ASession, TKXBaseForm*& VMainForm);
};
