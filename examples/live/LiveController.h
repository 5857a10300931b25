#pragma once
// What every session of the example shares: the clock that ticks on every open page, the counter
// every window adds to, and the jobs running for sessions (each reports its progress to its own).
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "server/KXServerControllerBase.h"
#include "session/KXLiveUpdates.h"

class TLiveController : public TKXServerControllerBase {
public:
  explicit TLiveController(TKXComponent* AOwner = nullptr) : TKXServerControllerBase(AOwner) {}
  // Stops the clock and the jobs before the server (and its hub) goes.
  ~TLiveController() override;
  KX_DECLARE_CLASS_INFO

  // The first page starts it: once a second, every page subscribed to "clock" shows the time.
  void StartClock();
  int Count() const { return FCount.load(); }
  // One more click, shown on every page subscribed to "count".
  void AddClick();
  // Ten steps of work, each reported to the session of APoster as it is done.
  void StartJob(TKXSessionPoster APoster);
  // Milliseconds a step of a job takes.
  static inline int StepMilliseconds = 300;

private:
  // Sleeps AMs unless the controller stops first (then false).
  bool Pause(int AMs);

  std::atomic<int> FCount{0};
  std::mutex FLock;   // guards the fields below
  std::condition_variable FStop;
  bool FStopping = false;
  std::thread FClock;
  std::vector<std::thread> FJobs;
};
