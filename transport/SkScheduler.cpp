#include "SkScheduler.h"

#include <algorithm>
#include <utility>

TSkSchedulerOfThread::TSkSchedulerOfThread(int APoolSize)
    : FPoolSize(std::max(0, APoolSize)),
      FAcceptingThreads(std::min(FPoolSize, std::max(2, static_cast<int>(std::thread::hardware_concurrency())))) {}

TSkSchedulerOfThread::~TSkSchedulerOfThread() { Shutdown(); }

void TSkSchedulerOfThread::Start(std::function<void()> ATask) {
  std::unique_lock Lock(FLock);
  if (!FParked.empty()) {
    TSkYarn* Y = FParked.back();
    FParked.pop_back();
    Y->Task = std::move(ATask);
    Y->Wake.notify_one();
    return;
  }
  std::vector<std::thread> Ended;
  Ended.swap(FEnded);
  auto Y = std::make_unique<TSkYarn>();
  Y->Task = std::move(ATask);
  TSkYarn* Raw = Y.get();
  FYarns.push_back(std::move(Y));
  // The thread is made outside the lock (a clone and a stack mapping, slow under load), so the
  // threads handing over connections and the ones ending meanwhile do not queue behind it.
  Lock.unlock();
  std::thread Thread;
  try {
    Thread = std::thread(&TSkSchedulerOfThread::Run, this, Raw);
  } catch (...) {
    Lock.lock();
    Forget(Raw);
    Lock.unlock();
    for (std::thread& T : Ended) T.join();
    throw;
  }
  Lock.lock();
  Raw->Thread = std::move(Thread);   // the thread moves it out under this lock when it ends
  Raw->Wake.notify_one();
  Lock.unlock();
  for (std::thread& T : Ended) T.join();
}

void TSkSchedulerOfThread::Run(TSkYarn* AYarn) {
  std::unique_lock Lock(FLock);
  do {
    std::function<void()> Task = std::move(AYarn->Task);
    AYarn->Task = nullptr;
    Lock.unlock();
    try {
      Task();
    } catch (...) {
      // a task reports its own failures; the thread must survive to be reused
    }
    Task = nullptr;   // its captures go on this thread, before the reset
    ResetThread();
    Lock.lock();
  } while (ParkUntilTask(Lock, AYarn));
  AYarn->Wake.wait(Lock, [&] { return AYarn->Thread.joinable(); });   // Start may not have stored it yet
  FEnded.push_back(std::move(AYarn->Thread));
  Forget(AYarn);
}

void TSkSchedulerOfThread::Forget(TSkYarn* AYarn) {
  FYarns.erase(std::find_if(FYarns.begin(), FYarns.end(), [&](const auto& Y) { return Y.get() == AYarn; }));
  FYarnEnded.notify_all();
}

void TSkSchedulerOfThread::ResetThread() {
  if (!OnThreadReset) return;
  try {
    OnThreadReset();
  } catch (...) {
  }
}

bool TSkSchedulerOfThread::ParkUntilTask(std::unique_lock<std::mutex>& ALock, TSkYarn* AYarn) {
  if (FStopping || static_cast<int>(FParked.size()) >= FPoolSize) return false;
  FParked.push_back(AYarn);
  AYarn->Wake.wait(ALock, [&] { return AYarn->Task || AYarn->Quit; });
  return !AYarn->Quit;
}

void TSkSchedulerOfThread::Shutdown() {
  std::unique_lock Lock(FLock);
  FStopping = true;
  for (TSkYarn* Y : FParked) {
    Y->Quit = true;
    Y->Wake.notify_one();
  }
  FParked.clear();
  FYarnEnded.wait(Lock, [&] { return FYarns.empty(); });
  std::vector<std::thread> Ended;
  Ended.swap(FEnded);
  FStopping = false;
  Lock.unlock();
  for (std::thread& T : Ended) T.join();
}

int TSkSchedulerOfThread::ActiveYarns() const {
  std::lock_guard Lock(FLock);
  return static_cast<int>(FYarns.size() - FParked.size());
}

int TSkSchedulerOfThread::ParkedYarns() const {
  std::lock_guard Lock(FLock);
  return static_cast<int>(FParked.size());
}
