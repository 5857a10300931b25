/*
 * Runs one stand-alone server. Construct takes or makes the controller and sets quota and
 * recorder. InitializeServer then creates the session registry, applies the host options to the
 * controller, starts the HTTP module and the optional metrics listener, logs a banner and acts on
 * launch switches. Log lines, byte counts and session-count changes raised on request threads
 * reach the console only as work posted to FNotifications. Shutdown undoes this in reverse order;
 * a second call returns at once because FController is then null, and both the destructor and a
 * failing constructor call it. Browsers are found on PATH and started with posix_spawn.
 */
#include "KXStandAloneServer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/KXException.h"
#include "core/KXGlobal.h"
#include "core/KXMetrics.h"
#include "server/KXServer.h"
#include "server/KXServerControllerBase.h"
#include "server/KXServerEnvironment.h"
#include "server/KXSessionPersistence.h"
#include "server/KXSessions.h"
#include "session/KXSessionStore.h"
#include "SkStrUtils.h"

// posix_spawn is handed this so the child gets the current environment.
extern char** environ;

namespace {

// The byte count shown by the console is brought up to date at most this often from requests.
constexpr int64_t kBytesPostIntervalMs = 100;

// A monotonic clock, so a change of the wall clock cannot stall or burst the byte posts.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char kLaunchError[] = "Error %s while launching browser.";

// "mmm dd, yyyy" from the compiler's "Mmm dd yyyy".
std::string BuildDate() {
  const std::string D = __DATE__;
  // A single-digit day comes space-padded from the compiler: substr(4, 2) gives " 5", Trim leaves
  // "5", and the next line makes it "05".
  std::string Day = Trim(D.substr(4, 2));
  if (Day.size() == 1) Day = "0" + Day;
  return D.substr(0, 3) + " " + Day + ", " + D.substr(7, 4);
}

bool IsExecutable(const std::string& APath) {
  struct stat St;
  // Only a regular file this process may execute passes; a directory with its execute bit set
  // fails S_ISREG.
  return stat(APath.c_str(), &St) == 0 && S_ISREG(St.st_mode) && access(APath.c_str(), X_OK) == 0;
}

// The first executable of that name on the PATH; empty when none.
std::string FindOnPath(const std::string& AName) {
  const char* Path = std::getenv("PATH");
  if (!Path) return {};
  for (const std::string& Dir : SplitString(Path, ':')) {
    // An empty PATH entry is skipped rather than tried as "/" plus the name.
    if (Dir.empty()) continue;
    const std::string Candidate = Dir + "/" + AName;
    if (IsExecutable(Candidate)) return Candidate;
  }
  return {};
}

// Starts AArgs[0] detached from the console; the child is reaped on a thread of its own so that
// no zombie is left behind.
void Spawn(const std::vector<std::string>& AArgs) {
  std::vector<char*> Argv;
  // The pointers stay valid because AArgs outlives the posix_spawn call below.
  for (const std::string& A : AArgs) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  // the browser's chatter must not interleave with the console's log on standard output
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  // Only descriptors 1 and 2 are redirected; the child inherits standard input.
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t Pid = 0;
  // posix_spawn does no PATH search, so Argv[0] must be a full path, as FindOnPath and FindBrowser
  // return. The error comes back as the return value, not in errno.
  const int Rc = posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Rc != 0) {
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, kLaunchError, std::to_string(Rc).c_str());
    throw EKXException(Buf);
  }
  // Pid is captured by value; the detached thread ends once waitpid returns.
  std::thread([Pid] {
    int Status = 0;
    waitpid(Pid, &Status, 0);
  }).detach();
}

// A relative store folder lies below the application folder, as port.ini does.
std::string SessionStoreFolder(TKXServerControllerBase& AController) {
  const std::string& Folder = AController.SessionStore();
  // The relative folder is appended to the application folder as it stands, with no separator
  // added.
  return Folder.starts_with("/") ? Folder : AController.ServerEnvironment().Folders().Application + Folder;
}

std::unique_ptr<IKXSessionStore> MakeSessionStore(TKXServerControllerBase& AController) {
  return std::make_unique<TKXFolderSessionStore>(SessionStoreFolder(AController));
}

}  // namespace

TKXStandAloneServer::TKXStandAloneServer(const TKXHostOptions& AOptions) { Construct(AOptions); }

TKXStandAloneServer::TKXStandAloneServer(TOnUpdateTotalBytes AOnUpdateTotalBytes, TOnDebugLogBytes AOnDebugLogBytes,
                                         TOnDebugLog AOnDebugLog, const TKXHostOptions& AOptions)
    : OnDebugLog(std::move(AOnDebugLog)),
      OnDebugLogBytes(std::move(AOnDebugLogBytes)),
      OnUpdateTotalBytes(std::move(AOnUpdateTotalBytes)) {
  Construct(AOptions);
}

void TKXStandAloneServer::Construct(const TKXHostOptions& AOptions) {
  // With a given controller, FOwnsController stays false, so Shutdown neither deletes it nor any
  // environment.
  if (AOptions.Controller) {
    FController = AOptions.Controller;
  } else {
    FOwnEnvironment = std::make_unique<TKXServerEnvironment>(AOptions.AppFolder);
    FController = FOwnEnvironment->CreateController();
    FOwnsController = true;
  }
  TKXServerEnvironment& Env = Environment();
  Env.SetUploadQuota(AOptions.UploadQuota);
  if (AOptions.Recorder) {
    Env.SetRecorder(AOptions.Recorder);
    // Remembered so that Shutdown clears only a recorder this server set.
    FSetRecorder = true;
  }
  FRunIn = wbDefault;
  FSSL = false;
  FDebugLog = false;
  FActiveSessions = 0;
  // This is set before InitializeServer, so a start that throws still has its sinks cleared by
  // Shutdown.
  FOwnsLogHooks = true;
  FInitialized = true;
  try {
    InitializeServer(AOptions);
  } catch (...) {
    FInitialized = false;
    Shutdown();   // the destructor does not run for a constructor that throws
    throw;
  }
  // Request threads post; the console's thread runs Log and LogBytes in order. Detailed lines
  // are not posted while nobody would show them, and with the debug log off the byte counts of
  // a burst of responses travel as one running sum instead of one notification each.
  Env.Log().SetSinks(
      [this](const std::string& AMsg) {
        // AMsg is copied into the posted work because the work runs later on the console's thread.
        if (FDebugLog) FNotifications.Post([this, AMsg] { Log(AMsg, true); });
      },
      [this](long long ABytes) {
        if (FDebugLog) {
          FNotifications.Post([this, ABytes] { LogBytes(ABytes); });
        } else {
          // at most one post per interval: waking the console for every answer cost a thread
          // switch per request
          FPendingBytes.fetch_add(ABytes);
          const int64_t Now = SteadyMs();
          int64_t Last = FBytesPostedAt.load();
          // Example: the last post was at 1000 ms. An answer at 1050 only adds to the sum; one at
          // 1120 wins the exchange, stores 1120 and posts. Threads racing in the same interval
          // lose the exchange and only add. Since FBytesPostedAt starts at 0, the first answer
          // posts.
          if (Now - Last >= kBytesPostIntervalMs && FBytesPostedAt.compare_exchange_strong(Last, Now))
            FNotifications.Post([this] { FlushPendingBytes(); });
        }
      });
  // Errors are posted whatever the debug-log setting, and Log shows them because they are not
  // detailed-only.
  Env.Log().SetErrorSink([this](const std::string& AMsg) { FNotifications.Post([this, AMsg] { Log(AMsg, false); }); });
}

// This dereferences FController, so it needs a server that is not shut down.
TKXServerEnvironment& TKXStandAloneServer::Environment() { return FController->ServerEnvironment(); }

TKXStandAloneServer::~TKXStandAloneServer() { Shutdown(); }

void TKXStandAloneServer::Shutdown() {
  if (!FController) return;
  TKXServerEnvironment& Env = Environment();
  if (FOwnsLogHooks) {
    // The sinks capture this, so they are removed before anything they could reach is torn down.
    Env.Log().SetSinks(nullptr, nullptr);
    Env.Log().SetErrorSink(nullptr);
    FOwnsLogHooks = false;
  }
  // The listeners go first, so no new request reaches the sessions cleared below.
  FMetricsServer.reset();
  FHTTPServerModule.reset();
  // the sessions go before the controller, each with its OnCloseSession (and counted down); work
  // posted to them is done or dropped first
  Env.Live().Attach(nullptr);
  FSessions.reset();
  if (FSetRecorder) {
    Env.SetRecorder(nullptr);
    FSetRecorder = false;
  }
  if (FOwnsController) {
    // Only a controller made by Construct through CreateController is deleted.
    delete FController;
    FOwnsController = false;
  }
  FController = nullptr;
  // The environment goes after the controller it created.
  FOwnEnvironment.reset();
  // Queued work captures this, so it is dropped rather than run later.
  FNotifications.Clear();
}

void TKXStandAloneServer::InitializeServer(const TKXHostOptions& AOptions) {
  TKXServerControllerBase* C = FController;
  FSessions = std::make_unique<TKXSessions>();
  Environment().Live().Attach(FSessions.get());
  // Raised on the thread that creates or destroys the session; the count is atomic.
  TKXMetrics& Metrics = Environment().Metrics();
  // Metrics refers into the environment, which stays alive until Shutdown has reset FSessions.
  FSessions->OnCreateSession = [this, &Metrics](TKXApplication*) {
    ++FActiveSessions;
    Metrics.SessionStarted();
    if (OnNewSession) OnNewSession(this);
    PostSessionCount();
  };
  FSessions->OnDestroySession = [this, &Metrics](TKXApplication*) {
    --FActiveSessions;
    Metrics.SessionEnded();
    if (OnCloseSession) OnCloseSession(this);
    PostSessionCount();
  };
  if (AOptions.Port >= 0) C->SetPort(AOptions.Port);
  if (AOptions.SSLPort >= 0) C->SSLOptions().Port = AOptions.SSLPort;
  // Compression -1 leaves both settings alone, 0 turns it off and keeps the level, and 6 sets
  // level 6 and turns it on.
  if (AOptions.Compression > 0) C->Compression().SetLevel(AOptions.Compression);
  if (AOptions.Compression >= 0) C->Compression().SetEnabled(AOptions.Compression > 0);
  if (AOptions.NodeTag) C->SetNodeTag(*AOptions.NodeTag);
  if (AOptions.TrustedProxies) C->SetTrustedProxies(*AOptions.TrustedProxies);
  if (AOptions.SessionTimeout) C->SetSessionTimeout(*AOptions.SessionTimeout);
  if (AOptions.SessionStore) C->SetSessionStore(*AOptions.SessionStore);
  // Persistence is set up only when the controller's store setting, from the options or its own,
  // is not empty.
  if (!C->SessionStore().empty()) FSessions->SetPersistence(TKXSessionPersistence::ForController(*C, MakeSessionStore(*C)));
  Metrics.SetNodeTag(C->NodeTag());
  FHTTPServerModule = std::make_unique<TKXHTTPServerModule>(*C, *FSessions, AOptions.Limits, AOptions.Reuse);
  if (AOptions.MetricsPort >= 0)
    FMetricsServer = std::make_unique<TKXMetricsServer>(Metrics, AOptions.MetricsAddress, AOptions.MetricsPort);

  Log("");
  Log(std::string("Pellora Version: ") + kKXVersion);
  Log("Pellora Build Date: " + BuildDate());
  // Port 0 means the controller's port was left to the system.
  if (C->Port() == 0)
    Log("Warning: Port has been assigned by system.");
  else
    Log("HTTP Port: " + IntToStr(C->Port()));
  if (C->SSLOptions().Port >= 1) Log("HTTPS Port: " + IntToStr(C->SSLOptions().Port));
  if (FMetricsServer)
    Log("Metrics: http://" + FMetricsServer->Address() + ":" + IntToStr(FMetricsServer->Port()) + "/metrics");
  if (!C->NodeTag().empty()) Log("Node tag: " + C->NodeTag());
  if (!C->TrustedProxies().empty()) Log("Trusted proxies: " + C->TrustedProxies());
  if (FSessions->Persistence()) Log("Session store: " + SessionStoreFolder(*C));
  Log("");
  Log("---------------------");
  Log("");
  C->MakeGUIActive();
  RunSwitches(AOptions.Switches);
}

void TKXStandAloneServer::PostSessionCount() {
  // One queued notification carries every change made until it runs: it reads the count then,
  // so a burst of sessions starting and ending neither floods the queue nor loses a change.
  if (FCountPosted.exchange(true)) return;
  const bool Posted = FNotifications.Post([this] {
    FCountPosted = false;   // first: a change from now on posts again
    if (OnSessionCountChanged) OnSessionCountChanged(this, FActiveSessions.load());
  });
  // When the post is refused, the flag is cleared so a later change can try again.
  if (!Posted) FCountPosted = false;
}

void TKXStandAloneServer::RunSwitches(const std::vector<std::string>& ASwitches) {
  auto Has = [&](const char* AName) {
    for (const std::string& S : ASwitches)
      if (S.size() > 1 && (S[0] == '-' || S[0] == '/') && SameText(std::string_view(S).substr(1), AName)) return true;
    return false;
  };
  if (Has("LaunchBrowser")) Launch(wbDefault, StartURL());
  if (Has("LaunchBrowserSSL")) Launch(wbDefault, StartURL(false, true));
  if (Has("LaunchBrowser32SSL")) Launch(wbDefault, StartURL(true, true));
  if (Has("LaunchBrowser32")) Launch(wbDefault, StartURL(true));
  if (Has("LaunchBrowserWML")) Launch(wbDefault, StartURL() + "WML");
  if (Has("LaunchBrowserXHTMLMP")) Launch(wbDefault, StartURL() + "XHTMLMP");
  if (Has("Minimize")) {
    FMinimizeRequested = true;
    if (OnMinimize) OnMinimize();
  }
}

std::string TKXStandAloneServer::StartURL(bool AAsPDATest, bool AAsSSL, const std::string& AAsWAP) {
  TKXServerControllerBase* C = FController;
  if (!C) return {};
  const bool SSL = FSSL || AAsSSL;
  std::string R = SSL ? "https" : "http";
  const std::string& Bound = C->BoundIP();
  // BoundIP may list addresses separated by commas: "A, B" gives "A", and an empty one falls back
  // to the loopback address.
  const std::string Host = Trim(Bound.substr(0, Bound.find(',')));
  R += "://" + (Host.empty() ? std::string("127.0.0.1") : Host);
  // Default ports are left out: an SSL port of 8443 adds ":8443", while 443 adds nothing.
  if (SSL && C->SSLOptions().Port != 443) R += ":" + IntToStr(C->SSLOptions().Port);
  if (!SSL && C->Port() != 80) R += ":" + IntToStr(C->Port());
  R += "/";
  // The first flavour that applies wins; AAsWAP is used only when no flavour flag is set and
  // AAsPDATest is false.
  if (FHTML32 || AAsPDATest)
    R += "32/";
  else if (FWML)
    R += "WML/";
  else if (FXHTMLMP)
    R += "XHTMLMP/";
  else if (!AAsWAP.empty())
    R += AAsWAP + "/";
  R += C->StartCmd();
  if (!FParams.empty()) R += "?" + FParams;
  return R;
}

void TKXStandAloneServer::CopyStartURLToClipboard() {
  if (OnCopyToClipboard) OnCopyToClipboard(StartURL());
}

void TKXStandAloneServer::ClearSessions() {
  if (FSessions) FSessions->Clear();
  // The byte total starts over along with the sessions.
  FTotalBytes = 0;
}

void TKXStandAloneServer::Log(const std::string& AMsg, bool ADetailedOnly) {
  if (ADetailedOnly && !FDebugLog) return;
  if (OnDebugLog) OnDebugLog(this, AMsg);
}

void TKXStandAloneServer::FlushPendingBytes() {
  // exchange takes the sum and zeroes it in one step, so bytes added meanwhile go into the next
  // flush; a zero sum reports nothing.
  if (const int64_t Bytes = FPendingBytes.exchange(0)) LogBytes(Bytes);
}

void TKXStandAloneServer::LogBytes(int64_t ABytes) {
  // Clamped to 0..INT32_MAX, because the console callbacks take int32_t.
  const int32_t Bytes = ABytes > INT32_MAX ? INT32_MAX : ABytes < 0 ? 0 : static_cast<int32_t>(ABytes);
  if (FDebugLog && OnDebugLogBytes) OnDebugLogBytes(this, Bytes);
  // When the sum would pass INT32_MAX, the total restarts at this batch: a total of INT32_MAX - 10
  // plus 20 bytes becomes 20.
  FTotalBytes = FTotalBytes > INT32_MAX - Bytes ? Bytes : FTotalBytes + Bytes;
  if (OnUpdateTotalBytes) OnUpdateTotalBytes(this, FTotalBytes);
}

void TKXStandAloneServer::Run() { Launch(FRunIn, StartURL()); }

void TKXStandAloneServer::Launch(TKXWebBrowser ABrowser, const std::string& AURL) {
  std::string Exe;
  bool Found = false;
  switch (ABrowser) {
    case wbDefault: Exe = FindOnPath("xdg-open"); Found = !Exe.empty(); break;
    // A browser's Test method also fills its cached executable path, which is what gets spawned.
    case wbIE: Found = TestForIE(); Exe = FIEExecutable; break;
    case wbNS6: Found = TestForNS6(); Exe = FNS6Executable; break;
    case wbMozilla: Found = TestForMozilla(); Exe = FMozillaExecutable; break;
    case wbOpera: Found = TestForOpera(); Exe = FOperaExecutable; break;
    case wbFirefox: Found = TestForFirefox(); Exe = FFirefoxExecutable; break;
  }
  if (!Found) {
    char Buf[64];
    // Every browser that is not found reports ENOENT through the same message.
    std::snprintf(Buf, sizeof Buf, kLaunchError, std::to_string(ENOENT).c_str());
    throw EKXException(Buf);
  }
  // Firefox receives the address after "-url", and every other browser receives it as its only
  // argument.
  if (ABrowser == wbFirefox)
    Spawn({Exe, "-url", AURL});
  else
    Spawn({Exe, AURL});
}

bool TKXStandAloneServer::FindBrowser(std::string& AExecutable, std::initializer_list<const char*> ANames) {
  // A cached path is re-checked in case the file has gone or lost its execute bit.
  if (!AExecutable.empty() && IsExecutable(AExecutable)) return true;
  for (const char* Name : ANames) {
    // Each name overwrites AExecutable, so it is left empty when none is found.
    AExecutable = FindOnPath(Name);
    if (!AExecutable.empty()) return true;
  }
  return false;
}

bool TKXStandAloneServer::TestForIE() { return FindBrowser(FIEExecutable, {"iexplore"}); }
bool TKXStandAloneServer::TestForOpera() { return FindBrowser(FOperaExecutable, {"opera"}); }
bool TKXStandAloneServer::TestForNS6() { return FindBrowser(FNS6Executable, {"netscape"}); }
bool TKXStandAloneServer::TestForMozilla() { return FindBrowser(FMozillaExecutable, {"seamonkey", "mozilla"}); }
bool TKXStandAloneServer::TestForFirefox() { return FindBrowser(FFirefoxExecutable, {"firefox", "firefox-esr"}); }
