/*
 * Sets up a test controller scope. The constructor passes the Stored hook to the next
 * TKXTestController through its static NextStored, creates the controller in a fresh environment
 * with a registry, and becomes the current scope. Scopes nest, and each one restores the scope it
 * replaced when it is destroyed.
 */
#include "KXTestController.h"

#include <stdexcept>

#include "server/KXServer.h"
#include "SkWebResponse.h"

namespace {
TKXTestControllerScope* GCurrentScope = nullptr;
}  // namespace

TKXTestControllerScope::TKXTestControllerScope(std::function<void(TKXTestController&)> AStored)
    : FEnvironment(std::make_unique<TKXServerEnvironment>(FAppFolder.Path())), FOuter(GCurrentScope) {
  TKXTestController::NextStored = [AStored](TKXTestController& C) {
    // This runs before the test's hook, which may set another expiry.
    C.SetCacheExpiry(0);   // no purge thread unless a test asks for one
    if (AStored) AStored(C);
  };
  FController.reset(TKXServerControllerBase::Create<TKXTestController>(*FEnvironment));
  FSessions = std::make_unique<TKXSessions>();
  GCurrentScope = this;
}

TKXTestControllerScope::~TKXTestControllerScope() {
  // The registry goes first, the reverse of creation.
  FSessions.reset();
  FController.reset();
  GCurrentScope = FOuter;
}

void TKXTestControllerScope::Dispatch(TWebRequest& ARequest, TWebResponse& AResponse) {
  TKXServer Server(*FController, *FSessions);
  DispatchWebRequest(Server, ARequest, AResponse);
}

TKXTestControllerScope& TKXTestControllerScope::Current() {
  if (!GCurrentScope) throw std::logic_error("no TKXTestControllerScope is alive");
  return *GCurrentScope;
}
