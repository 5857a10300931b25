/*
 * Replays recorded steps when Find has them, matching first by the text's address and then by its
 * bytes under the shared lock. On a miss, Read reads the text with recording on while holding the
 * stream-loading lock, and stores the script only if the reader hands one back.
 */
#include "core/KXDescriptionCache.h"

#include <mutex>

TKXDescriptionCache::TScriptRef TKXDescriptionCache::Find(std::string_view AText) const {
  std::shared_lock Guard(FLock);
  const auto It = FEntries.find(AText.data());
  return It != FEntries.end() && It->second.Text == AText ? It->second.Script : nullptr;
}

void TKXDescriptionCache::Read(TKXDescriptionReader& AReader, std::string_view AText) {
  if (const TScriptRef Script = Find(AText)) return AReader.Replay(*Script);
  std::lock_guard<std::recursive_mutex> Loading(KXStreamLoadingLock());
  // another thread may have recorded it while this one waited for the lock
  if (const TScriptRef Script = Find(AText)) return AReader.Replay(*Script);
  AReader.StartRecording();
  AReader.Feed(AText);
  AReader.Finish();
  if (TScriptRef Script = AReader.TakeScript()) {
    std::unique_lock Guard(FLock);
    FEntries[AText.data()] = TEntry{std::string(AText), std::move(Script)};
  }
}
