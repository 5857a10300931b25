/*
 * Runs work posted to sessions on a pool of threads that starts on the first post. Post appends to
 * a per-session queue and, unless that session is already scheduled, adds its ID to the ready
 * list. Run takes one ID at a time, runs the whole batch outside the lock through RunFor, and
 * re-queues the session if more work arrived meanwhile. FLock guards all the shared state;
 * FRunning and FIdle let Attach(nullptr) wait until no batch is running.
 */
#include "server/KXLiveHub.h"

#include <algorithm>

#include "core/KXEnvironment.h"
#include "forms/KXFormSubmission.h"
#include "server/KXSessionDispatch.h"
#include "session/KXApplication.h"

// There is always at least one thread.
TKXLiveHub::TKXLiveHub(int AThreads) : FThreadCount(std::max(1, AThreads)) {}

TKXLiveHub::~TKXLiveHub() {
  {
    std::lock_guard Guard(FLock);
    FStopping = true;
    // Queued work is dropped under the lock; threads exit when they next wake, and join waits for
    // any batch still running.
    FQueues.clear();
    FReady.clear();
  }
  FWake.notify_all();
  for (std::thread& T : FThreads) T.join();
}

void TKXLiveHub::Attach(IKXSessionDispatch* ASessions) {
  std::unique_lock Guard(FLock);
  FSessions = ASessions;
  // Detaching blocks until every running batch has finished.
  if (!ASessions) FIdle.wait(Guard, [this] { return FRunning == 0; });
}

void TKXLiveHub::Post(const std::string& ASessionID, TKXSessionWork AWork) {
  if (!AWork) return;
  {
    std::lock_guard Guard(FLock);
    // Posts made while stopping or with no registry attached are dropped.
    if (FStopping || !FSessions) return;
    TQueue& Q = FQueues[ASessionID];
    Q.Work.push_back(std::move(AWork));
    // A scheduled session's new work is picked up by the re-queue check after its current run, so
    // only one thread handles a session at a time.
    if (Q.Scheduled) return;
    Q.Scheduled = true;
    FReady.push_back(ASessionID);
    // Threads come with the first post: most servers never post anything.
    if (FThreads.empty())
      for (int I = 0; I < FThreadCount; ++I) FThreads.emplace_back([this] { Run(); });
  }
  FWake.notify_one();
}

void TKXLiveHub::Subscribe(const std::string& ATopic, const std::string& ASessionID) {
  std::lock_guard Guard(FLock);
  FTopics[ATopic].insert(ASessionID);
}

void TKXLiveHub::Unsubscribe(const std::string& ATopic, const std::string& ASessionID) {
  std::lock_guard Guard(FLock);
  auto It = FTopics.find(ATopic);
  if (It == FTopics.end()) return;
  It->second.erase(ASessionID);
  if (It->second.empty()) FTopics.erase(It);
}

int TKXLiveHub::Publish(const std::string& ATopic, const TKXSessionWork& AWork) {
  std::vector<std::string> Subscribed;
  {
    std::lock_guard Guard(FLock);
    auto It = FTopics.find(ATopic);
    if (It == FTopics.end()) return 0;
    // The IDs are copied so Post can take the lock again, which a non-recursive mutex needs.
    Subscribed.assign(It->second.begin(), It->second.end());
  }
  for (const std::string& ID : Subscribed) Post(ID, AWork);
  return static_cast<int>(Subscribed.size());
}

int TKXLiveHub::Subscribers(const std::string& ATopic) const {
  std::lock_guard Guard(FLock);
  auto It = FTopics.find(ATopic);
  return It == FTopics.end() ? 0 : static_cast<int>(It->second.size());
}

// A session that has ended leaves every topic.
void TKXLiveHub::Forget(const std::string& ASessionID) {
  std::lock_guard Guard(FLock);
  for (auto It = FTopics.begin(); It != FTopics.end();) {
    It->second.erase(ASessionID);
    It = It->second.empty() ? FTopics.erase(It) : std::next(It);
  }
}

void TKXLiveHub::Run() {
  std::unique_lock Guard(FLock);
  for (;;) {
    FWake.wait(Guard, [this] { return FStopping || !FReady.empty(); });
    // The stop is checked before the ready list, so IDs still waiting are dropped.
    if (FStopping) return;
    const std::string ID = std::move(FReady.front());
    FReady.pop_front();
    // The queue entry stays with Scheduled set, so posts during the run only append.
    std::vector<TKXSessionWork> Work = std::move(FQueues[ID].Work);
    ++FRunning;
    Guard.unlock();
    RunFor(ID, Work);
    Work.clear();   // what the work holds goes outside the hub's lock
    Guard.lock();
    --FRunning;
    if (FRunning == 0) FIdle.notify_all();
    auto It = FQueues.find(ID);
    if (It == FQueues.end()) continue;
    if (It->second.Work.empty()) {
      FQueues.erase(It);
    } else {
      FReady.push_back(ID);   // posted meanwhile: after the sessions already waiting
      FWake.notify_one();
    }
  }
}

void TKXLiveHub::RunFor(const std::string& ASessionID, std::vector<TKXSessionWork>& AWork) {
  IKXSessionDispatch* Sessions;
  {
    std::lock_guard Guard(FLock);
    Sessions = FSessions;
  }
  if (!Sessions) return;
  TKXSessionHandle Held = Sessions->LookupAndLock(ASessionID);
  // A session that can no longer be found leaves all its topics.
  if (!Held) return Forget(ASessionID);
  TKXApplication* S = Held.Get();
  try {
    for (const TKXSessionWork& W : AWork) KXRunLiveWork(S, W);
    if (S->Live().Waiting()) {
      const std::string Document = KXRenderLiveChanges(S);
      if (!Document.empty()) S->Live().Answer(Document);
    }
  } catch (const std::exception& E) {
    // A throwing item skips the rest of its batch and any rendering; the error is only logged.
    S->Environment().Log().Log(std::string("Live update failed: ") + E.what());
  }
  if (!S->Terminated()) return;
  // The session's lock is let go before Terminate runs.
  Held.Release();
  Sessions->Terminate(ASessionID);
  Forget(ASessionID);
}
