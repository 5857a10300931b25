// Load benchmark of the demonstration executable over real HTTP: new usable sessions per second
// (the first visit and its size-probe post) at the start and with 10,000 live sessions, the login
// round trip with 50 concurrent sessions (as fast as they go, then at half that rate), resident
// memory per live session, and resident memory once every session has expired (the demo runs with
// a session time-out of one minute for it, and its metrics listener tells when the registry is
// empty). The client posts what the page scripts post. The rates and the login rounds are driven
// from one thread over non-blocking sockets, as a load generator drives them; the login rounds run
// again from a thread per client, the way a test of blocking clients would see them. Every
// request is a connection of its own, so runs leave sockets in TIME_WAIT for a minute: figures of
// runs started sooner than that after another are lower.
//
// Usage: KXDemoLoadBench [path/to/kexalo-demo [switches...]]   (or KX_DEMO=...; default: next to
// this binary); the switches go to the demo, for comparing settings in one run (--thread-pool=0).
// KX_BENCH_SCRATCH: where the demo's scratch folder goes (default /dev/shm, else /tmp);
// KX_BENCH_QUICK=1: stop after the first 1,000 sessions (for running the demo under a profiler);
// KX_BENCH_EXPIRY=0: leave out the wait for every session to expire (about two minutes).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kUA =
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
    "Safari/537.36\r\n";
constexpr const char* kBoundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";

uint16_t GPort = 0;
uint16_t GMetricsPort = 0;
std::atomic<long> GFailures{0};
std::mutex GFailureLock;
std::string GFirstFailure;

void Fail(const std::string& AWhat, const std::string& AAnswer) {
  if (GFailures.fetch_add(1) == 0) {
    std::lock_guard<std::mutex> L(GFailureLock);
    GFirstFailure = AWhat + ": " + AAnswer.substr(0, 600);
  }
}

bool SendAll(int AFd, std::string_view AData) {
  while (!AData.empty()) {
    const ssize_t N = send(AFd, AData.data(), AData.size(), MSG_NOSIGNAL);
    if (N <= 0) return false;
    AData.remove_prefix(static_cast<size_t>(N));
  }
  return true;
}

// The length of a whole answer once its header block is in: header plus Content-Length; npos
// while the header block is still coming or names no length (the answer then ends at close).
size_t ExpectedLength(const std::string& AAnswer) {
  const size_t End = AAnswer.find("\r\n\r\n");
  if (End == std::string::npos) return std::string::npos;
  const size_t L = AAnswer.find("Content-Length: ");
  if (L == std::string::npos || L > End) return std::string::npos;
  return End + 4 + std::strtoul(AAnswer.c_str() + L + 16, nullptr, 10);
}

// One request on a fresh connection (the server closes after every answer); the whole answer.
std::string RoundTrip(const std::string& ARequest, uint16_t APort = GPort) {
  const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return {};
  const int One = 1;
  setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(APort);
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string Answer;
  if (connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0 && SendAll(Fd, ARequest)) {
    char Buf[16384];
    for (;;) {
      pollfd P{Fd, POLLIN, 0};
      if (poll(&P, 1, 10000) <= 0) break;
      const ssize_t N = recv(Fd, Buf, sizeof Buf, 0);
      if (N <= 0) break;
      Answer.append(Buf, static_cast<size_t>(N));
      if (Answer.size() >= ExpectedLength(Answer)) break;
    }
  }
  close(Fd);
  return Answer;
}

std::string GetRequest(const std::string& APath) {
  return "GET " + APath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kUA + "\r\n";
}
std::string PostRequest(const std::string& APath, const std::string& AType, const std::string& ABody) {
  return "POST " + APath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kUA + "Content-Type: " + AType +
         "\r\nContent-Length: " + std::to_string(ABody.size()) + "\r\n\r\n" + ABody;
}
// Parts are (name, value); the part named AFileField is an empty file input, as when no file is chosen.
std::string MultipartRequest(const std::string& APath, const std::vector<std::pair<std::string, std::string>>& AParts,
                             const std::string& AFileField = "") {
  std::string Body;
  for (const auto& [Name, Value] : AParts) {
    Body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + Name + "\"";
    if (Name == AFileField) Body += "; filename=\"\"\r\nContent-Type: application/octet-stream";
    Body += "\r\n\r\n" + Value + "\r\n";
  }
  Body += std::string("--") + kBoundary + "--\r\n";
  return PostRequest(APath, std::string("multipart/form-data; boundary=") + kBoundary, Body);
}

// Sessions in the demo's registry, from its metrics listener; -1 when it does not answer.
long LiveSessions() {
  const std::string A = RoundTrip("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", GMetricsPort);
  const size_t At = A.find("\nkexalo_sessions_live ");
  return At == std::string::npos ? -1 : std::atol(A.c_str() + At + 22);
}

bool IsOK(const std::string& A) { return A.compare(0, 15, "HTTP/1.1 200 OK") == 0; }
bool IsLoginPage(const std::string& A) { return IsOK(A) && A.find("<title>To jest test</title>") != std::string::npos; }
bool IsSecondForm(const std::string& A) {
  return IsOK(A) && A.find("value=\"Powr\xc3\xb3t\" name=\"KXBUTTON1\"") != std::string::npos;
}

// The text between APrefix and the next ASuffix, or empty.
std::string Between(const std::string& A, std::string_view APrefix, std::string_view ASuffix) {
  const size_t B = A.find(APrefix);
  if (B == std::string::npos) return {};
  const size_t S = B + APrefix.size();
  const size_t E = A.find(ASuffix, S);
  return E == std::string::npos ? std::string() : A.substr(S, E - S);
}

// One browser session on the wire: its id and the track id of the page it shows.
struct TSession {
  std::string Sid;
  std::string Track;   // of the page last answered

  bool TakePage(const std::string& APage) {
    Track = Between(APage, "var GTrackID=", ";");
    return !Track.empty();
  }

  // The steps of the two kinds of round, each a request and what its answer must be. A start is
  // the first visit (answered by the size probe) and the probe's post (answered by the login
  // page). A login round is OK on the login form (the file frame posts first, its answer
  // continues with the page's own post, multipart as the form is because it holds a file
  // control), then Powrot on the second form.
  enum TStep { stFirstVisit, stProbe, stFileFrame, stLoginPage, stBack };

  static bool LastOfRound(TStep AStep) { return AStep == stProbe || AStep == stBack; }

  std::string Request(TStep AStep) const {
    switch (AStep) {
      case stFirstVisit:
        return GetRequest("/");
      case stProbe:
        return PostRequest("/EXEC/0/" + Sid, "application/x-www-form-urlencoded",
                           "KX_width=800&KX_height=600&KX_SessionID_=" + Sid + "&KX_TrackID_=0");
      case stFileFrame:
        return MultipartRequest("/upload/" + Track + "/" + Sid,
                                {{"KXFILE1", ""},
                                 {"KX_ActionParam", "KXFILE1"},
                                 {"KX_MainPageSubmitControl", "KXBUTTON3"},
                                 {"KX_MainPageSubmitControlParam", ""},
                                 {"KX_FileSize", "getFileLength('KXFILE1')"}},
                                "KXFILE1");
      case stLoginPage:
        return MultipartRequest(Exec, {{"KXBUTTON3", ""},
                                       {"KXEDIT2", "kqzv"},
                                       {"KXEDIT3", "kqzv"},
                                       {"KXBUTTON4", ""},
                                       {"KX_Action", "KXBUTTON3"},
                                       {"KX_ActionParam", ""},
                                       {"KX_FormName", "KXForm1"},
                                       {"KX_FormClass", "TKXForm1"},
                                       {"KX_width", "800"},
                                       {"KX_height", "600"}});
      default:
        return PostRequest("/EXEC/" + Track + "/" + Sid, "application/x-www-form-urlencoded",
                           "KXBUTTON1=&KX_Action=KXBUTTON1&KX_ActionParam=&KX_FormName=KXForm2"
                           "&KX_FormClass=TKXForm2&KX_width=800&KX_height=600");
    }
  }

  bool TakeAnswer(TStep AStep, const std::string& AAnswer) {
    switch (AStep) {
      case stFirstVisit:
        Sid = Between(AAnswer, "name=\"KX_SessionID_\" value=\"", "\"");
        if (!IsOK(AAnswer) || Sid.size() != 28) return Sid.clear(), Fail("start page", AAnswer), false;
        return true;
      case stProbe:
        if (!IsLoginPage(AAnswer) || !TakePage(AAnswer)) return Sid.clear(), Fail("size probe's post", AAnswer), false;
        return true;
      case stFileFrame:
        if (!IsOK(AAnswer) || AAnswer.find("SubmitNextFile('KXBUTTON3','')") == std::string::npos)
          return Fail("file frame's post", AAnswer), false;
        // The continuation names the exec address the page posts to next.
        Exec = "/EXEC/" + Between(AAnswer, "/EXEC/", "/" + Sid) + "/" + Sid;
        return true;
      case stLoginPage:
        if (!IsSecondForm(AAnswer) || !TakePage(AAnswer)) return Fail("login", AAnswer), false;
        return true;
      default:
        if (!IsLoginPage(AAnswer) || !TakePage(AAnswer)) return Fail("Powrot", AAnswer), false;
        return true;
    }
  }

  bool Step(TStep AStep) { return TakeAnswer(AStep, RoundTrip(Request(AStep))); }
  bool Start() { return Step(stFirstVisit) && Step(stProbe); }
  bool Login() { return Step(stFileFrame) && Step(stLoginPage); }

  std::string Exec;   // where the login page posts, named by the file frame's answer
};

// Runs AWork(index) for every index below ACount on AThreads threads; the wall time in seconds.
double Parallel(int AThreads, int ACount, const std::function<void(int)>& AWork) {
  std::atomic<int> Next{0};
  std::vector<std::thread> Threads;
  const auto T0 = Clock::now();
  for (int T = 0; T < AThreads; ++T)
    Threads.emplace_back([&] {
      for (int I; (I = Next.fetch_add(1)) < ACount;) AWork(I);
    });
  for (std::thread& T : Threads) T.join();
  return std::chrono::duration<double>(Clock::now() - T0).count();
}

double Percentile(std::vector<double>& AValues, double AP) {
  if (AValues.empty()) return 0;
  std::sort(AValues.begin(), AValues.end());
  const size_t I = std::min(AValues.size() - 1, static_cast<size_t>(AP * static_cast<double>(AValues.size())));
  return AValues[I];
}

// The demonstration executable in its own scratch folder (current folder and TMPDIR).
class TDemo {
public:
  TDemo(const std::string& AExe, const fs::path& AScratch, const std::vector<std::string>& ASwitches) {
    fs::create_directories(AScratch / "work");
    fs::create_directories(AScratch / "tmp");
    int Pipe[2];
    if (pipe(Pipe) != 0) return;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 2);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    const std::string Work = (AScratch / "work").string();
    posix_spawn_file_actions_addchdir_np(&Actions, Work.c_str());
    std::vector<std::string> Env = {"TMPDIR=" + (AScratch / "tmp").string()};
    for (char** E = environ; *E; ++E)
      if (std::strncmp(*E, "TMPDIR=", 7) != 0 && std::strncmp(*E, "DISPLAY=", 8) != 0) Env.push_back(*E);
    std::vector<char*> EnvP;
    for (std::string& E : Env) EnvP.push_back(E.data());
    EnvP.push_back(nullptr);
    std::vector<std::string> Args = {AExe, "--headless", "--port=0"};
    Args.insert(Args.end(), ASwitches.begin(), ASwitches.end());
    std::vector<char*> Argv;
    for (std::string& A : Args) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    if (posix_spawn(&FPid, AExe.c_str(), &Actions, nullptr, Argv.data(), EnvP.data()) != 0) FPid = 0;
    posix_spawn_file_actions_destroy(&Actions);
    close(Pipe[1]);
    FOut = Pipe[0];
    const auto Deadline = Clock::now() + std::chrono::seconds(20);
    while (FPid && (FPort == 0 || FMetricsPort == 0) && Clock::now() < Deadline) {
      pollfd P{FOut, POLLIN, 0};
      if (poll(&P, 1, 200) <= 0) continue;
      char Buf[4096];
      const ssize_t N = read(FOut, Buf, sizeof Buf);
      if (N <= 0) break;
      FText.append(Buf, static_cast<size_t>(N));
      const size_t At = FText.find("HTTP Port: ");
      if (At != std::string::npos && FText.find('\n', At) != std::string::npos)
        FPort = static_cast<uint16_t>(std::atoi(FText.c_str() + At + 11));
      const size_t M = FText.find("Metrics: http://127.0.0.1:");
      if (M != std::string::npos && FText.find('\n', M) != std::string::npos)
        FMetricsPort = static_cast<uint16_t>(std::atoi(FText.c_str() + M + 26));
    }
    // Keep draining its output so that it never blocks on a full pipe.
    FDrain = std::thread([Fd = FOut] {
      char Buf[4096];
      while (read(Fd, Buf, sizeof Buf) > 0) {
      }
    });
  }
  ~TDemo() {
    if (FPid) {
      kill(FPid, SIGTERM);
      int Status = 0;
      const auto Deadline = Clock::now() + std::chrono::seconds(20);
      while (waitpid(FPid, &Status, WNOHANG) == 0) {
        if (Clock::now() > Deadline) {
          kill(FPid, SIGKILL);
          waitpid(FPid, &Status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (FDrain.joinable()) FDrain.join();
    if (FOut >= 0) close(FOut);
  }
  TDemo(const TDemo&) = delete;
  TDemo& operator=(const TDemo&) = delete;

  uint16_t Port() const { return FPort; }
  uint16_t MetricsPort() const { return FMetricsPort; }
  pid_t Pid() const { return FPid; }
  const std::string& Text() const { return FText; }
  long ResidentKiB() const {
    FILE* F = std::fopen(("/proc/" + std::to_string(FPid) + "/status").c_str(), "r");
    if (!F) return 0;
    char Line[256];
    long KiB = 0;
    while (std::fgets(Line, sizeof Line, F))
      if (std::strncmp(Line, "VmRSS:", 6) == 0) KiB = std::atol(Line + 6);
    std::fclose(F);
    return KiB;
  }

  // CPU time the demo has used so far (user and system), in milliseconds: on a shared machine a
  // steadier figure than the wall-clock rate.
  double CPUMs() const {
    FILE* F = std::fopen(("/proc/" + std::to_string(FPid) + "/stat").c_str(), "r");
    if (!F) return 0;
    char Buf[1024];
    const size_t N = std::fread(Buf, 1, sizeof Buf - 1, F);
    std::fclose(F);
    Buf[N] = 0;
    const char* P = std::strrchr(Buf, ')');   // the command name may hold blanks
    unsigned long long User = 0, System = 0;
    if (!P || std::sscanf(P + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &User, &System) != 2)
      return 0;
    return static_cast<double>(User + System) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

private:
  pid_t FPid = 0;
  int FOut = -1;
  uint16_t FPort = 0, FMetricsPort = 0;
  std::string FText;
  std::thread FDrain;
};

std::string DemoPath(int argc, char** argv) {
  if (argc > 1) return argv[1];
  if (const char* E = std::getenv("KX_DEMO"); E && *E) return E;
  std::error_code Ec;
  return (fs::read_symlink("/proc/self/exe", Ec).parent_path() / "kexalo-demo").string();
}

constexpr int kRateClients = 16;
constexpr int kLoginClients = 50;
// Per client and run: login, then back. Each round leaves two more forms in the session (the demo
// keeps earlier forms until the session ends), so every run starts with fresh sessions.
constexpr int kLoginRounds = 40;
// Saturated runs pooled into one figure: a single run lasts about half a second, and a pause of
// the machine in it moves the 99th percentile by several milliseconds.
constexpr int kSaturatedRuns = 3;


// Logs the sessions of [AFirst, AFirst+ACount) in once, so each has shown its second form.
void LogIn(std::vector<TSession>& ASessions, size_t AFirst, size_t ACount) {
  Parallel(kRateClients, static_cast<int>(ACount), [&](int I) {
    TSession& S = ASessions[AFirst + static_cast<size_t>(I)];
    if (!S.Sid.empty()) S.Login();
  });
}

double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// Round trip times of login rounds, in milliseconds.
struct TRoundTimes {
  std::vector<double> Login, Back, Round;
  double Seconds = 0;   // wall time of the whole run

  void Add(double ALogin, double ABack) {
    Login.push_back(ALogin);
    Back.push_back(ABack);
    Round.push_back(ALogin + ABack);
  }
  void Append(const TRoundTimes& AOther) {
    for (const auto& [Mine, Theirs] : {std::pair{&Login, &AOther.Login}, {&Back, &AOther.Back}, {&Round, &AOther.Round}})
      Mine->insert(Mine->end(), Theirs->begin(), Theirs->end());
  }
};

// Every client on a thread of its own goes round ARounds times, as fast as it can or starting a
// round every APaceMs.
TRoundTimes RoundsOnThreads(std::vector<TSession> AClients, int ARounds, double APaceMs) {
  const int Count = static_cast<int>(AClients.size());
  std::vector<TRoundTimes> PerClient(AClients.size());
  std::atomic<int> Ready{0};
  TRoundTimes All;
  All.Seconds = Parallel(Count, Count, [&](int I) {
    TSession& S = AClients[static_cast<size_t>(I)];
    Ready.fetch_add(1);
    while (Ready.load() < Count) std::this_thread::yield();   // all start together, or spread over one pace
    if (APaceMs > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(APaceMs * I / Count));
    for (int R = 0; R < ARounds && !S.Sid.empty(); ++R) {
      const auto A = Clock::now();
      if (!S.Login()) break;
      const auto B = Clock::now();
      if (!S.Step(TSession::stBack)) break;
      PerClient[static_cast<size_t>(I)].Add(Ms(B - A), Ms(Clock::now() - B));
      if (APaceMs > 0) std::this_thread::sleep_until(A + std::chrono::duration<double, std::milli>(APaceMs));
    }
  });
  for (const TRoundTimes& T : PerClient) All.Append(T);
  return All;
}

// Rounds driven from one thread over non-blocking sockets, as a load generator drives them:
// client threads on the server's two cores would be more threads for the scheduler to share them
// with, and their waits for a core would count as the server's latency and cost the server CPU.
// Each client slot asks its source for the session of its next round until there is none.
class TClientLoop {
public:
  using TSource = std::function<TSession*(size_t ASlot)>;

  TClientLoop(size_t ASlots, TSession::TStep AFirstStep, TSource ASource, double APaceMs = 0)
      : FClients(ASlots), FFirstStep(AFirstStep), FSource(std::move(ASource)),
        FPace(std::chrono::duration<double, std::milli>(APaceMs)) {}
  ~TClientLoop() {
    for (TClient& C : FClients)
      if (C.Fd >= 0) close(C.Fd);
    if (FEpoll >= 0) close(FEpoll);
  }
  TClientLoop(const TClientLoop&) = delete;
  TClientLoop& operator=(const TClientLoop&) = delete;

  TRoundTimes Run() {
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    const auto T0 = Clock::now();
    // Paced clients start spread over one pace, as browsers would arrive; the others all at once.
    for (size_t I = 0; I < FClients.size(); ++I) {
      TClient& C = FClients[I];
      C.Slot = I;
      ++FBusy;
      C.Pending = true;
      C.NextRound = T0 + std::chrono::duration_cast<Clock::duration>(FPace * static_cast<double>(I) /
                                                                     static_cast<double>(FClients.size()));
    }
    auto LastProgress = Clock::now();
    while (FBusy > 0) {
      epoll_event Events[64];
      const int N = epoll_wait(FEpoll, Events, 64, WaitMs());
      const auto Now = Clock::now();
      if (N > 0) LastProgress = Now;
      for (int I = 0; I < N; ++I) Serve(*static_cast<TClient*>(Events[I].data.ptr), Events[I].events, Now);
      for (TClient& C : FClients)
        if (C.Pending && C.NextRound <= Now) StartRound(C, Now);
      if (Now - LastProgress > std::chrono::seconds(10)) {
        Fail("event loop", "no answer within 10 s");
        break;
      }
    }
    FTimes.Seconds = std::chrono::duration<double>(Clock::now() - T0).count();
    return FTimes;
  }

private:
  struct TClient {
    size_t Slot = 0;
    TSession* Session = nullptr;
    int Fd = -1;
    TSession::TStep Step = TSession::stFirstVisit;
    std::string Out, In;
    size_t Sent = 0;
    bool Pending = false;   // waiting for its next (paced) round
    Clock::time_point RoundStart, LoggedIn, NextRound;
  };

  int WaitMs() const {
    auto Wait = std::chrono::milliseconds(1000);
    const auto Now = Clock::now();
    for (const TClient& C : FClients)
      if (C.Pending)
        Wait = std::min(Wait, std::chrono::ceil<std::chrono::milliseconds>(std::max(C.NextRound - Now, Clock::duration{})));
    return static_cast<int>(Wait.count());
  }

  void StartRound(TClient& C, Clock::time_point ANow) {
    C.Pending = false;
    C.Session = FSource(C.Slot);
    if (!C.Session) return Finish(C);
    C.RoundStart = ANow;
    Send(C, FFirstStep);
  }

  void Send(TClient& C, TSession::TStep AStep) {
    C.Step = AStep;
    C.Out = C.Session->Request(AStep);
    C.In.clear();
    C.Sent = 0;
    C.Fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int One = 1;
    setsockopt(C.Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(GPort);
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(C.Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 && errno != EINPROGRESS) return Drop(C, "connect");
    epoll_event E{};
    E.events = EPOLLOUT;
    E.data.ptr = &C;
    epoll_ctl(FEpoll, EPOLL_CTL_ADD, C.Fd, &E);
  }

  void Serve(TClient& C, uint32_t AEvents, Clock::time_point ANow) {
    if (C.Sent < C.Out.size()) {
      const ssize_t N = send(C.Fd, C.Out.data() + C.Sent, C.Out.size() - C.Sent, MSG_NOSIGNAL);
      if (N < 0 && errno == EAGAIN) return;
      if (N <= 0) return Drop(C, "send");
      C.Sent += static_cast<size_t>(N);
      if (C.Sent < C.Out.size()) return;
      epoll_event E{};
      E.events = EPOLLIN;
      E.data.ptr = &C;
      epoll_ctl(FEpoll, EPOLL_CTL_MOD, C.Fd, &E);
      return;
    }
    if (!(AEvents & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
    char Buf[16384];
    for (;;) {
      const ssize_t N = recv(C.Fd, Buf, sizeof Buf, 0);
      if (N < 0 && errno == EAGAIN) return;   // more to come
      if (N <= 0) break;                      // closed: the answer is whole
      C.In.append(Buf, static_cast<size_t>(N));
      if (C.In.size() >= ExpectedLength(C.In)) break;
    }
    close(C.Fd);   // also takes it out of the epoll set
    C.Fd = -1;
    Answered(C, ANow);
  }

  void Answered(TClient& C, Clock::time_point ANow) {
    if (!C.Session->TakeAnswer(C.Step, C.In)) return Finish(C);
    if (C.Step == TSession::stLoginPage) C.LoggedIn = ANow;
    if (!TSession::LastOfRound(C.Step)) return Send(C, static_cast<TSession::TStep>(C.Step + 1));
    if (C.Step == TSession::stBack) FTimes.Add(Ms(C.LoggedIn - C.RoundStart), Ms(ANow - C.LoggedIn));
    else FTimes.Round.push_back(Ms(ANow - C.RoundStart));
    if (FPace.count() <= 0) return StartRound(C, ANow);
    C.Pending = true;
    C.NextRound = C.RoundStart + std::chrono::duration_cast<Clock::duration>(FPace);
  }

  void Drop(TClient& C, const char* AWhat) {
    Fail(std::string("event loop: ") + AWhat, std::strerror(errno));
    if (C.Fd >= 0) close(C.Fd);
    C.Fd = -1;
    Finish(C);
  }

  void Finish(TClient& C) {
    C.Pending = false;
    --FBusy;
  }

  std::vector<TClient> FClients;
  const TSession::TStep FFirstStep;
  const TSource FSource;
  const std::chrono::duration<double, std::milli> FPace;
  int FEpoll = -1;
  int FBusy = 0;   // slots in a round or waiting for their next one
  TRoundTimes FTimes;
};

// Login rounds of AClients, each client its own slot, ARounds each (paced: one every APaceMs).
TRoundTimes LoginRoundsInLoop(std::vector<TSession> AClients, int ARounds, double APaceMs) {
  std::vector<int> Done(AClients.size(), 0);
  return TClientLoop(
             AClients.size(), TSession::stFileFrame,
             [&](size_t ASlot) {
               TSession& S = AClients[ASlot];
               return S.Sid.empty() || Done[ASlot]++ == ARounds ? nullptr : &S;
             },
             APaceMs)
      .Run();
}

// New sessions (first visit and probe post), kRateClients at a time; sessions per second.
double SessionRate(std::vector<TSession>& ASessions, size_t AFirst, size_t ACount) {
  size_t Next = AFirst;
  const TRoundTimes T = TClientLoop(kRateClients, TSession::stFirstVisit, [&](size_t) {
                          return Next < AFirst + ACount ? &ASessions[Next++] : nullptr;
                        }).Run();
  return static_cast<double>(T.Round.size()) / T.Seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string Exe = DemoPath(argc, argv);
  if (access(Exe.c_str(), X_OK) != 0) {
    std::printf("KXDemoLoadBench: %s is not built\n", Exe.c_str());
    return 1;
  }
  // The scratch folder goes on a memory file system when there is one: every page writes cache
  // files, and deleting 10,000 session folders from a disk would outlast the benchmark.
  const char* Root = std::getenv("KX_BENCH_SCRATCH");
  if (!Root || !*Root) Root = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string Template = std::string(Root) + "/kx-demo-load-XXXXXX";
  if (!mkdtemp(Template.data())) return 1;
  const fs::path Scratch = Template;
  int Status = 0;
  {
    // A minute's time-out lets every session expire within two sweeps of the expiry thread once
    // the load ends; the whole load takes well under a minute.
    // Every simulated browser comes from 127.0.0.1: the cap on one address's connections, there
    // against a single abusive client, would refuse the load of fifty sessions.
    std::vector<std::string> DemoSwitches = {"--session-timeout=1", "--metrics-port=0", "--max-connections-per-address=0"};
    DemoSwitches.insert(DemoSwitches.end(), argv + std::min(argc, 2), argv + argc);
    TDemo Demo(Exe, Scratch, DemoSwitches);
    if (!Demo.Port()) {
      std::printf("KXDemoLoadBench: kexalo-demo did not start\n%s\n", Demo.Text().c_str());
      fs::remove_all(Scratch);
      return 1;
    }
    GPort = Demo.Port();
    GMetricsPort = Demo.MetricsPort();
    const auto T0 = Clock::now();
    // A warm-up session: the first one loads what all later ones share; memory is counted from here.
    std::vector<TSession> Sessions(1);
    if (!(Sessions[0].Start() && Sessions[0].Login() && Sessions[0].Step(TSession::stBack))) {
      std::printf("KXDemoLoadBench: the login flow fails: %s\n", GFirstFailure.c_str());
      fs::remove_all(Scratch);
      return 1;
    }
    const long Base = Demo.ResidentKiB();
    std::string Switches;
    for (const std::string& S : DemoSwitches) Switches += " " + S;
    std::printf("Demo load benchmark: kexalo-demo%s on 127.0.0.1:%u, %u cores, one request per connection\n",
                Switches.c_str(), GPort, std::thread::hardware_concurrency());
    std::printf("  scratch folder (current folder and TMPDIR of the demo): %s\n", Scratch.c_str());
    std::printf("  resident memory with one session: %ld KiB\n", Base);
    std::fflush(stdout);

    // 1. The rate at the start, up to 1,000 live sessions; each is then logged in once.
    Sessions.resize(1000);
    const double Cpu0 = Demo.CPUMs();
    const double StartRate = SessionRate(Sessions, 1, 999);
    const double StartCpu = (Demo.CPUMs() - Cpu0) / 999;
    LogIn(Sessions, 1, 999);
    const long At1000 = Demo.ResidentKiB();
    if (const char* Q = std::getenv("KX_BENCH_QUICK"); Q && *Q == '1') {
      // For a memory profiler around the demo: the first two figures only.
      std::printf("  new usable sessions/s at the start: %.0f (server CPU %.3f ms per session); resident memory per "
                  "live session at 1,000: %.1f KiB\n", StartRate, StartCpu, static_cast<double>(At1000 - Base) / 999);
      Status = GFailures.load() ? 1 : 0;
    } else {
      // 2. Up to 10,000 live sessions, each logged in once.
      Sessions.resize(10000);
      const auto TFill = Clock::now();
      Parallel(kRateClients, 9000, [&](int I) {
        TSession& S = Sessions[1000 + static_cast<size_t>(I)];
        if (S.Start()) S.Login();
      });
      const double FillSecs = std::chrono::duration<double>(Clock::now() - TFill).count();
      const long At10000 = Demo.ResidentKiB();
      const long LiveAt10000 = LiveSessions();

      // 3. The rate again with 10,000 live sessions.
      Sessions.resize(12000);
      const double Cpu1 = Demo.CPUMs();
      const double LiveRate = SessionRate(Sessions, 10000, 2000);
      const double LiveCpu = (Demo.CPUMs() - Cpu1) / 2000;

      // 4. Login and back with kLoginClients sessions at once.
      const auto Fresh = [] {
        std::vector<TSession> Clients(kLoginClients);
        Parallel(kRateClients, kLoginClients, [&](int I) { Clients[static_cast<size_t>(I)].Start(); });
        return Clients;
      };
      // As fast as they go, then at half the rate the server sustained: the latency of a server
      // with room to spare. Driven from one thread, then (as before) from a thread per client.
      TRoundTimes Loop;
      double LoopCpu = 0;
      for (int Run = 0; Run < kSaturatedRuns; ++Run) {
        std::vector<TSession> Clients = Fresh();
        const double Cpu2 = Demo.CPUMs();
        const TRoundTimes Times = LoginRoundsInLoop(std::move(Clients), kLoginRounds, 0);
        LoopCpu += Demo.CPUMs() - Cpu2;
        Loop.Append(Times);
        Loop.Seconds += Times.Seconds;   // the runs follow one another
      }
      const double RoundCpu = LoopCpu / static_cast<double>(std::max<size_t>(1, Loop.Round.size()));
      const double LoopRate = static_cast<double>(Loop.Round.size()) / Loop.Seconds;
      const auto HalfPace = [](double ARate) { return 1000.0 * kLoginClients / (ARate / 2); };
      TRoundTimes LoopPaced = LoginRoundsInLoop(Fresh(), kLoginRounds / 2, HalfPace(LoopRate));
      TRoundTimes Threads = RoundsOnThreads(Fresh(), kLoginRounds, 0);
      const double ThreadsRate = static_cast<double>(Threads.Round.size()) / Threads.Seconds;
      TRoundTimes ThreadsPaced = RoundsOnThreads(Fresh(), kLoginRounds / 2, HalfPace(ThreadsRate));

      const auto PerSession = [&](long AKiB, int ASessions) {
        return static_cast<double>(AKiB - Base) / (ASessions - 1);
      };
      std::printf("  new usable sessions/s, %d clients, at the start:      %7.0f  (target >= 5000; server CPU %.3f ms "
                  "per session)\n", kRateClients, StartRate, StartCpu);
      std::printf("  new usable sessions/s, %d clients, 10,000 live:       %7.0f  (target >= 5000; server CPU %.3f ms "
                  "per session)\n", kRateClients, LiveRate, LiveCpu);
      std::printf("  (9,000 sessions created and logged in, 4 requests each, in %.1f s: %.0f sessions/s)\n", FillSecs,
                  9000 / FillSecs);
      std::printf("  resident memory per live session at  1,000: %6.1f KiB  (VmRSS %ld KiB)\n",
                  PerSession(At1000, 1000), At1000);
      // per session that is live: a start refused under load leaves none behind
      std::printf("  resident memory per live session at 10,000: %6.1f KiB  (VmRSS %ld KiB, %ld sessions live; "
                  "target < 24)\n", PerSession(At10000, LiveAt10000 > 1 ? static_cast<int>(LiveAt10000) : 10000),
                  At10000, LiveAt10000);
      std::printf("  login round trip, %d concurrent sessions driven from one client thread, %zu rounds in %d runs, "
                  "%.1f s (%.0f rounds/s, server CPU %.3f ms per round):\n", kLoginClients, Loop.Round.size(),
                  kSaturatedRuns, Loop.Seconds, LoopRate, RoundCpu);
      const auto PrintTimes = [](const char* ALabel, TRoundTimes& ATimes) {
        std::printf("    %-34s median %6.2f ms, p99 %6.2f ms\n", ALabel, Percentile(ATimes.Round, 0.5),
                    Percentile(ATimes.Round, 0.99));
      };
      std::printf("    login + back (3 requests):         median %6.2f ms, p99 %6.2f ms  (target p99 < 20)\n",
                  Percentile(Loop.Round, 0.5), Percentile(Loop.Round, 0.99));
      std::printf("    login (file frame + page):         median %6.2f ms, p99 %6.2f ms\n", Percentile(Loop.Login, 0.5),
                  Percentile(Loop.Login, 0.99));
      std::printf("    back (Powrot):                     median %6.2f ms, p99 %6.2f ms\n", Percentile(Loop.Back, 0.5),
                  Percentile(Loop.Back, 0.99));
      PrintTimes("at half that rate:", LoopPaced);
      std::printf("  the same from a thread per client (%.0f rounds/s):\n", ThreadsRate);
      PrintTimes("login + back:", Threads);
      PrintTimes("at half that rate:", ThreadsPaced);
      std::fflush(stdout);
      if (const char* E = std::getenv("KX_BENCH_EXPIRY"); !(E && *E == '0')) {
        // 5. Every session expires: what the process holds comes back to what it held with 1,000.
        const auto TWait = Clock::now();
        long Live = LiveSessions();
        while (Live != 0 && Clock::now() - TWait < std::chrono::minutes(4)) {
          std::this_thread::sleep_for(std::chrono::seconds(2));
          Live = LiveSessions();
        }
        const long Expired = Demo.ResidentKiB();
        if (Live == 0)
          std::printf("  resident memory once every session expired (%.0f s later): %ld KiB, %+.1f%% of VmRSS at 1,000 "
                      "live (target within 10%%)\n",
                      std::chrono::duration<double>(Clock::now() - TWait).count(), Expired,
                      100.0 * static_cast<double>(Expired - At1000) / static_cast<double>(At1000));
        else
          std::printf("  sessions did not expire within 4 minutes (%ld live; metrics port %u)\n", Live, GMetricsPort);
      }
      std::printf("  failed steps: %ld%s%s\n", GFailures.load(), GFailures.load() ? "; first: " : "",
                  GFirstFailure.c_str());
      std::printf("  total %.1f s\n", std::chrono::duration<double>(Clock::now() - T0).count());
      Status = GFailures.load() ? 1 : 0;
    }
  }
  fs::remove_all(Scratch);
  return Status;
}
