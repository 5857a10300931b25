/*
 * Registers the gallery's controller class and gives it class information that adds no methods.
 */
#include "ControlsController.h"

namespace {
const bool GRegistered = KXRegisterClass<TControlsController>();
}  // namespace

const TKXClassInfo& TControlsController::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TControlsController, TKXServerControllerBase>("TControlsController");
  return Info;
}
