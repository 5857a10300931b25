/*
 * Reads the host's command line and runs the console without a window. KXParseCommandLine looks up
 * each argument in the kOptions table. It takes the option's value from "=value", from the
 * option's bare value or from the next argument, validates it in ApplyOption and lets the option's
 * Apply write it into a TKXCommandLine. The first error ends parsing. TKXTerminalConsole::Run
 * starts a thread that waits for SIGINT or SIGTERM and only sets FStop. The calling thread drains
 * console notifications until FStop is set, then joins that thread and closes the console, with a
 * watchdog that ends the process if closing outlasts StopGraceMs. Both signals must already be
 * blocked by KXBlockStopSignals before any thread starts.
 */
#include "KXTerminalConsole.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <ostream>
#include <string_view>
#include <thread>

#include "KXConsole.h"
#include "core/KXEnvironment.h"
#include "SkStrUtils.h"

namespace {

// The ranges and defaults in this text are written out by hand and must be kept in step with
// kOptions. For example, --compression allows 0 to 9 in the table, matching "1-9 (0: off)" here.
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
    "  --session-store=DIR     keep sessions in DIR so that they survive a restart (default: off, or port.ini\n"
    "                          [SESSION] Store)\n"
    "  --metrics-port=N        metrics in the Prometheus text format on port N (0: system-chosen; default off)\n"
    "  --metrics-address=A     address of the metrics listener (default 127.0.0.1)\n"
    "  --help                  this text\n";

// What an option takes: nothing, a whole number within [Min, Max], or any text.
enum class TValueKind { None, Number, Text };

// One row of the option table. Min, Max and Bare matter only for options that take a value.
struct TOption {
  const char* Name;
  TValueKind Kind;
  // Inclusive bounds, read only for Number options. For example, --session-timeout has [1, 600],
  // so "--session-timeout=0" is rejected.
  int64_t Min, Max;
  // The value the option stands for when given without one; none: the next argument is its value.
  const char* Bare;
  // Called only once the value has passed ApplyOption's check. It gets the raw text (empty for
  // None) and the parsed number (0 unless the kind is Number).
  void (*Apply)(TKXCommandLine& ALine, const std::string& AText, int64_t ANumber);
};

using TLine = TKXCommandLine;
using TText = const std::string&;

// Every option there is. Arguments not named here that start with "--" are typing mistakes; the
// others are launch switches, which the console reads.
const TOption kOptions[] = {
    {"--help", TValueKind::None, 0, 0, nullptr, [](TLine& C, TText, int64_t) { C.Help = true; }},
    {"-h", TValueKind::None, 0, 0, nullptr, [](TLine& C, TText, int64_t) { C.Help = true; }},
    {"--headless", TValueKind::None, 0, 0, nullptr, [](TLine& C, TText, int64_t) { C.Headless = true; }},
    {"--port", TValueKind::Number, 0, 65535, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.Port = static_cast<int>(N); }},
    {"--ssl-port", TValueKind::Number, 0, 65535, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.SSLPort = static_cast<int>(N); }},
    {"--compression", TValueKind::Number, 0, 9, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.Compression = static_cast<int>(N); }},
    {"--read-timeout", TValueKind::Number, 0, INT32_MAX, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.Limits.ReadTimeOutMs = static_cast<int>(N); }},
    {"--write-timeout", TValueKind::Number, 0, INT32_MAX, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.Limits.WriteTimeOutMs = static_cast<int>(N); }},
    {"--max-header-size", TValueKind::Number, 1, INT64_MAX, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.Limits.MaxHeaderSize = N; }},
    {"--max-body-size", TValueKind::Number, 0, INT64_MAX, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.Limits.MaxBodySize = N; }},
    {"--max-connections", TValueKind::Number, 0, INT32_MAX, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.Limits.MaxConnections = static_cast<int>(N); }},
    {"--thread-pool", TValueKind::Number, 0, 4096, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.Reuse.ThreadPool = static_cast<int>(N); }},
    {"--keep-alive", TValueKind::Number, 0, 1, "1",
     [](TLine& C, TText, int64_t N) { C.Options.Reuse.KeepAlive = static_cast<int>(N); }},
    {"--keep-alive-timeout", TValueKind::Number, 0, INT32_MAX, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.Reuse.KeepAliveTimeOutMs = static_cast<int>(N); }},
    {"--keep-alive-requests", TValueKind::Number, 0, INT32_MAX, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.Reuse.MaxKeepAliveRequests = static_cast<int>(N); }},
    {"--max-connections-per-address", TValueKind::Number, 0, INT32_MAX, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.Limits.MaxConnectionsPerAddress = static_cast<int>(N); }},
    {"--min-body-rate", TValueKind::Number, 0, INT32_MAX, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.Limits.MinBodyRate = static_cast<int>(N); }},
    {"--upload-quota", TValueKind::Number, 0, INT64_MAX, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.UploadQuota = N; }},
    {"--app-folder", TValueKind::Text, 0, 0, nullptr, [](TLine& C, TText V, int64_t) { C.Options.AppFolder = V; }},
    {"--node-tag", TValueKind::Text, 0, 0, nullptr, [](TLine& C, TText V, int64_t) { C.Options.NodeTag = V; }},
    {"--trusted-proxies", TValueKind::Text, 0, 0, nullptr,
     [](TLine& C, TText V, int64_t) { C.Options.TrustedProxies = V; }},
    {"--session-timeout", TValueKind::Number, 1, 600, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.SessionTimeout = static_cast<int>(N); }},
    {"--session-store", TValueKind::Text, 0, 0, nullptr, [](TLine& C, TText V, int64_t) { C.Options.SessionStore = V; }},
    {"--metrics-port", TValueKind::Number, 0, 65535, nullptr,
     [](TLine& C, TText, int64_t N) { C.Options.MetricsPort = static_cast<int>(N); }},
    {"--metrics-address", TValueKind::Text, 0, 0, nullptr,
     [](TLine& C, TText V, int64_t) { C.Options.MetricsAddress = V; }},
};

// Exact, case-sensitive match against the table in order. "--Port" or "--por" finds nothing and is
// reported as an unknown option.
const TOption* FindOption(std::string_view AName) {
  for (const TOption& O : kOptions)
    if (AName == O.Name) return &O;
  return nullptr;
}

// Applies AOption with AValue (none: given without one); answers the error, empty when it took.
std::string ApplyOption(const TOption& AOption, const std::optional<std::string>& AValue, TKXCommandLine& ALine) {
  // Stays 0 for None and Text options, which ignore it.
  int64_t N = 0;
  // None must come without a value, so "--help=1" is invalid. Number needs text that TryStrToInt64
  // accepts and that lies within [Min, Max], so "--compression=12" fails on Max 9. Text accepts
  // any value, even an empty one, but needs to have one.
  const bool Valid = AOption.Kind == TValueKind::None     ? !AValue
                     : AOption.Kind == TValueKind::Number ? AValue && TryStrToInt64(*AValue, N) && N >= AOption.Min &&
                                                                N <= AOption.Max
                                                          : AValue.has_value();
  // A missing value shows as empty quotes. For example, "--port" given last yields: Invalid value
  // for --port: "".
  if (!Valid) return std::string("Invalid value for ") + AOption.Name + ": \"" + AValue.value_or("") + "\"";
  AOption.Apply(ALine, AValue.value_or(""), N);
  return {};
}

}  // namespace

// Returns static text that stays valid for the life of the program.
const char* KXCommandLineHelp() { return kHelp; }

// An option comes as "--name=value", "--name value" or, when it takes no value or has a bare one,
// "--name".
TKXCommandLine KXParseCommandLine(const std::vector<std::string>& AArgs) {
  TKXCommandLine R;
  // The loop ends at the first error, so arguments after it are neither applied nor kept as
  // switches.
  for (size_t I = 0; I < AArgs.size() && R.Error.empty(); ++I) {
    const std::string& A = AArgs[I];
    // Only "--" arguments are split at '='. "-h" and launch switches are looked up whole.
    const bool Long = A.starts_with("--");
    const size_t Equals = Long ? A.find('=') : std::string::npos;
    // With no '=', substr takes the whole argument. For "--port=8080", Equals is 6, so the name
    // looked up is "--port" and the value is "8080".
    const TOption* Option = FindOption(std::string_view(A).substr(0, Equals));
    // A single-dash argument that is not in the table, such as "-LaunchBrowser", is kept in order
    // as a switch for the console. An unknown "--" argument is an error.
    if (!Option) {
      if (Long)
        R.Error = "Unknown option: " + A;
      else
        R.Options.Switches.push_back(A);
      continue;
    }
    std::optional<std::string> Value;
    // An explicit "=value" wins. Otherwise the bare value wins over the next argument:
    // "--keep-alive 0" sets KeepAlive to 1 and then keeps "0" as a launch switch.
    if (Equals != std::string::npos)
      Value = A.substr(Equals + 1);
    else if (Option->Kind != TValueKind::None && Option->Bare)
      Value = Option->Bare;
    else if (Option->Kind != TValueKind::None && I + 1 < AArgs.size())
      Value = AArgs[++I];
    // Overwritten on each option, so it is empty as long as every option so far was accepted.
    R.Error = ApplyOption(*Option, Value, R);
  }
  return R;
}

// Threads started later inherit this signal mask. It must therefore run before any thread exists,
// or an unblocked thread could receive the signal and its default action would end the process
// without an orderly close.
void KXBlockStopSignals() {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGINT);
  sigaddset(&Set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
}

// Only threads started after the call get the new size. The stack size of threads already running
// stays as it was.
void KXSetThreadStackSize(size_t ABytes) {
  pthread_attr_t Attr;
  // If the attribute object cannot be set up, the default stays unchanged and nothing is reported.
  if (pthread_attr_init(&Attr) != 0) return;
  // A size the library rejects leaves the process default as it was. pthread_setattr_default_np is
  // a GNU extension.
  if (pthread_attr_setstacksize(&Attr, ABytes) == 0) pthread_setattr_default_np(&Attr);
  pthread_attr_destroy(&Attr);
}

// Holds a reference, so AOut must outlive every Run.
TKXTerminalConsole::TKXTerminalConsole(std::ostream& AOut) : FOut(AOut) {}

void TKXTerminalConsole::RequestStop() { FStop = true; }

int TKXTerminalConsole::Run(const TKXConsoleOptions& AOptions) {
  // A copy, so SaveSettings can be forced off without changing the caller's options.
  TKXConsoleOptions Options = AOptions;
  Options.SaveSettings = false;
  TKXConsole Console(Options);
  // std::endl flushes each line, so output piped to a file or another process appears as soon as
  // it is logged.
  Console.OnLogLine = [this](const std::string& ALine) { FOut << ALine << std::endl; };

  // The signal thread only records the request; the console closes on this thread, after the
  // signal thread has been joined, so nothing else touches the console meanwhile.
  sigset_t Set;
  // The same set as KXBlockStopSignals. sigwait only takes signals that are blocked in every
  // thread.
  sigemptyset(&Set);
  sigaddset(&Set, SIGINT);
  sigaddset(&Set, SIGTERM);
  // Tells the signal thread that its wake-up is Run's own SIGTERM from EndSignalThread, not a stop
  // request.
  std::atomic<bool> Quitting{false};
  std::thread Signals([&] {
    int Sig = 0;
    sigwait(&Set, &Sig);
    // Only the flag: the console may still be opening; the loop below looks every 100 ms.
    if (!Quitting) FStop = true;
  });
  // Must run on every path out of Run before Signals goes out of scope, because destroying a
  // joinable std::thread calls std::terminate.
  auto EndSignalThread = [&] {
    Quitting = true;
    pthread_kill(Signals.native_handle(), SIGTERM);   // directed at that thread: ends its sigwait
    Signals.join();
  };

  try {
    // If Open throws, the failure is printed and logged, the signal thread is ended and Run
    // returns 1 without entering the loop.
    Console.Open();
  } catch (const std::exception& E) {
    FOut << "Start-up failed: " << E.what() << std::endl;
    // Logged to the app folder of the caller's options, which the copy shares.
    KXAppendToLogFile(AOptions.Host.AppFolder, "err", std::string("Start-up failed: ") + E.what());
    EndSignalThread();
    return 1;
  }
  FOut << "Start address: " << Console.Server()->StartURL() << std::endl;
  // The speed line is printed only when a speed simulation is on, that is, when BitsPerSec is
  // positive.
  if (Console.BitsPerSec() > 0)
    FOut << "Speed simulation: " << TKXConsole::FormatBytes(Console.BitsPerSec()) << " bits per second" << std::endl;
  while (!FStop) Console.ProcessNotifications(std::chrono::milliseconds(100));
  // After the join no thread waits for the signals any more. A second Ctrl+C during closing stays
  // pending, and only the grace time below can cut the close short.
  EndSignalThread();
  FOut << "Stopping." << std::endl;
  // Closing waits for every connection's thread, and a handler that runs on holds its thread:
  // past the grace the process ends without it, as the stop asked.
  std::mutex Lock;
  // Done is only read and written under Lock, so the watchdog's wait cannot miss it.
  std::condition_variable Closed;
  bool Done = false;
  std::thread Watchdog([&] {
    std::unique_lock Guard(Lock);
    // A grace of 0 or less returns at once, so Close then waits as long as it takes. Otherwise the
    // wait ends early when Done becomes true. For example, with StopGraceMs 5000 and a close that
    // takes 7 seconds, the message is written after 5000 ms.
    if (Options.StopGraceMs <= 0 || Closed.wait_for(Guard, std::chrono::milliseconds(Options.StopGraceMs), [&] { return Done; }))
      return;
    const std::string Line = "Stopped without waiting for requests still running after " +
                             std::to_string(Options.StopGraceMs) + " ms.";
    FOut << Line << std::endl;
    KXAppendToLogFile(AOptions.Host.AppFolder, "err", Line);
    // Ends the process at once with exit code 0, without destructors or atexit handlers. The line
    // above is already flushed by std::endl.
    std::_Exit(0);
  });
  // A zero-wait drain handles what is still queued, so the last log lines are written before
  // Close.
  Console.ProcessNotifications(std::chrono::milliseconds(0));
  Console.Close();
  {
    // Setting Done under the lock before notifying means the watchdog either sees it in its
    // predicate or is woken by notify_one.
    std::lock_guard Guard(Lock);
    Done = true;
  }
  Closed.notify_one();
  Watchdog.join();
  FOut << "Stopped." << std::endl;
  return 0;
}
