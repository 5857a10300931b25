#include "KXTerminalConsole.h"

#include <pthread.h>
#include <signal.h>

#include <ostream>
#include <thread>

#include "KXConsole.h"
#include "core/KXEnvironment.h"
#include "SkStrUtils.h"

namespace {

const char kHelp[] =
    "Usage: kexalo-demo [options] [-LaunchBrowser | -LaunchBrowserSSL | -LaunchBrowser32 | -LaunchBrowser32SSL |\n"
    "                   -LaunchBrowserWML | -LaunchBrowserXHTMLMP | -Minimize]\n"
    "  --headless              log to standard output even when a display is present\n"
    "  --port=N                listen on port N (0: a port chosen by the system)\n"
    "  --ssl-port=N            HTTPS on port N with cert.pem and key.pem beside the executable (0: none)\n"
    "  --compression=L         gzip/deflate answers at level L, 1-9 (0: off)\n"
    "  --read-timeout=MS       time allowed for a request's head and each body read (default 30000)\n"
    "  --write-timeout=MS      time a client may take to read each part of its answer, 0 for none (default 30000)\n"
    "  --max-header-size=B     request line plus headers, in bytes (default 65536)\n"
    "  --max-body-size=B       request body, in bytes (default 67108864)\n"
    "  --max-connections=N     simultaneous connections (default 1024)\n"
    "  --thread-pool=N         threads kept to serve the connections waiting in the readiness loop, 0 for a\n"
    "                          thread per connection instead (default: the controller's ThreadPoolSize)\n"
    "  --keep-alive[=0|1]      several requests per connection (default: off, or port.ini [HTTP] KeepAlive)\n"
    "  --keep-alive-timeout=MS idle time allowed between two requests of a kept connection (default 5000)\n"
    "  --keep-alive-requests=N requests one connection may carry, 0 for no cap (default 100)\n"
    "  --max-connections-per-address=N  simultaneous connections from one address, 0 for no cap (default 64)\n"
    "  --min-body-rate=B       bytes per second a request body must keep up after the read time-out, 0 for none (default 500)\n"
    "  --upload-quota=B        bytes of files the upload folder may hold, 0 for no cap (default 1073741824)\n"
    "  --app-folder=DIR        folder of port.ini, Files/, Templates/, settings and logs (default: the executable's)\n"
    "  --node-tag=XY           two letters or digits that start every session id (routing by a front proxy)\n"
    "  --trusted-proxies=LIST  proxies whose X-Forwarded-For and X-Forwarded-Proto are believed (default none)\n"
    "  --session-timeout=MIN   minutes a session may stay idle before it expires, 1-600 (default: the controller's)\n"
    "  --metrics-port=N        metrics in the Prometheus text format on port N (0: system-chosen; default off)\n"
    "  --metrics-address=A     address of the metrics listener (default 127.0.0.1)\n"
    "  --help                  this text\n";

// "--name=value" or "--name value"; true when AArgs[I] is that option (I then points at its value).
bool OptionValue(const std::vector<std::string>& AArgs, size_t& I, const std::string& AName, std::string& AValue,
                 bool& AMissing) {
  const std::string& A = AArgs[I];
  if (A == AName) {
    if (I + 1 >= AArgs.size()) {
      AMissing = true;
      return true;
    }
    AValue = AArgs[++I];
    return true;
  }
  if (StartsText(AName + "=", A) && A.compare(0, AName.size(), AName) == 0) {
    AValue = A.substr(AName.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

const char* KXCommandLineHelp() { return kHelp; }

TKXCommandLine KXParseCommandLine(const std::vector<std::string>& AArgs) {
  TKXCommandLine R;
  for (size_t I = 0; I < AArgs.size(); ++I) {
    const std::string& A = AArgs[I];
    if (A == "--headless") { R.Headless = true; continue; }
    if (A == "--help" || A == "-h") { R.Help = true; continue; }
    if (A == "--keep-alive") { R.Options.Reuse.KeepAlive = 1; continue; }
    std::string Value;
    bool Missing = false;
    int64_t N = 0;
    auto Number = [&](const char* AName, int64_t AMin, int64_t AMax) {
      if (Missing || !TryStrToInt64(Value, N) || N < AMin || N > AMax) {
        R.Error = std::string("Invalid value for ") + AName + ": \"" + Value + "\"";
        return false;
      }
      return true;
    };
    auto Text = [&](const char* AName) {
      if (Missing) R.Error = std::string("Invalid value for ") + AName + ": \"\"";
      return !Missing;
    };
    TKXServerLimits& L = R.Options.Limits;
    if (OptionValue(AArgs, I, "--port", Value, Missing)) {
      if (Number("--port", 0, 65535)) R.Options.Port = static_cast<int>(N);
    } else if (OptionValue(AArgs, I, "--ssl-port", Value, Missing)) {
      if (Number("--ssl-port", 0, 65535)) R.Options.SSLPort = static_cast<int>(N);
    } else if (OptionValue(AArgs, I, "--compression", Value, Missing)) {
      if (Number("--compression", 0, 9)) R.Options.Compression = static_cast<int>(N);
    } else if (OptionValue(AArgs, I, "--read-timeout", Value, Missing)) {
      if (Number("--read-timeout", 0, INT32_MAX)) L.ReadTimeOutMs = static_cast<int>(N);
    } else if (OptionValue(AArgs, I, "--write-timeout", Value, Missing)) {
      if (Number("--write-timeout", 0, INT32_MAX)) L.WriteTimeOutMs = static_cast<int>(N);
    } else if (OptionValue(AArgs, I, "--max-header-size", Value, Missing)) {
      if (Number("--max-header-size", 1, INT64_MAX)) L.MaxHeaderSize = N;
    } else if (OptionValue(AArgs, I, "--max-body-size", Value, Missing)) {
      if (Number("--max-body-size", 0, INT64_MAX)) L.MaxBodySize = N;
    } else if (OptionValue(AArgs, I, "--max-connections", Value, Missing)) {
      if (Number("--max-connections", 0, INT32_MAX)) L.MaxConnections = static_cast<int>(N);
    } else if (OptionValue(AArgs, I, "--thread-pool", Value, Missing)) {
      if (Number("--thread-pool", 0, 4096)) R.Options.Reuse.ThreadPool = static_cast<int>(N);
    } else if (OptionValue(AArgs, I, "--keep-alive-timeout", Value, Missing)) {
      if (Number("--keep-alive-timeout", 0, INT32_MAX)) R.Options.Reuse.KeepAliveTimeOutMs = static_cast<int>(N);
    } else if (OptionValue(AArgs, I, "--keep-alive-requests", Value, Missing)) {
      if (Number("--keep-alive-requests", 0, INT32_MAX)) R.Options.Reuse.MaxKeepAliveRequests = static_cast<int>(N);
    } else if (OptionValue(AArgs, I, "--keep-alive", Value, Missing)) {
      if (Number("--keep-alive", 0, 1)) R.Options.Reuse.KeepAlive = static_cast<int>(N);
    } else if (OptionValue(AArgs, I, "--max-connections-per-address", Value, Missing)) {
      if (Number("--max-connections-per-address", 0, INT32_MAX)) L.MaxConnectionsPerAddress = static_cast<int>(N);
    } else if (OptionValue(AArgs, I, "--min-body-rate", Value, Missing)) {
      if (Number("--min-body-rate", 0, INT32_MAX)) L.MinBodyRate = static_cast<int>(N);
    } else if (OptionValue(AArgs, I, "--upload-quota", Value, Missing)) {
      if (Number("--upload-quota", 0, INT64_MAX)) R.Options.UploadQuota = N;
    } else if (OptionValue(AArgs, I, "--metrics-port", Value, Missing)) {
      if (Number("--metrics-port", 0, 65535)) R.Options.MetricsPort = static_cast<int>(N);
    } else if (OptionValue(AArgs, I, "--metrics-address", Value, Missing)) {
      if (Text("--metrics-address")) R.Options.MetricsAddress = Value;
    } else if (OptionValue(AArgs, I, "--app-folder", Value, Missing)) {
      if (Text("--app-folder")) R.Options.AppFolder = Value;
    } else if (OptionValue(AArgs, I, "--node-tag", Value, Missing)) {
      if (Text("--node-tag")) R.Options.NodeTag = Value;
    } else if (OptionValue(AArgs, I, "--session-timeout", Value, Missing)) {
      if (Number("--session-timeout", 1, 600)) R.Options.SessionTimeout = static_cast<int>(N);
    } else if (OptionValue(AArgs, I, "--trusted-proxies", Value, Missing)) {
      if (Text("--trusted-proxies")) R.Options.TrustedProxies = Value;
    } else {
      R.Options.Switches.push_back(A);
    }
    if (!R.Error.empty()) break;
  }
  return R;
}

void KXBlockStopSignals() {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGINT);
  sigaddset(&Set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
}

void KXSetThreadStackSize(size_t ABytes) {
  pthread_attr_t Attr;
  if (pthread_attr_init(&Attr) != 0) return;
  if (pthread_attr_setstacksize(&Attr, ABytes) == 0) pthread_setattr_default_np(&Attr);
  pthread_attr_destroy(&Attr);
}

TKXTerminalConsole::TKXTerminalConsole(std::ostream& AOut) : FOut(AOut) {}

void TKXTerminalConsole::RequestStop() { FStop = true; }

int TKXTerminalConsole::Run(const TKXConsoleOptions& AOptions) {
  TKXConsoleOptions Options = AOptions;
  Options.SaveSettings = false;
  TKXConsole Console(Options);
  Console.OnLogLine = [this](const std::string& ALine) { FOut << ALine << std::endl; };

  // The signal thread only records the request; the console closes on this thread, after the
  // signal thread has been joined, so nothing else touches the console meanwhile.
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGINT);
  sigaddset(&Set, SIGTERM);
  std::atomic<bool> Quitting{false};
  std::thread Signals([&] {
    int Sig = 0;
    sigwait(&Set, &Sig);
    // Only the flag: the console may still be opening; the loop below looks every 100 ms.
    if (!Quitting) FStop = true;
  });
  auto EndSignalThread = [&] {
    Quitting = true;
    pthread_kill(Signals.native_handle(), SIGTERM);   // directed at that thread: ends its sigwait
    Signals.join();
  };

  try {
    Console.Open();
  } catch (const std::exception& E) {
    FOut << "Start-up failed: " << E.what() << std::endl;
    KXAppendToLogFile(AOptions.Host.AppFolder, "err", std::string("Start-up failed: ") + E.what());
    EndSignalThread();
    return 1;
  }
  FOut << "Start address: " << Console.Server()->StartURL() << std::endl;
  if (Console.BitsPerSec() > 0)
    FOut << "Speed simulation: " << TKXConsole::FormatBytes(Console.BitsPerSec()) << " bits per second" << std::endl;
  while (!FStop) Console.ProcessNotifications(std::chrono::milliseconds(100));
  EndSignalThread();
  FOut << "Stopping." << std::endl;
  Console.ProcessNotifications(std::chrono::milliseconds(0));
  Console.Close();
  FOut << "Stopped." << std::endl;
  return 0;
}
