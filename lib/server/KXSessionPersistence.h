#pragma once
// Keeps a store's copy of every live session current, and brings stored sessions back. Changes are
// written behind the requests on a thread of its own, the latest state of each session once,
// so no answer waits for the store; a session that ends leaves the store in the same order.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class IKXSessionStore;
class TKXApplication;
class TKXServerControllerBase;
class TSyncLog;
struct TKXSessionState;

class TKXSessionPersistence {
public:
  // Rebuilds a session from a state that was read; raises what the rebuild raised.
  using TRestore = std::function<std::unique_ptr<TKXApplication>(const TKXSessionState&)>;

  // ALog outlives this. States idle for longer than ATimeOutMinutes are removed now, and by
  // RemoveIdle.
  TKXSessionPersistence(std::unique_ptr<IKXSessionStore> AStore, TRestore ARestore, TSyncLog& ALog, int ATimeOutMinutes);
  // Writes what is pending, then stops the writer.
  ~TKXSessionPersistence();
  TKXSessionPersistence(const TKXSessionPersistence&) = delete;
  TKXSessionPersistence& operator=(const TKXSessionPersistence&) = delete;

  // AController's sessions: its new-session hook gives a restored session its per-session object
  // before the forms come back. AController outlives the result.
  static std::unique_ptr<TKXSessionPersistence> ForController(TKXServerControllerBase& AController,
                                                              std::unique_ptr<IKXSessionStore> AStore);

  // A request has let ASession go: its state is written soon (a session busy by then is written
  // when that request lets it go).
  void Changed(const std::shared_ptr<TKXApplication>& ASession);
  // The session AID ended: its state goes, after any write of it still pending.
  void Ended(const std::string& AID);
  // The stored session AID, rebuilt and not yet registered; none when the store has none, or
  // has one too old or unreadable (then removed, with a log line).
  std::unique_ptr<TKXApplication> Restore(const std::string& AID);
  // Writes every pending change, then each of ASessions (nobody may hold them), each marked as
  // going on elsewhere (Suspend). For a stop: nothing is written after it.
  void SaveAll(const std::vector<std::shared_ptr<TKXApplication>>& ASessions);
  // Returns once everything queued so far is written.
  void Flush();
  void RemoveIdle();
  IKXSessionStore& Store() { return *FStore; }

private:
  struct TPending {
    std::weak_ptr<TKXApplication> Session;
    bool Remove = false;
  };
  void Run();
  void Write(const std::string& AID, const TPending& AItem);
  void Save(TKXApplication& ASession);
  void StopWriter();
  // Its removal is queued or being written: a request naming it must not bring it back.
  bool Ending(const std::string& AID);

  std::unique_ptr<IKXSessionStore> FStore;
  TRestore FRestore;
  TSyncLog& FLog;
  int FTimeOutMinutes;
  // Guards FPending, FBusy, FRemoving and FStopping; never held while a session is locked or the store works.
  std::mutex FLock;
  std::condition_variable FWake, FIdle;
  std::map<std::string, TPending> FPending;   // by the id upper-cased, as the registry keys it
  bool FBusy = false;
  std::string FRemoving;   // the id whose removal the writer is carrying out, upper-cased
  bool FStopping = false;
  std::thread FWriter;
};
