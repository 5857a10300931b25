/*
 * Runs threads shared by all sessions: one clock thread publishes to the "clock" topic each
 * second, and each job posts ten progress steps to its own session. FLock, FStop and FStopping let
 * the destructor wake every Pause and join the threads.
 */
#include "LiveController.h"

#include "LiveForm.h"
#include "server/KXServerEnvironment.h"

namespace {
const bool GRegistered = KXRegisterClass<TLiveController>();
}  // namespace

const TKXClassInfo& TLiveController::StaticClassInfo() {
  (void)GRegistered;
  static const TKXClassInfo Info = KXClass<TLiveController, TKXServerControllerBase>("TLiveController");
  return Info;
}

TLiveController::~TLiveController() {
  {
    std::lock_guard Guard(FLock);
    // Setting the flag under the lock means a Pause between its check and its wait cannot miss the
    // notification.
    FStopping = true;
  }
  FStop.notify_all();
  if (FClock.joinable()) FClock.join();
  for (std::thread& Job : FJobs) Job.join();
}

bool TLiveController::Pause(int AMs) {
  std::unique_lock Guard(FLock);
  // With a predicate, wait_for returns true once FStopping is set, so the result is false on stop
  // and true after the full AMs.
  return !FStop.wait_for(Guard, std::chrono::milliseconds(AMs), [this] { return FStopping; });
}

void TLiveController::StartClock() {
  std::lock_guard Guard(FLock);
  // At most one clock thread is started, and none once stopping has begun.
  if (FClock.joinable() || FStopping) return;
  FClock = std::thread([this] {
    while (Pause(1000))
      ServerEnvironment().Live().Publish("clock", [](TKXApplication& S) {
        if (TLiveForm* Form = TLiveForm::Of(S)) Form->ShowTime();
      });
  });
}

void TLiveController::AddClick() {
  ++FCount;
  ServerEnvironment().Live().Publish("count", [](TKXApplication& S) {
    if (TLiveForm* Form = TLiveForm::Of(S)) Form->ShowCount();
  });
}

void TLiveController::StartJob(TKXSessionPoster APoster) {
  std::lock_guard Guard(FLock);
  if (FStopping) return;
  FJobs.emplace_back([this, APoster] {
    // Steps report 10, 20 and so on up to 100 percent; a stop ends the loop before any further
    // post.
    for (int Step = 1; Step <= 10 && Pause(StepMilliseconds); ++Step)
      APoster.Post([Step](TKXApplication& S) {
        if (TLiveForm* Form = TLiveForm::Of(S)) Form->ShowProgress(Step * 10);
      });
  });
}
