#pragma once
// The executable as its own web server, and the composition root of one server: builds its
// environment (folders, quota, recorder), the server controller in it, the session registry and
// the HTTP server module; counts live sessions and bytes sent, builds the start address,
// launches browsers and forwards the environment's log lines to the console through the
// notification queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXHTTPServerModule.h"
#include "KXMetricsServer.h"
#include "KXNotificationQueue.h"

class IKXScriptRecorder;
class TKXServerControllerBase;
class TKXServerEnvironment;
class TKXSessions;
class TKXStandAloneServer;

enum TKXWebBrowser { wbDefault, wbIE, wbNS6, wbMozilla, wbOpera, wbFirefox };

using TOnDebugLog = std::function<void(TKXStandAloneServer* Sender, const std::string& AMessage)>;
using TOnDebugLogBytes = std::function<void(TKXStandAloneServer* Sender, int32_t ABytes)>;
using TOnUpdateTotalBytes = std::function<void(TKXStandAloneServer* Sender, int32_t ATotal)>;
using TKXNotifyEvent = std::function<void(TKXStandAloneServer* Sender)>;

// What the program entry decides before the server starts.
struct TKXHostOptions {
  int Port = -1;                        // -1: keep the controller's (and port.ini's) port
  int SSLPort = -1;                     // -1: keep the controller's SSLOptions.Port; 0: no HTTPS
  int Compression = -1;                 // -1: keep the controller's; 0: off; 1-9: on at that level
  TKXServerLimits Limits;
  TKXConnectionReuse Reuse;
  // Bytes of files a folder that uploads are saved in may hold (0: no cap); each upload is also
  // bounded by Limits.MaxBodySize.
  int64_t UploadQuota = 1024LL * 1024 * 1024;
  std::vector<std::string> Switches;    // the command line, for the launch switches
  // The folder of port.ini, Files/, Templates/, the settings and the log files instead of the
  // executable's (a packaged service keeps them under /var/lib); empty: the executable's.
  std::string AppFolder;
  // The console's script recorder, told of every restored value and submission; none: nothing
  // is recorded. It outlives the server.
  IKXScriptRecorder* Recorder = nullptr;
  // A controller made elsewhere (tests) that this server serves, in the controller's own
  // environment, instead of one it makes; it outlives the server.
  TKXServerControllerBase* Controller = nullptr;
  std::optional<std::string> NodeTag;          // none: keep the controller's NodeTag
  std::optional<std::string> TrustedProxies;   // none: keep the controller's TrustedProxies
  std::optional<int> SessionTimeout;           // minutes; none: keep the controller's SessionTimeout
  std::optional<std::string> SessionStore;     // folder; none: keep the controller's SessionStore
  int MetricsPort = -1;                        // -1: no metrics listener; 0: a port the system chooses
  std::string MetricsAddress = "127.0.0.1";    // scrapers from elsewhere need it set on purpose
};

class TKXStandAloneServer {
public:
  explicit TKXStandAloneServer(const TKXHostOptions& AOptions = {});
  TKXStandAloneServer(TOnUpdateTotalBytes AOnUpdateTotalBytes, TOnDebugLogBytes AOnDebugLogBytes,
                      TOnDebugLog AOnDebugLog, const TKXHostOptions& AOptions = {});
  // Stops in order: listeners and connections, then every session, then the controller.
  ~TKXStandAloneServer();
  TKXStandAloneServer(const TKXStandAloneServer&) = delete;
  TKXStandAloneServer& operator=(const TKXStandAloneServer&) = delete;

  void Run();
  std::string StartURL(bool AAsPDATest = false, bool AAsSSL = false, const std::string& AAsWAP = "");
  void CopyStartURLToClipboard();
  void ClearSessions();
  TKXSessions& Sessions() { return *FSessions; }
  void Log(const std::string& AMsg, bool ADetailedOnly = false);
  void LogBytes(int64_t ABytes);
  // Counts the bytes summed up since the last call (on the console's thread; it calls this
  // after each drain, so the sum is never older than the console's wait).
  void FlushPendingBytes();
  // Launches ABrowser on AURL ("Error %s while launching browser." when it cannot).
  void Launch(TKXWebBrowser ABrowser, const std::string& AURL);

  bool TestForIE();
  bool TestForOpera();
  bool TestForNS6();
  bool TestForMozilla();
  bool TestForFirefox();

  bool Initialized() const { return FInitialized; }
  int32_t ActiveSessions() const { return FActiveSessions.load(); }
  int32_t TotalBytes() const { return FTotalBytes; }
  void ResetTotalBytes() { FTotalBytes = 0; }
  // The -Minimize switch was given (acted on by the console once it is up).
  bool MinimizeRequested() const { return FMinimizeRequested; }
  // Worker threads post here; the console drains it on its own thread.
  TKXNotificationQueue& Notifications() { return FNotifications; }
  TKXHTTPServerModule* HTTPServerModule() { return FHTTPServerModule.get(); }
  // The controller served and its environment (none once the server is shut down).
  TKXServerControllerBase* Controller() { return FController; }
  TKXServerEnvironment& Environment();
  // The metrics listener, or none when it was not asked for.
  TKXMetricsServer* MetricsServer() { return FMetricsServer.get(); }

  bool DebugLog() const { return FDebugLog.load(); }
  void SetDebugLog(bool V) { FDebugLog = V; }
  bool HTML32() const { return FHTML32; }
  void SetHTML32(bool V) { FHTML32 = V; }
  bool WML() const { return FWML; }
  void SetWML(bool V) { FWML = V; }
  bool XHTMLMP() const { return FXHTMLMP; }
  void SetXHTMLMP(bool V) { FXHTMLMP = V; }
  const std::string& Params() const { return FParams; }
  void SetParams(const std::string& V) { FParams = V; }
  TKXWebBrowser RunIn() const { return FRunIn; }
  void SetRunIn(TKXWebBrowser V) { FRunIn = V; }
  bool RunSSL() const { return FSSL; }
  void SetRunSSL(bool V) { FSSL = V; }

  TOnDebugLog OnDebugLog;
  TOnDebugLogBytes OnDebugLogBytes;
  TOnUpdateTotalBytes OnUpdateTotalBytes;
  // Raised on the thread that creates or destroys the session: set them before requests run.
  TKXNotifyEvent OnCloseSession;
  TKXNotifyEvent OnNewSession;
  // The live-session count after each change, run on the console's thread (through the queue).
  std::function<void(TKXStandAloneServer* Sender, int32_t ACount)> OnSessionCountChanged;
  // Front-end services: where the start address is copied to, and the minimise request.
  std::function<void(const std::string&)> OnCopyToClipboard;
  std::function<void()> OnMinimize;

private:
  void Construct(const TKXHostOptions& AOptions);
  void Shutdown();
  void InitializeServer(const TKXHostOptions& AOptions);
  void RunSwitches(const std::vector<std::string>& ASwitches);
  void PostSessionCount();
  bool FindBrowser(std::string& AExecutable, std::initializer_list<const char*> ANames);

  std::atomic<int32_t> FActiveSessions{0};
  int32_t FTotalBytes = 0;
  std::atomic<bool> FDebugLog{false};   // read by request threads to skip unwanted lines
  std::atomic<int64_t> FPendingBytes{0};   // byte counts summed up while the debug log is off
  std::atomic<int64_t> FBytesPostedAt{0};   // steady-clock milliseconds of the last post of that sum
  std::atomic<bool> FCountPosted{false};    // a session-count notification is queued and not yet run
  bool FMinimizeRequested = false;
  bool FHTML32 = false;
  bool FWML = false;
  bool FXHTMLMP = false;
  std::string FIEExecutable, FMozillaExecutable, FFirefoxExecutable, FNS6Executable, FOperaExecutable;
  bool FInitialized = false;
  std::string FParams;
  bool FSSL = false;
  TKXWebBrowser FRunIn = wbDefault;

  std::unique_ptr<TKXServerEnvironment> FOwnEnvironment;   // none when the controller came with one
  TKXServerControllerBase* FController = nullptr;
  bool FOwnsController = false;
  bool FOwnsLogHooks = false;
  bool FSetRecorder = false;
  std::unique_ptr<TKXSessions> FSessions;
  std::unique_ptr<TKXHTTPServerModule> FHTTPServerModule;
  std::unique_ptr<TKXMetricsServer> FMetricsServer;
  TKXNotificationQueue FNotifications;
};
