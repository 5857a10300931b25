/*
 * Reads template files into one process-wide cache keyed by the joined folder and name, turning a
 * byte-order mark into UTF-8. Read checks the file's state first and returns the kept text while
 * its modification time and size are unchanged. Otherwise it checks the size limit and that the
 * path resolves inside the folder, reads exactly the size it saw, and passes the entry to Store.
 * Store evicts the least recently used entries until both the count and byte limits hold. The lock
 * is not held during the disk read, so two threads may read the same missed file, and the later
 * Store replaces the earlier entry.
 */
#include "render/KXTemplateCache.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/KXException.h"
#include "core/KXTextEncoding.h"

namespace fs = std::filesystem;

namespace {

bool StatFile(const std::string& APath, struct stat& AInfo) {
  return ::stat(APath.c_str(), &AInfo) == 0 && S_ISREG(AInfo.st_mode);
}

int64_t ModTimeOf(const struct stat& AInfo) {
  // Nanoseconds in one number: tv_sec 2 and tv_nsec 5 give 2000000005.
  return static_cast<int64_t>(AInfo.st_mtim.tv_sec) * 1000000000 + AInfo.st_mtim.tv_nsec;
}

// The resolved file lies in the resolved folder: a name with "..", or a link, cannot reach out.
bool InsideFolder(const std::string& AFolder, const std::string& APath) {
  std::error_code Ec;
  const fs::path Folder = fs::canonical(AFolder, Ec);
  if (Ec) return false;
  const fs::path File = fs::canonical(APath, Ec);
  if (Ec) return false;
  const auto [FolderEnd, FileAt] = std::mismatch(Folder.begin(), Folder.end(), File.begin(), File.end());
  // The folder must be a full prefix of the file, and the file must have at least one part past
  // it. For folder /t, /t/a.html passes, while /t itself and /tx/a.html fail.
  return FolderEnd == Folder.end() && FileAt != File.end();
}

std::string UTF16ToUTF8(std::string_view ABytes, bool ABigEndian) {
  std::string Out;
  Out.reserve(ABytes.size());
  auto Unit = [&](size_t AAt) {
    const auto Hi = static_cast<unsigned char>(ABytes[AAt + (ABigEndian ? 0 : 1)]);
    const auto Lo = static_cast<unsigned char>(ABytes[AAt + (ABigEndian ? 1 : 0)]);
    // Endianness only picks which byte is the high one.
    return static_cast<uint32_t>(Hi << 8 | Lo);
  };
  // A trailing odd byte is dropped.
  for (size_t At = 0; At + 1 < ABytes.size(); At += 2) {
    uint32_t Code = Unit(At);
    if (Code >= 0xD800 && Code < 0xDC00 && At + 3 < ABytes.size()) {
      const uint32_t Low = Unit(At + 2);
      if (Low >= 0xDC00 && Low < 0xE000) {
        // A high and low pair joins into one code point: D83D then DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600.
        Code = 0x10000 + ((Code - 0xD800) << 10) + (Low - 0xDC00);
        At += 2;
      }
    }
    if (Code >= 0xD800 && Code < 0xE000) Code = 0xFFFD;   // a lone surrogate
    AppendUTF8(Out, Code);
  }
  return Out;
}

}  // namespace

std::string KXTemplateTextToUTF8(std::string_view ABytes) {
  if (ABytes.starts_with("\xEF\xBB\xBF")) return std::string(ABytes.substr(3));
  if (ABytes.starts_with("\xFF\xFE")) return UTF16ToUTF8(ABytes.substr(2), false);
  if (ABytes.starts_with("\xFE\xFF")) return UTF16ToUTF8(ABytes.substr(2), true);
  return std::string(ABytes);
}

bool KXTemplateFileExists(const std::string& AFolder, const std::string& AName) {
  struct stat Info {};
  return !AFolder.empty() && !AName.empty() && StatFile(AFolder + AName, Info);
}

const TKXTemplateOutline& TKXTemplateText::Outline(bool ABraceTags) const {
  // Each tag syntax has its own flag, so the two outlines are parsed independently. If Read
  // throws, the flag stays unset and the next call tries again.
  std::call_once(FRead[ABraceTags], [&] { FOutline[ABraceTags] = TKXTemplateOutline::Read(FText, ABraceTags); });
  return *FOutline[ABraceTags];
}

TKXTemplateCache& KXTemplateCache() {
  static TKXTemplateCache Cache;
  return Cache;
}

std::shared_ptr<const TKXTemplateText> TKXTemplateCache::Read(const std::string& AFolder, const std::string& AName) {
  const std::string Path = AFolder + AName;
  struct stat Info {};
  if (AFolder.empty() || AName.empty() || !StatFile(Path, Info)) return nullptr;
  {
    std::scoped_lock Guard(FLock);
    if (auto It = FEntries.find(Path);
        It != FEntries.end() && It->second.ModTime == ModTimeOf(Info) && It->second.Size == static_cast<uintmax_t>(Info.st_size)) {
      It->second.LastUse = ++FUses;
      return It->second.Text;
    }
  }
  // The size limit and the folder check run only on a miss.
  if (static_cast<uintmax_t>(Info.st_size) > kMaxFileBytes) throw EKXException("The template file " + AName + " is too large");
  if (!InsideFolder(AFolder, Path)) throw EKXException("Cannot open the template file " + AName);
  std::ifstream In(Path, std::ios::binary);
  std::string Bytes;
  Bytes.resize(static_cast<size_t>(Info.st_size));
  // The file may have changed since it was looked at: only what was there then is taken.
  if (!In || !In.read(Bytes.data(), static_cast<std::streamsize>(Bytes.size())))
    throw EKXException("Cannot open the template file " + AName);
  TEntry Entry;
  Entry.Text = std::make_shared<const TKXTemplateText>(KXTemplateTextToUTF8(Bytes));
  Entry.ModTime = ModTimeOf(Info);
  Entry.Size = static_cast<uintmax_t>(Info.st_size);
  auto Text = Entry.Text;
  Store(Path, std::move(Entry));
  return Text;
}

void TKXTemplateCache::Store(const std::string& APath, TEntry AEntry) {
  std::scoped_lock Guard(FLock);
  // Counted here, so only misses that were read successfully count.
  ++FDiskReads;
  if (auto It = FEntries.find(APath); It != FEntries.end()) {
    FBytes -= It->second.Text->Text().size();
    FEntries.erase(It);
  }
  const size_t Bytes = AEntry.Text->Text().size();
  // The least recently used files go first when the cache is full.
  while (!FEntries.empty() && (FEntries.size() >= kMaxEntries || FBytes + Bytes > kMaxBytes)) {
    auto Oldest = FEntries.begin();
    // Linear scan for the smallest LastUse; there are at most kMaxEntries entries.
    for (auto It = FEntries.begin(); It != FEntries.end(); ++It)
      if (It->second.LastUse < Oldest->second.LastUse) Oldest = It;
    FBytes -= Oldest->second.Text->Text().size();
    FEntries.erase(Oldest);
  }
  AEntry.LastUse = ++FUses;
  FBytes += Bytes;
  FEntries.emplace(APath, std::move(AEntry));
}

uint64_t TKXTemplateCache::DiskReads() const {
  std::scoped_lock Guard(FLock);
  return FDiskReads;
}

void TKXTemplateCache::Clear() {
  std::scoped_lock Guard(FLock);
  // Texts already handed out stay alive through their shared pointers. FDiskReads and FUses are
  // not reset.
  FEntries.clear();
  FBytes = 0;
}
