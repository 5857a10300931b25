#pragma once
// One server's live updates: work posted to sessions runs on a few threads of the hub's own, each
// session's in order and under its lock, and what it changes goes to the page's waiting request;
// topics fan one piece of work out to every session subscribed to them.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "session/KXLiveUpdates.h"

class IKXSessionDispatch;

class TKXLiveHub : public IKXLiveHub {
public:
  explicit TKXLiveHub(int AThreads = 2);
  // Stops the threads; work not yet run is dropped.
  ~TKXLiveHub() override;
  TKXLiveHub(const TKXLiveHub&) = delete;
  TKXLiveHub& operator=(const TKXLiveHub&) = delete;

  // The registry the sessions are found in; nullptr detaches and waits for work under way, which
  // a registry about to go must do first. Work posted while none is attached is dropped.
  void Attach(IKXSessionDispatch* ASessions);

  void Post(const std::string& ASessionID, TKXSessionWork AWork) override;
  void Subscribe(const std::string& ATopic, const std::string& ASessionID) override;
  void Unsubscribe(const std::string& ATopic, const std::string& ASessionID) override;
  // Posts AWork to every session subscribed to ATopic; answers how many that was.
  int Publish(const std::string& ATopic, const TKXSessionWork& AWork);
  int Subscribers(const std::string& ATopic) const;

  // How long a page's request waits for changes before it is answered empty (ms).
  int WaitTimeOut() const { return FWaitTimeOut; }
  void SetWaitTimeOut(int AMs) { FWaitTimeOut = AMs; }

private:
  struct TQueue {
    std::vector<TKXSessionWork> Work;
    bool Scheduled = false;   // in FReady or being run: one thread at a time runs a session's work
  };
  void Run();
  void RunFor(const std::string& ASessionID, std::vector<TKXSessionWork>& AWork);
  void Forget(const std::string& ASessionID);

  const int FThreadCount;
  int FWaitTimeOut = 25000;
  mutable std::mutex FLock;   // guards everything below
  std::condition_variable FWake, FIdle;
  IKXSessionDispatch* FSessions = nullptr;
  int FRunning = 0;   // threads running a session's work
  bool FStopping = false;
  std::map<std::string, TQueue> FQueues;
  std::deque<std::string> FReady;
  std::map<std::string, std::set<std::string>> FTopics;
  std::vector<std::thread> FThreads;   // started with the first post
};
