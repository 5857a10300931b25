#include "server/KXSessionPersistence.h"

#include <exception>

#include "core/KXLog.h"
#include "server/KXServerControllerBase.h"
#include "server/KXServerEnvironment.h"
#include "session/KXApplication.h"
#include "session/KXSessionState.h"
#include "session/KXSessionStore.h"
#include "SkDateTime.h"
#include "SkStrUtils.h"

TKXSessionPersistence::TKXSessionPersistence(std::unique_ptr<IKXSessionStore> AStore, TRestore ARestore, TSyncLog& ALog,
                                             int ATimeOutMinutes)
    : FStore(std::move(AStore)), FRestore(std::move(ARestore)), FLog(ALog), FTimeOutMinutes(ATimeOutMinutes) {
  RemoveIdle();
  FWriter = std::thread([this] { Run(); });
}

TKXSessionPersistence::~TKXSessionPersistence() { StopWriter(); }

std::unique_ptr<TKXSessionPersistence> TKXSessionPersistence::ForController(TKXServerControllerBase& AController,
                                                                            std::unique_ptr<IKXSessionStore> AStore) {
  TKXServerControllerBase* C = &AController;
  auto Restore = [C](const TKXSessionState& AState) {
    return AState.Restore(*C, [C](TKXApplication* ASession) {
      ASession->SetFormFactory(&C->ServerEnvironment().MainForms());
      TKXBaseForm* Chosen = nullptr;   // a form the hook makes is the session's and is found among its forms
      C->DoNewSession(ASession, Chosen);
    });
  };
  return std::make_unique<TKXSessionPersistence>(std::move(AStore), Restore, C->ServerEnvironment().Log(),
                                                 C->SessionTimeout());
}

void TKXSessionPersistence::Changed(const std::shared_ptr<TKXApplication>& ASession) {
  {
    std::lock_guard Guard(FLock);
    if (FStopping) return;
    // a request let go after its session ended: the pending removal must stand, or the ended
    // session's last state would stay in the store and come back
    auto [It, Added] = FPending.try_emplace(UpperCase(ASession->AppID()), TPending{ASession, false});
    if (!Added && !It->second.Remove) It->second.Session = ASession;
  }
  FWake.notify_one();
}

void TKXSessionPersistence::Ended(const std::string& AID) {
  {
    std::lock_guard Guard(FLock);
    if (FStopping) return;
    FPending[UpperCase(AID)] = TPending{{}, true};
  }
  FWake.notify_one();
}

void TKXSessionPersistence::Run() {
  std::unique_lock Guard(FLock);
  for (;;) {
    FWake.wait(Guard, [this] { return FStopping || !FPending.empty(); });
    if (FPending.empty()) return;   // stopping, and everything is written
    auto Node = FPending.extract(FPending.begin());
    FBusy = true;
    if (Node.mapped().Remove) FRemoving = Node.key();
    Guard.unlock();
    Write(Node.key(), Node.mapped());
    Node = {};   // a session whose last reference this was goes here, outside the lock
    Guard.lock();
    FBusy = false;
    FRemoving.clear();
    if (FPending.empty()) FIdle.notify_all();
  }
}

void TKXSessionPersistence::Write(const std::string& AID, const TPending& AItem) {
  try {
    if (AItem.Remove) {
      FStore->Remove(AID);
      return;
    }
    std::shared_ptr<TKXApplication> Session = AItem.Session.lock();
    // Busy: the request that holds it queues it again when it lets go. Never wait for it here,
    // where every other session's write would wait too.
    if (!Session || !Session->TryLock()) return;
    try {
      if (Session->Registered()) Save(*Session);
    } catch (...) {
      Session->Unlock();
      throw;
    }
    Session->Unlock();
  } catch (const std::exception& E) {
    FLog.LogError("Session store: " + std::string(E.what()));
  }
}

// ASession is held by the calling thread.
void TKXSessionPersistence::Save(TKXApplication& ASession) {
  std::string State;
  {
    TKXCurrentSessionScope Scope(&ASession);
    State = TKXSessionState::Capture(ASession).Encode();
  }
  FStore->Save(ASession.AppID(), State);
}

bool TKXSessionPersistence::Ending(const std::string& AID) {
  const std::string Key = UpperCase(AID);
  std::lock_guard Guard(FLock);
  const auto It = FPending.find(Key);
  return (It != FPending.end() && It->second.Remove) || FRemoving == Key;
}

std::unique_ptr<TKXApplication> TKXSessionPersistence::Restore(const std::string& AID) {
  // ended a moment ago: its state may still be in the store until the writer removes it
  if (Ending(AID)) return nullptr;
  try {
    std::optional<std::string> Data = FStore->Load(AID);
    if (!Data) return nullptr;
    const TKXSessionState State = TKXSessionState::Decode(*Data);
    if (!SameText(State.AppID, AID)) throw EKXSessionStateError("Unreadable session state: it is another session's");
    if (!(State.TimeOut / 1440.0 > NowLocal() - State.LastAccess)) {
      FStore->Remove(AID);
      return nullptr;
    }
    return FRestore(State);
  } catch (const std::exception& E) {
    FLog.LogError("Session " + AID + " not restored: " + E.what());
  }
  try {
    FStore->Remove(AID);   // it would fail the same way at every request
  } catch (const std::exception&) {
  }
  return nullptr;
}

void TKXSessionPersistence::SaveAll(const std::vector<std::shared_ptr<TKXApplication>>& ASessions) {
  StopWriter();
  for (const std::shared_ptr<TKXApplication>& Session : ASessions) {
    Session->Lock();
    try {
      Save(*Session);
      Session->Suspend();
    } catch (const std::exception& E) {
      FLog.LogError("Session store: " + std::string(E.what()));
    }
    Session->Unlock();
  }
}

void TKXSessionPersistence::Flush() {
  std::unique_lock Guard(FLock);
  FIdle.wait(Guard, [this] { return FPending.empty() && !FBusy; });
}

void TKXSessionPersistence::RemoveIdle() {
  try {
    FStore->RemoveIdle(static_cast<int64_t>(FTimeOutMinutes) * 60);
  } catch (const std::exception& E) {
    FLog.LogError("Session store: " + std::string(E.what()));
  }
}

void TKXSessionPersistence::StopWriter() {
  {
    std::lock_guard Guard(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  if (FWriter.joinable()) FWriter.join();
}
