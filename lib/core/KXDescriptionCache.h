#pragma once
// Stored descriptions as read once, by their text: every later component of the class replays the
// steps recorded the first time instead of lexing and parsing the same text again.
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/KXDescriptionReader.h"

class TKXDescriptionCache {
public:
  // Applies AText to AReader's root: a replay when this text was read before, else a read that is
  // recorded for next time (a text that failed, or left references to resolve, is not kept). Only
  // that first read holds the process-wide stream-loading lock: replays of the same recorded steps
  // run side by side, so sessions creating forms at once do not queue behind one another.
  void Read(TKXDescriptionReader& AReader, std::string_view AText);

private:
  using TScriptRef = std::shared_ptr<const TKXDescriptionReader::TScript>;
  struct TEntry {
    std::string Text;
    TScriptRef Script;
  };
  TScriptRef Find(std::string_view AText) const;

  mutable std::shared_mutex FLock;          // guards FEntries
  std::map<const char*, TEntry> FEntries;   // by the address of the embedded text, checked by its bytes
};
