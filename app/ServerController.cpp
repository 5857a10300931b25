/*
 * Registers TKXServerController and, through KXRegisterServerController, installs it as the
 * server's controller class, so each new session gets a TKXUserSession as its data.
 */
#include "ServerController.h"

#include "session/KXApplication.h"
#include "core/KXClasses.h"
#include "UserSessionUnit.h"

namespace {
const bool GRegistered = KXRegisterClass<TKXServerController>();
}  // namespace

const TKXClassInfo& TKXServerController::StaticClassInfo() {
  (void)GRegistered;
  using T = TKXServerController;
  static const TKXClassInfo Info = KXClass<T, TKXServerControllerBase>("TKXServerController")
      .Methods({KXMethod("KXServerControllerBaseNewSession", &T::KXServerControllerBaseNewSession)});
  return Info;
}

void TKXServerController::KXServerControllerBaseNewSession(TKXApplication* ASession, TKXBaseForm*& VMainForm) {
  (void)VMainForm;
  // VMainForm is left as given; the user session is created with no owner and handed to the
  // session.
  ASession->SetData(KXCreate<TKXUserSession>(nullptr));
}

void KXRegisterServerController() {
  KXRegisterDemoResources();
  TKXServerControllerBase::SetServerControllerClass<TKXServerController>();
}
