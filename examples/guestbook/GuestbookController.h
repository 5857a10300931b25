#pragma once
// The application's settings: its stored description (GuestbookController.kxd) over the defaults.
#include "server/KXServerControllerBase.h"

class TGuestbookController : public TKXServerControllerBase {
public:
  explicit TGuestbookController(TKXComponent* AOwner = nullptr) : TKXServerControllerBase(AOwner) {}
  KX_DECLARE_CLASS_INFO
};
