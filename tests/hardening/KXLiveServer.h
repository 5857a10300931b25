#pragma once
// The real server for the attack tests: the standalone host on 127.0.0.1 with the demonstration's
// forms, a temporary folder (for its cache) and a working folder (for uploads) of its own, and
// what the process holds (resident memory, descriptors, threads) to compare before and after.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KXStandAloneServer.h"
#include "KXTestController.h"
#include "KXTestFolders.h"

// What the process holds at one moment.
struct TKXProcessState {
  int64_t ResidentKiB = 0;
  int Descriptors = 0;
  int Threads = 0;
  static TKXProcessState Now();
  // After the allocator has given its free pages back: what the process really holds.
  static TKXProcessState Settled();
};

// Every name in a folder tree, relative to it.
std::vector<std::string> KXFolderEntries(const std::string& AFolder);

// The status of an HTTP answer; 0 for none.
int KXStatusOf(const std::string& AAnswer);

class TKXLiveServer {
public:
  // AStored adjusts the controller's settings (port and address are set first).
  explicit TKXLiveServer(const TKXHostOptions& AOptions = {}, std::function<void(TKXTestController&)> AStored = nullptr);
  ~TKXLiveServer();

  uint16_t Port() const { return FPort; }
  TKXStandAloneServer& Host() { return *FHost; }
  TKXSessions& Sessions() { return FHost->Sessions(); }   // the host's registry, not the scope's
  TKXTestController& Controller() { return FScope.Controller(); }
  const std::string& AppFolder() const { return FScope.AppFolder(); }
  const std::string& WorkFolder() const { return FWork.Path(); }
  const std::string& TempFolder() const { return FTemp.Path(); }

  // Finished connection threads the server keeps parked for reuse: they stay after an attack.
  int ParkedThreadsAllowed() const;
  std::string Ask(const std::string& ARequest) const;
  std::string Get(const std::string& ATarget) const;
  // Sessions past their time-out go, as the expiry thread's pass does.
  void ExpireSessions();
  // Waits (up to 5 s) until no connection is open: a client may close before the server has.
  bool AwaitNoConnections();
  // Requests of a well-behaved client, in milliseconds each; every answer must have AStatus.
  std::vector<double> TimeRequests(int ACount, const std::string& ATarget, int AStatus = 200);
  // The same client's requests (at least 100) while AAttack runs on a thread of its own.
  std::vector<double> TimeRequestsDuring(const std::function<void()>& AAttack, const std::string& ATarget);
  // The client is served during AAttack as when calm (KXServedAsCalm). A machine busy with
  // something else can spoil one measurement: the pair is measured again before it fails.
  void ExpectServedAsCalmDuring(const std::function<void()>& AAttack, const std::string& ATarget);

private:
  TKXTempFolder FTemp, FWork;
  std::string FOldTemp, FOldWork;
  TKXTestControllerScope FScope;
  std::unique_ptr<TKXStandAloneServer> FHost;
  uint16_t FPort = 0;
};

// The ratio'th quantile (0..1) of the values.
double KXQuantile(std::vector<double> AValues, double ARatio);

// Whether a well-behaved client under attack is served as when calm: its median and 99th
// percentile stay within twice the calm ones. Prints both.
bool KXServedAsCalm(const std::vector<double>& ACalm, const std::vector<double>& AUnderAttack);
