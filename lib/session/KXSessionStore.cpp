/*
 * Keeps each session's encoded state as one file in a folder, named from the session id. Save
 * writes a hidden temporary file and renames it over the state file, so a reader sees either the
 * old state or the new one in full. Load returns nothing when no file exists and raises on other
 * errors. RemoveIdle deletes state files and leftover temporary files by their modification time.
 */
#include "session/KXSessionStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "core/KXEnvironment.h"
#include "core/KXException.h"
#include "SkStrUtils.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtension = ".state";
// A state is a few kilobytes; anything this large was not written by us.
constexpr off_t kMaxStateBytes = 64 * 1024 * 1024;

// Ids come from requests: only letters, digits, '-' and '_' reach the file name as they are.
std::string FileNameOf(const std::string& AID) {
  // Lower-cases the id, then escapes every byte other than letters, digits, '-' and '_' as '%'
  // plus two hex digits. For example, "Ab.c" becomes "ab%2ec", so a name can never hold '/' or
  // start with '.'. Ids that differ only in case share one file.
  static const char* const kHex = "0123456789abcdef";
  std::string Name;
  for (char Ch : LowerCase(AID)) {
    const auto B = static_cast<unsigned char>(Ch);
    if ((B >= 'a' && B <= 'z') || (B >= '0' && B <= '9') || B == '-' || B == '_') {
      Name += Ch;
    } else {
      Name += '%';
      Name += kHex[B >> 4];
      Name += kHex[B & 15];
    }
  }
  return Name;
}

// errno must still hold the failing call's error when this runs.
[[noreturn]] void Fail(const std::string& AWhat, const std::string& APath) {
  throw EKXException(AWhat + " " + APath + ": " + std::strerror(errno));
}

// Loops over partial writes and retries a write interrupted by a signal. Any other error returns
// false and leaves errno set.
bool WriteAll(int AFd, std::string_view AData) {
  while (!AData.empty()) {
    const ssize_t N = ::write(AFd, AData.data(), AData.size());
    if (N < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    AData.remove_prefix(static_cast<size_t>(N));
  }
  return true;
}

}  // namespace

TKXFolderSessionStore::TKXFolderSessionStore(std::string AFolder) : FFolder(KXWithTrailingSeparator(std::move(AFolder))) {
  std::error_code Ec;
  fs::create_directories(FFolder, Ec);
  if (!fs::is_directory(FFolder, Ec)) throw EKXException("Cannot make the session store folder " + FFolder);
}

std::string TKXFolderSessionStore::PathOf(const std::string& AID) const {
  return FFolder + FileNameOf(AID) + std::string(kExtension);
}

void TKXFolderSessionStore::Save(const std::string& AID, std::string_view AState) {
  // One counter for every store in the process; together with the pid it keeps the temporary names
  // of concurrent writers apart.
  static std::atomic<unsigned> GSerial{0};
  const std::string Path = PathOf(AID);
  // Hidden and numbered: never taken for a state, never shared by two writers.
  const std::string Temp = FFolder + "." + FileNameOf(AID) + "." + std::to_string(::getpid()) + "." +
                           std::to_string(GSerial.fetch_add(1)) + ".tmp";
  const int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (Fd < 0) Fail("Cannot write", Temp);
  const bool Written = WriteAll(Fd, AState);
  // close may change errno, so the write's error is saved to report later.
  const int SavedErrno = errno;
  ::close(Fd);
  // After a failed write, the saved errno is put back; after a failed rename, errno already holds
  // the rename's error. Either way, the unlink cannot change the error that is reported.
  if (!Written || ::rename(Temp.c_str(), Path.c_str()) != 0) {
    if (Written) errno = SavedErrno;
    const int Why = errno;
    ::unlink(Temp.c_str());
    errno = Why;
    Fail("Cannot write", Path);
  }
}

std::optional<std::string> TKXFolderSessionStore::Load(const std::string& AID) {
  const std::string Path = PathOf(AID);
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    Fail("Cannot read", Path);
  }
  struct stat St {};
  // Refuses any file whose size cannot be read or exceeds 64 MiB, before allocating a buffer that
  // large.
  if (::fstat(Fd, &St) != 0 || St.st_size > kMaxStateBytes) {
    ::close(Fd);
    throw EKXException("Not a session state: " + Path);
  }
  std::string Data(static_cast<size_t>(St.st_size), '\0');
  size_t Done = 0;
  // Reads until the buffer is full. A read error or an early end of file stops the loop, and Data
  // is cut to the bytes actually read.
  while (Done < Data.size()) {
    const ssize_t N = ::read(Fd, Data.data() + Done, Data.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Done += static_cast<size_t>(N);
  }
  ::close(Fd);
  Data.resize(Done);
  return Data;
}

// Errors are ignored, including a file that does not exist.
void TKXFolderSessionStore::Remove(const std::string& AID) { ::unlink(PathOf(AID).c_str()); }

int TKXFolderSessionStore::RemoveIdle(int64_t AMaxIdleSeconds) {
  // A file is idle when it was last modified before now minus AMaxIdleSeconds. With 3600, for
  // example, a state saved two hours ago is removed.
  const time_t Oldest = ::time(nullptr) - static_cast<time_t>(AMaxIdleSeconds);
  int Removed = 0;
  std::error_code Ec;
  for (fs::directory_iterator It(FFolder, Ec), End; !Ec && It != End; It.increment(Ec)) {
    const std::string Path = It->path().string();
    if (!Path.ends_with(kExtension) && !Path.ends_with(".tmp")) continue;   // not ours
    struct stat St {};
    // temporary files a stopped writer left are idle too
    if (::stat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode) || St.st_mtime >= Oldest) continue;
    // Only visible files are counted, and those are always state files, because FileNameOf escapes
    // '.'; hidden temporary files are removed without being counted.
    if (::unlink(Path.c_str()) == 0 && !It->path().filename().string().starts_with(".")) ++Removed;
  }
  return Removed;
}
