#include "ClaimController.h"

#include "Claim.h"
#include "session/KXApplication.h"

namespace {
const bool GRegistered = KXRegisterClass<TClaimController>();
}  // namespace

const TKXClassInfo& TClaimController::StaticClassInfo() {
  (void)GRegistered;
  using T = TClaimController;
  static const TKXClassInfo Info = KXClass<T, TKXServerControllerBase>("TClaimController")
                                       .Methods({KXMethod("ClaimNewSession", &T::ClaimNewSession)});
  return Info;
}

void TClaimController::ReadStoredDescription() {
  TKXServerControllerBase::ReadStoredDescription();
  // Beside the program, as the templates are: a relative FilesDir would be read from the current
  // folder, which is where claims are saved.
  SetFilesDir(GetAppPath() + "claim-files");
}

void TClaimController::ClaimNewSession(TKXApplication* ASession, TKXBaseForm*&) { ASession->SetData(new TClaim()); }
