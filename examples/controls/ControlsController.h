#pragma once
// The gallery's settings: its stored description (ControlsController.kxd) over the defaults.
#include "server/KXServerControllerBase.h"

class TControlsController : public TKXServerControllerBase {
public:
  explicit TControlsController(TKXComponent* AOwner = nullptr) : TKXServerControllerBase(AOwner) {}
  KX_DECLARE_CLASS_INFO
};
