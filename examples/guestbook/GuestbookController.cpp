/*
 * Registers the guestbook controller and describes it as a TKXServerControllerBase with nothing
 * added.
 */
#include "GuestbookController.h"

namespace {
const bool GRegistered = KXRegisterClass<TGuestbookController>();
}  // namespace

const TKXClassInfo& TGuestbookController::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TGuestbookController, TKXServerControllerBase>("TGuestbookController");
  return Info;
}
