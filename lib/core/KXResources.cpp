#include "core/KXResources.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "SkStrUtils.h"

namespace {

struct TResourceTable {
  // Guards Entries and Owned: writers run at start-up; look-ups, one per class of every component
  // created from a description, share it and copy nothing.
  std::shared_mutex Lock;
  std::map<std::string, std::string_view, TSkLessText> Entries;
  std::deque<std::string> Owned;   // bytes of run-time additions
  std::atomic<uint64_t> Generation{0};
};

// A function-local static so registration from other translation units' initialisers is safe.
TResourceTable& Table() {
  static TResourceTable T;
  return T;
}

}  // namespace

void KXRegisterResources(const TKXResourceEntry* AEntries, unsigned long ACount) {
  TResourceTable& T = Table();
  std::unique_lock Guard(T.Lock);
  for (unsigned long I = 0; I < ACount; ++I)
    T.Entries[AEntries[I].Name] = std::string_view(reinterpret_cast<const char*>(AEntries[I].Data), AEntries[I].Size);
  ++T.Generation;
}

void KXRegisterResource(std::string_view AName, std::string_view ABytes) {
  TResourceTable& T = Table();
  std::unique_lock Guard(T.Lock);
  T.Owned.emplace_back(ABytes);
  T.Entries[std::string(AName)] = T.Owned.back();
  ++T.Generation;
}

uint64_t KXResourceGeneration() { return Table().Generation.load(); }

std::optional<std::string_view> KXFindResource(std::string_view AName) {
  TResourceTable& T = Table();
  std::shared_lock Guard(T.Lock);
  auto It = T.Entries.find(AName);
  if (It == T.Entries.end()) return std::nullopt;
  return It->second;
}
