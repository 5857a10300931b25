#include "server/KXSessions.h"

#include <algorithm>
#include <thread>

#include "core/KXDescriptionReader.h"
#include "core/KXException.h"
#include "core/KXMemory.h"
#include "core/KXVCLDataModule.h"
#include "server/KXSessionPersistence.h"
#include "session/KXApplication.h"
#include "SkDateTime.h"
#include "SkStrUtils.h"

namespace {

const char* const kAlreadyInList = "Session is already in list!";
const char* const kAddSessionFailed = "An internal error occurred in TKXSessions.AddSession.";
constexpr int kExpirySlices = 600;   // 60 s between sweeps

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKXSessionList

void TKXSessionList::Add(const std::string& ASessionID, TKXSessionRef ASession) {
  if (!FItems.emplace(UpperCase(ASessionID), std::move(ASession)).second) throw EKXSessionListException(kAlreadyInList);
}

TKXSessionRef TKXSessionList::LookUp(const std::string& ASessionID) const {
  if (ASessionID.empty()) return nullptr;
  const auto It = FItems.find(UpperCase(ASessionID));
  return It == FItems.end() ? nullptr : It->second;
}

TKXSessionRef TKXSessionList::LookUpAndRemove(const std::string& ASessionID) {
  if (ASessionID.empty()) return nullptr;
  const auto It = FItems.find(UpperCase(ASessionID));
  if (It == FItems.end()) return nullptr;
  TKXSessionRef Session = std::move(It->second);
  FItems.erase(It);
  return Session;
}

bool TKXSessionList::Exists(const TKXApplication* ASession) const {
  return std::any_of(FItems.begin(), FItems.end(), [ASession](const auto& P) { return P.second.get() == ASession; });
}

void TKXSessionList::GetObjectList(std::vector<TKXSessionRef>& AList) const {
  AList.reserve(AList.size() + FItems.size());
  for (const auto& P : FItems) AList.push_back(P.second);
}

// ---------------------------------------------------------------------------------------------
// The expiry thread

TSessionTimeoutThread::TSessionTimeoutThread(TKXSessions& ARegistry)
    : TKXSleepingThread("Session Timeout"), FRegistry(ARegistry) {}

TSessionTimeoutThread::~TSessionTimeoutThread() {
  Terminate();
  WaitFor();
}

// No priority change: an unprivileged thread could lower its priority but never restore it.
void TSessionTimeoutThread::Execute() {
  while (SleepSlices(kExpirySlices)) {
    try {
      FRegistry.SweepExpired();
    } catch (...) {
      // A failed pass is retried on the next one.
    }
  }
}

namespace {

// A session nobody holds (a busy one is looked at again next pass) that has been idle too long.
bool IdleAndExpired(TKXApplication& ASession, TDateTime ANow) {
  if (!ASession.TryLock()) return false;
  const bool Expired = ASession.Expired(ANow);
  ASession.Unlock();
  return Expired;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKXSessions

TKXSessions::TKXSessions() = default;

TKXSessions::~TKXSessions() {
  std::unique_ptr<TSessionTimeoutThread> Thread;
  {
    std::unique_lock Guard(FLock);
    Thread = std::move(FExpiryThread);
  }
  Thread.reset();   // stops within 100 ms; a pass under way finishes first
  if (FPersistence) {
    FPersistence->SaveAll(Snapshot());
    FSuspending = true;
  }
  Clear();
  FPersistence.reset();
}

void TKXSessions::SetPersistence(std::unique_ptr<TKXSessionPersistence> APersistence) {
  FPersistence = std::move(APersistence);
}

void TKXSessions::SessionReleased(const std::shared_ptr<TKXApplication>& ASession) noexcept {
  try {
    if (ASession->Registered()) FPersistence->Changed(ASession);
  } catch (...) {
    // no memory for the queue entry: the next request of the session writes it
  }
}

void TKXSessions::DoCreateSession(TKXApplication* ASession) {
  if (OnCreateSession) OnCreateSession(ASession);
}

void TKXSessions::DoDestroySession(TKXApplication* ASession) {
  if (OnDestroySession) OnDestroySession(ASession);
}

void TKXSessions::Removed(const TKXSessionRef& ASession) {
  ASession->SetRegistered(false);
  if (FPersistence && !FSuspending) FPersistence->Ended(ASession->AppID());
}

// Runs when the last reference goes, as the thread's current session: its forms and close
// handlers reach it. One failing session must not stop the others from going.
void TKXSessions::DestroySession(TKXApplication* ASession) {
  TKXCurrentSessionScope Scope(ASession);
  ASession->Close();
  try {
    DoDestroySession(ASession);
  } catch (...) {
  }
  try {
    delete ASession;
  } catch (...) {
  }
}

TKXSessionHandle TKXSessions::AddSessionAndLock(std::unique_ptr<TKXApplication> ASession) {
  ASession->Lock();   // new, so nobody else can hold it
  TKXSessionRef Session;
  {
    std::unique_lock Guard(FLock);
    if (FSessions.LookUp(ASession->AppID())) {
      ASession->Unlock();
      throw EKXException(kAddSessionFailed);   // never entered, never counted: it just goes
    }
    Session = TKXSessionRef(ASession.release(), [this](TKXApplication* S) { DestroySession(S); });
    FSessions.Add(Session->AppID(), Session);
    Session->SetRegistered(true);
    if (!FExpiryThread) {
      FExpiryThread = std::make_unique<TSessionTimeoutThread>(*this);
      FExpiryThread->Start();
    }
  }
  TKXSessionHandle Handle(Session, Observer());
  DoCreateSession(Session.get());
  return Handle;
}

TKXSessionHandle TKXSessions::LockFound(TKXSessionRef ASession) {
  if (!ASession) return {};
  ASession->Lock();   // the registry lock is not held here: other sessions are served meanwhile
  TKXSessionHandle Handle(std::move(ASession), Observer());
  if (!Handle->Registered()) Handle.Release();   // ended while this request waited for it
  return Handle;
}

TKXSessionHandle TKXSessions::LookupAndLock(const std::string& AAppID) {
  TKXSessionRef Session;
  {
    std::shared_lock Guard(FLock);
    Session = FSessions.LookUp(AAppID);
  }
  if (!Session && FPersistence) return RestoreAndLock(AAppID);
  return LockFound(std::move(Session));
}

TKXSessionHandle TKXSessions::RestoreAndLock(const std::string& AAppID) {
  TKXSessionRef Found;
  {
    std::lock_guard Restoring(FRestoreLock);
    {
      std::shared_lock Guard(FLock);
      Found = FSessions.LookUp(AAppID);   // another request brought it back meanwhile
    }
    if (!Found) {
      std::unique_ptr<TKXApplication> Made = FPersistence->Restore(AAppID);
      if (!Made) return {};
      return AddSessionAndLock(std::move(Made));
    }
  }
  return LockFound(std::move(Found));
}

TKXSessionHandle TKXSessions::LookupByTaggedNameAndLock(const std::string& ATaggedSessionName) {
  TKXSessionRef Found;
  {
    std::shared_lock Guard(FLock);
    std::vector<TKXSessionRef> All;
    FSessions.GetObjectList(All);
    for (TKXSessionRef& Session : All) {
      if (SameText(Session->TaggedSessionName(), ATaggedSessionName)) {
        Found = std::move(Session);
        break;
      }
    }
  }
  return LockFound(std::move(Found));
}

void TKXSessions::Discard(TKXSessionHandle& ASession) {
  if (!ASession) return;
  TKXSessionRef Removed;
  {
    std::unique_lock Guard(FLock);
    // Only this object's entry: an id re-used by a newer session stays.
    if (FSessions.LookUp(ASession->AppID()).get() == ASession.Get()) Removed = FSessions.LookUpAndRemove(ASession->AppID());
  }
  if (Removed) this->Removed(Removed);
  ASession.Release();
}

bool TKXSessions::IsValidSession(const TKXApplication* ASession) {
  std::shared_lock Guard(FLock);
  return ASession && FSessions.Exists(ASession);
}

bool TKXSessions::Terminate(const std::string& AAppID) {
  TKXSessionRef Session;   // destroyed, if this is its last reference, once the locks are let go
  {
    // a request that misses the session from here on must find its removal queued, or it would
    // bring the ended session back from the store
    std::lock_guard Restoring(FRestoreLock);
    {
      std::unique_lock Guard(FLock);
      Session = FSessions.LookUpAndRemove(AAppID);
    }
    if (!Session) return false;
    Removed(Session);
  }
  return true;   // destroyed here, or by the request that still holds it when that one ends
}

void TKXSessions::RemoveExpiredSessions(std::vector<TKXSessionRef>& AList) {
  const TDateTime Now = NowLocal();
  // The scan of every session shares the registry with the requests looking sessions up; only
  // the few it found expired are looked at again, and taken out, under the exclusive lock. The
  // scan keeps ids, not references: a session terminated meanwhile is never this thread's to free.
  std::vector<std::pair<std::string, const TKXApplication*>> Candidates;
  {
    std::shared_lock Guard(FLock);
    std::vector<TKXSessionRef> All;
    FSessions.GetObjectList(All);
    for (const TKXSessionRef& Session : All)
      if (IdleAndExpired(*Session, Now)) Candidates.emplace_back(Session->AppID(), Session.get());
  }
  if (Candidates.empty()) return;
  {
    std::unique_lock Guard(FLock);
    for (const auto& [ID, Scanned] : Candidates) {
      // gone, replaced under its id, or used since the scan: not removed
      TKXSessionRef Session = FSessions.LookUp(ID);
      if (Session.get() != Scanned || !IdleAndExpired(*Session, Now)) continue;
      FSessions.LookUpAndRemove(ID);
      AList.push_back(std::move(Session));
    }
  }
  for (const TKXSessionRef& Session : AList) Removed(Session);
}

std::vector<TKXSessionRef> TKXSessions::Snapshot() {
  std::vector<TKXSessionRef> All;
  std::shared_lock Guard(FLock);
  FSessions.GetObjectList(All);
  return All;
}

void TKXSessions::Clear() {
  for (bool Any = false;; Any = true) {
    TKXSessionRef Session;
    {
      std::unique_lock Guard(FLock);
      Session = FSessions.First();
      if (Session) FSessions.LookUpAndRemove(Session->AppID());
    }
    if (!Session) {
      if (Any) KXReleaseFreeMemory();
      return;
    }
    Removed(Session);
  }
}

int TKXSessions::Count() {
  std::shared_lock Guard(FLock);
  return FSessions.Count();
}

bool TKXSessions::ExpiryThreadStarted() {
  std::shared_lock Guard(FLock);
  return FExpiryThread != nullptr;
}

void TKXSessions::SweepExpired() {
  {
    if (FPersistence) FPersistence->RemoveIdle();
    std::vector<TKXSessionRef> Expired;
    RemoveExpiredSessions(Expired);
    if (Expired.empty()) return;
  }   // the sessions go here, unless a request still holds one
  KXReleaseFreeMemory();
}
