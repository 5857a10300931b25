/*
 * Sinks are replaced under the exclusive lock and called under the shared one; Log and LogBytes
 * drop output while inactive, LogError never checks the flag.
 */
#include "core/KXLog.h"

#include <mutex>

void TSyncLog::SetSinks(TLogSink ALog, TBytesSink ABytes) {
  std::unique_lock Guard(FLock);
  FLog = std::move(ALog);
  FBytes = std::move(ABytes);
}

void TSyncLog::Log(const std::string& AMessage) {
  // Tested before locking, so an inactive log takes no lock.
  if (!Active()) return;
  std::shared_lock Guard(FLock);
  if (FLog) FLog(AMessage);
}

void TSyncLog::LogBytes(long long ACount) {
  if (!Active()) return;
  std::shared_lock Guard(FLock);
  if (FBytes) FBytes(ACount);
}

void TSyncLog::SetErrorSink(TLogSink AError) {
  std::unique_lock Guard(FLock);
  FError = std::move(AError);
}

void TSyncLog::LogError(const std::string& AMessage) {
  std::shared_lock Guard(FLock);
  if (FError) FError(AMessage);
}
