#pragma once
// Log lines and byte counts travel from request threads to the console's thread. Each server
// environment has one; nothing is passed on until the host says a console shows them (SetActive),
// so a server without one pays only a flag test per line.
#include <atomic>
#include <functional>
#include <shared_mutex>
#include <string>

class TSyncLog {
public:
  using TLogSink = std::function<void(const std::string&)>;
  using TBytesSink = std::function<void(long long)>;
  TSyncLog() = default;
  TSyncLog(const TSyncLog&) = delete;
  TSyncLog& operator=(const TSyncLog&) = delete;

  void Log(const std::string& AMessage);
  void LogBytes(long long ACount);
  // Installed by the host; each sink must not block (it posts to the console's queue), and
  // request threads may call it at the same time.
  void SetSinks(TLogSink ALog, TBytesSink ABytes);
  void SetActive(bool AActive) { FActive.store(AActive, std::memory_order_release); }
  bool Active() const { return FActive.load(std::memory_order_acquire); }
  // Faults the developer must see (a handler's exception): passed to the error sink whether or
  // not the console shows the detailed log.
  void LogError(const std::string& AMessage);
  void SetErrorSink(TLogSink AError);

private:
  std::atomic<bool> FActive{false};
  // Guards the sinks: set at start-up, read per log line. Readers share it, so a request thread
  // that is descheduled while logging never holds up the others.
  mutable std::shared_mutex FLock;
  TLogSink FLog;
  TBytesSink FBytes;
  TLogSink FError;
};
