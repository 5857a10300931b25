#include "core/KXLog.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace {

struct TSyncLogSinks {
  std::atomic<bool> Active{false};
  // Guards the sinks: set at start-up, read per log line. Readers share it, so a request thread
  // that is descheduled while logging never holds up the others.
  std::shared_mutex Lock;
  TSyncLog::TLogSink Log;
  TSyncLog::TBytesSink Bytes;
  TSyncLog::TLogSink Error;
};

TSyncLogSinks& Sinks() {
  static TSyncLogSinks S;
  return S;
}

}  // namespace

void TSyncLog::SetSinks(TLogSink ALog, TBytesSink ABytes) {
  std::unique_lock Guard(Sinks().Lock);
  Sinks().Log = std::move(ALog);
  Sinks().Bytes = std::move(ABytes);
}

void TSyncLog::SetActive(bool AActive) { Sinks().Active.store(AActive, std::memory_order_release); }

void TSyncLog::Log(const std::string& AMessage) {
  if (!Sinks().Active.load(std::memory_order_acquire)) return;
  std::shared_lock Guard(Sinks().Lock);
  if (Sinks().Log) Sinks().Log(AMessage);
}

void TSyncLog::LogBytes(long long ACount) {
  if (!Sinks().Active.load(std::memory_order_acquire)) return;
  std::shared_lock Guard(Sinks().Lock);
  if (Sinks().Bytes) Sinks().Bytes(ACount);
}

void TSyncLog::SetErrorSink(TLogSink AError) {
  std::unique_lock Guard(Sinks().Lock);
  Sinks().Error = std::move(AError);
}

void TSyncLog::LogError(const std::string& AMessage) {
  std::shared_lock Guard(Sinks().Lock);
  if (Sinks().Error) Sinks().Error(AMessage);
}
