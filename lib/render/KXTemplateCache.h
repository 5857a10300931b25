#pragma once
// Template files as UTF-8 text, read from disk once and kept while their modification time and
// size stay the same, so a designer's edit shows on the next request without a restart.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "render/KXCopyParser.h"

// A template's text and its outline under each tag syntax, read on first use and kept (and
// dropped) with the text.
class TKXTemplateText {
public:
  explicit TKXTemplateText(std::string AText) : FText(std::move(AText)) {}
  const std::string& Text() const { return FText; }
  const TKXTemplateOutline& Outline(bool ABraceTags) const;

private:
  std::string FText;
  mutable std::once_flag FRead[2];
  mutable std::optional<TKXTemplateOutline> FOutline[2];
};

class TKXTemplateCache {
public:
  static constexpr size_t kMaxFileBytes = 16u << 20;   // a page template is markup, never megabytes
  static constexpr size_t kMaxEntries = 256;
  static constexpr size_t kMaxBytes = 64u << 20;

  // The text of AFolder + AName; none when there is no such file. Fails with EKXException when
  // the file cannot be read, is larger than kMaxFileBytes, or resolves (through links or "..")
  // to a place outside AFolder.
  std::shared_ptr<const TKXTemplateText> Read(const std::string& AFolder, const std::string& AName);
  // Files read from disk since the start (hits are not counted).
  uint64_t DiskReads() const;
  void Clear();

private:
  struct TEntry {
    std::shared_ptr<const TKXTemplateText> Text;
    int64_t ModTime = 0;
    uintmax_t Size = 0;
    uint64_t LastUse = 0;
  };
  void Store(const std::string& APath, TEntry AEntry);

  mutable std::mutex FLock;   // guards the fields below; never held while a file is read
  std::unordered_map<std::string, TEntry> FEntries;
  size_t FBytes = 0;
  uint64_t FUses = 0;
  uint64_t FDiskReads = 0;
};

// The process-wide cache every template processor reads through.
TKXTemplateCache& KXTemplateCache();

// Template bytes as UTF-8: a byte-order mark selects UTF-8, UTF-16LE or UTF-16BE (and is
// dropped); without one the bytes are taken as UTF-8 already.
std::string KXTemplateTextToUTF8(std::string_view ABytes);
// True when AFolder + AName names an existing regular file (links followed).
bool KXTemplateFileExists(const std::string& AFolder, const std::string& AName);
