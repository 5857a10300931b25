#pragma once
// The claim application's settings (ClaimController.kxd): its brand's master template, the
// framework pages it replaces, and a fresh claim for every session.
#include "server/KXServerControllerBase.h"

class TClaimController : public TKXServerControllerBase {
public:
  explicit TClaimController(TKXComponent* AOwner = nullptr) : TKXServerControllerBase(AOwner) {}
  KX_DECLARE_CLASS_INFO

  // OnNewSession: the session's claim, empty.
  void ClaimNewSession(TKXApplication* ASession, TKXBaseForm*& VMainForm);

protected:
  void ReadStoredDescription() override;
};
