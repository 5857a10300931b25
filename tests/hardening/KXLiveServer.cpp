#include "KXLiveServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "KXHTTPServerModule.h"
#include "content/KXFileParser.h"
#include "core/KXMemory.h"
#include "forms/KXAppForm.h"
#include "server/KXSessions.h"
#include "ServerController.h"
#include "SkHTTPWebBrokerBridge.h"
#include "SkTestClient.h"
#include "Unit1.h"

namespace fs = std::filesystem;

namespace {

int CountEntries(const char* AFolder) {
  std::error_code Ec;
  int N = 0;
  // Errors end the count quietly: a folder that cannot be opened counts 0, and a failure midway
  // returns what was counted so far.
  for (auto It = fs::directory_iterator(AFolder, Ec); !Ec && It != fs::directory_iterator(); It.increment(Ec)) ++N;
  return N;
}

// Swaps an environment variable, returning the old value.
std::string SwapTempFolder(const std::string& AFolder) {
  // The getenv pointer can be invalidated by setenv, so its text is copied first. An unset
  // variable comes back as "".
  const char* Old = std::getenv("TMPDIR");
  std::string Saved = Old ? Old : "";
  ::setenv("TMPDIR", AFolder.c_str(), 1);
  return Saved;
}

}  // namespace

TKXProcessState TKXProcessState::Now() {
  TKXProcessState S;
  std::ifstream Statm("/proc/self/statm");
  int64_t Size = 0, Resident = 0;
  // statm gives sizes in pages: total first, resident second. If the file cannot be read, both
  // stay 0.
  Statm >> Size >> Resident;
  // For example, with 4096-byte pages, 1000 resident pages give 1000 × 4 = 4000 KiB.
  S.ResidentKiB = Resident * (::sysconf(_SC_PAGESIZE) / 1024);
  S.Descriptors = CountEntries("/proc/self/fd") - 1;   // less the one that lists them
  // /proc/self/task has one entry per thread.
  S.Threads = CountEntries("/proc/self/task");
  return S;
}

TKXProcessState TKXProcessState::Settled() {
  KXReleaseFreeMemory();
  return Now();
}

std::vector<std::string> KXFolderEntries(const std::string& AFolder) {
  std::vector<std::string> Names;
  std::error_code Ec;
  for (auto It = fs::recursive_directory_iterator(AFolder, Ec); !Ec && It != fs::recursive_directory_iterator();
       It.increment(Ec))
    Names.push_back(fs::relative(It->path(), AFolder).string());
  // Sorting makes two listings of the same tree compare equal whatever order the iterator walked
  // it in.
  std::sort(Names.begin(), Names.end());
  return Names;
}

int KXStatusOf(const std::string& AAnswer) {
  // In "HTTP/1.1 200 OK" the characters at 9 to 11 are "200". Short answers, answers without the
  // HTTP/ prefix, and non-digits all give 0.
  return AAnswer.size() > 12 && AAnswer.compare(0, 5, "HTTP/") == 0 ? std::atoi(AAnswer.substr(9, 3).c_str()) : 0;
}

double KXQuantile(std::vector<double> AValues, double ARatio) {
  if (AValues.empty()) return 0;
  std::sort(AValues.begin(), AValues.end());
  // The index is floor(ratio × n), clamped to n − 1. With 200 values, 0.5 picks index 100, 0.99
  // picks 198 and 1.0 picks 199. The vector is taken by value, so the caller's copy stays
  // unsorted.
  return AValues[std::min(AValues.size() - 1, static_cast<size_t>(ARatio * static_cast<double>(AValues.size())))];
}

TKXLiveServer::TKXLiveServer(const TKXHostOptions& AOptions, std::function<void(TKXTestController&)> AStored)
    : FOldTemp(SwapTempFolder(FTemp.Path())), FOldWork(fs::current_path().string()),
      FScope([AStored](TKXTestController& C) {
        // Port 0 lets the system choose a free port; the constructor body reads the chosen one
        // back after the host starts. AStored runs last, so it can override these settings.
        C.SetPort(0);
        C.SetBoundIP("127.0.0.1");
        if (AStored) AStored(C);
      }) {
  KXRegisterDemoResources();
  TKXAppForm::SetAsMainForm<TKXForm1>();
  fs::current_path(FWork.Path());   // uploads are saved in the current folder
  TKXHostOptions Options = AOptions;
  // The host is given this scope's controller, so the settings the lambda made apply to it.
  Options.Controller = &FScope.Controller();
  FHost = std::make_unique<TKXStandAloneServer>(Options);
  FPort = static_cast<uint16_t>(FScope.Controller().Port());
}

TKXLiveServer::~TKXLiveServer() {
  // The host goes first, so none of its threads is still using the folders or TMPDIR while they
  // are restored.
  FHost.reset();
  std::error_code Ec;
  // The error_code overload keeps a failed restore from throwing out of the destructor.
  fs::current_path(FOldWork, Ec);
  if (FOldTemp.empty())
    ::unsetenv("TMPDIR");
  else
    ::setenv("TMPDIR", FOldTemp.c_str(), 1);
}

std::string TKXLiveServer::Ask(const std::string& ARequest) const { return SkRoundTrip(FPort, ARequest); }

std::string TKXLiveServer::Get(const std::string& ATarget) const {
  return Ask("GET " + ATarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

void TKXLiveServer::ExpireSessions() { Sessions().SweepExpired(); }

std::vector<double> TKXLiveServer::TimeRequests(int ACount, const std::string& ATarget, int AStatus) {
  std::vector<double> Ms;
  // A wrong status is recorded as a failure, but timing goes on for the remaining requests.
  for (int I = 0; I < ACount; ++I) {
    const auto Begin = std::chrono::steady_clock::now();
    const std::string Answer = Get(ATarget);
    Ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Begin).count());
    EXPECT_EQ(KXStatusOf(Answer), AStatus) << Answer.substr(0, 200);
  }
  return Ms;
}

std::vector<double> TKXLiveServer::TimeRequestsDuring(const std::function<void()>& AAttack, const std::string& ATarget) {
  std::atomic<bool> Over{false};
  std::thread Attacker([&] {
    AAttack();
    Over = true;
  });
  std::vector<double> Ms;
  // Measures in batches of 10 until the attack has finished and at least 100 timings exist. The
  // attack thread is joined before the vector, which it captured by reference, is returned.
  while (!Over || Ms.size() < 100) {
    const auto Part = TimeRequests(10, ATarget);
    Ms.insert(Ms.end(), Part.begin(), Part.end());
  }
  Attacker.join();
  return Ms;
}

void TKXLiveServer::ExpectServedAsCalmDuring(const std::function<void()>& AAttack, const std::string& ATarget) {
  // Each try takes a fresh calm sample and a fresh attack run, so AAttack may run twice.
  for (int Try = 0; Try < 2; ++Try) {
    const auto Calm = TimeRequests(200, ATarget);
    if (KXServedAsCalm(Calm, TimeRequestsDuring(AAttack, ATarget))) return;
  }
  ADD_FAILURE() << "the well-behaved client's latency under attack went past twice its calm latency";
}

bool TKXLiveServer::AwaitNoConnections() {
  TSkHTTPWebBrokerBridge& HTTP = FHost->HTTPServerModule()->HTTP();
  // Polls every 10 ms, up to 500 times, which is about 5 seconds.
  for (int I = 0; I < 500 && HTTP.ContextCount() > 0; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return HTTP.ContextCount() == 0;
}

int TKXLiveServer::ParkedThreadsAllowed() const {
  const TKXHTTPServerModule* Module = FHost ? FHost->HTTPServerModule() : nullptr;
  // Without a host or module, or with a negative pool setting, no parked threads are allowed.
  return Module ? std::max(Module->Reuse().ThreadPool, 0) : 0;
}

bool KXServedAsCalm(const std::vector<double>& ACalm, const std::vector<double>& AUnderAttack) {
  const double CalmP50 = KXQuantile(ACalm, 0.5), AttackP50 = KXQuantile(AUnderAttack, 0.5);
  const double CalmP99 = KXQuantile(ACalm, 0.99), AttackP99 = KXQuantile(AUnderAttack, 0.99);
  std::printf("calm: p50 %.2f ms, p99 %.2f ms; under attack: p50 %.2f ms, p99 %.2f ms (%zu requests)\n", CalmP50,
              CalmP99, AttackP50, AttackP99, AUnderAttack.size());
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's bookkeeping sets these timings, not the server: the plain build holds them.
  return true;
#else
  // A calm figure below a scheduler tick says nothing about the server, so it counts as one tick
  // (the suite runs alone, but the machine may still be busy).
  constexpr double kTickMs = 2.5;
  // For example, a calm p50 of 0.4 ms allows 5 ms under attack (2 × 2.5), and a calm p99 of 4 ms
  // allows 8 ms.
  return AttackP50 <= 2 * std::max(CalmP50, kTickMs) && AttackP99 <= 2 * std::max(CalmP99, kTickMs);
#endif
}
