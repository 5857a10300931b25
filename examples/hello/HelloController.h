#pragma once
// The application's settings: its stored description (HelloController.kxd) over the defaults.
#include "server/KXServerControllerBase.h"

class THelloController : public TKXServerControllerBase {
public:
  explicit THelloController(TKXComponent* AOwner = nullptr) : TKXServerControllerBase(AOwner) {}
  KX_DECLARE_CLASS_INFO
};
