/*
 * Ties one locked session to the calling thread for the length of a request. The constructor makes
 * the session the thread's current session and remembers the one it replaced, and Release undoes
 * the lock, the current session and the reference in a fixed order. A move hands the whole hold to
 * the target and clears the source, so the source's destructor does nothing.
 */
#include "session/KXSessionHandle.h"

#include <utility>

#include "session/KXApplication.h"

TKXSessionHandle::TKXSessionHandle(std::shared_ptr<TKXApplication> ALocked, IKXSessionReleaseObserver* AObserver)
    : FSession(std::move(ALocked)), FObserver(AObserver) {
  if (FSession) FPreviousCurrent = SetCurrentSession(FSession.get());
}

TKXSessionHandle::TKXSessionHandle(TKXSessionHandle&& AOther) noexcept
    : FSession(std::move(AOther.FSession)), FPreviousCurrent(AOther.FPreviousCurrent), FObserver(AOther.FObserver) {
  AOther.FPreviousCurrent = nullptr;
  AOther.FObserver = nullptr;
}

TKXSessionHandle& TKXSessionHandle::operator=(TKXSessionHandle&& AOther) noexcept {
  if (this != &AOther) {
    Release();
    FSession = std::move(AOther.FSession);
    FPreviousCurrent = AOther.FPreviousCurrent;
    FObserver = AOther.FObserver;
    AOther.FPreviousCurrent = nullptr;
    AOther.FObserver = nullptr;
  }
  return *this;
}

void TKXSessionHandle::Release() noexcept {
  if (!FSession) return;
  // Moved out first, so the handle is already empty while the observer runs, and a second Release
  // returns at once.
  std::shared_ptr<TKXApplication> Session = std::move(FSession);
  Session->MarkAccess();
  Session->Unlock();
  SetCurrentSession(FPreviousCurrent);
  FPreviousCurrent = nullptr;
  if (FObserver) std::exchange(FObserver, nullptr)->SessionReleased(Session);
  Session.reset();   // the last reference: the session's deleter makes it current while it goes
}
