/*
 * Registers the hello controller and describes it as a TKXServerControllerBase with nothing added.
 */
#include "HelloController.h"

namespace {
const bool GRegistered = KXRegisterClass<THelloController>();
}  // namespace

const TKXClassInfo& THelloController::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<THelloController, TKXServerControllerBase>("THelloController");
  return Info;
}
