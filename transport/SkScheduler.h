#pragma once
// Serving threads. A scheduler runs each task on a thread of its own: with
// TSkSchedulerOfThreadDefault a task is one connection from accept to close, on a fresh thread;
// with the pooled one a task is a thread that waits in the server's readiness loop and serves
// whatever becomes ready, and the pool keeps up to PoolSize finished threads parked for the next,
// so a busy server pays no thread creation, stack mapping or cold allocator cache. Tasks beyond the
// parked threads still get a new thread: concurrency is never capped.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TSkScheduler {
public:
  virtual ~TSkScheduler() = default;
  const std::string& Name() const { return FName; }
  void SetName(std::string AName) { FName = std::move(AName); }
  // Called when the server starts; a scheduler may be started again after a Shutdown.
  virtual void Init() {}
  // Runs ATask on a thread of its own; throws when no thread can be had (nothing then runs).
  virtual void Start(std::function<void()> ATask) = 0;
  // Waits for every started task to end and ends every thread.
  virtual void Shutdown() = 0;
  // Threads running a task now.
  virtual int ActiveYarns() const = 0;
  // Threads that wait in the readiness loop at once and serve what becomes ready there; 0: no
  // loop, a listener thread accepts and starts a task per connection.
  virtual int AcceptingThreads() const { return 0; }
  // Called on a task's thread between two things it serves: clears what the first left in
  // thread-local state.
  virtual void ResetThread() {}

private:
  std::string FName;
};

// Threads that serve one task and then either park for the next one or end.
class TSkSchedulerOfThread : public TSkScheduler {
public:
  explicit TSkSchedulerOfThread(int APoolSize);
  ~TSkSchedulerOfThread() override;

  // Finished threads kept parked; 0: every thread ends with its task.
  int PoolSize() const { return FPoolSize; }
  void Start(std::function<void()> ATask) override;
  void Shutdown() override;
  int ActiveYarns() const override;
  // As many as the machine has cores (at least two), within the pool. Waiters beyond the cores
  // that could run them only add wake-ups, while a thread back from serving that finds the next
  // item ready takes it without sleeping.
  int AcceptingThreads() const override { return FAcceptingThreads; }
  void ResetThread() override;
  int ParkedYarns() const;
  // Runs on a thread after each of its tasks, before it parks: clears what the task left in
  // thread-local state, so the next connection starts as on a fresh thread. Set before Init.
  std::function<void()> OnThreadReset;

private:
  struct TSkYarn {
    std::thread Thread;
    std::function<void()> Task;
    bool Quit = false;
    std::condition_variable Wake;
  };

  void Run(TSkYarn* AYarn);
  // Takes a yarn out of the live list (under FLock), so that a Shutdown waiting for it goes on.
  void Forget(TSkYarn* AYarn);
  bool ParkUntilTask(std::unique_lock<std::mutex>& ALock, TSkYarn* AYarn);
  void JoinEnded();

  const int FPoolSize;
  const int FAcceptingThreads;
  mutable std::mutex FLock;   // guards everything below
  std::condition_variable FYarnEnded;
  std::vector<std::unique_ptr<TSkYarn>> FYarns;   // every live thread, running or parked
  std::vector<TSkYarn*> FParked;
  std::vector<std::thread> FEnded;                // threads past their last use of a yarn, to join
  bool FStopping = false;
};

class TSkSchedulerOfThreadDefault : public TSkSchedulerOfThread {
public:
  TSkSchedulerOfThreadDefault() : TSkSchedulerOfThread(0) {}
};

class TSkSchedulerOfThreadPool : public TSkSchedulerOfThread {
public:
  explicit TSkSchedulerOfThreadPool(int APoolSize) : TSkSchedulerOfThread(APoolSize) {}
};
