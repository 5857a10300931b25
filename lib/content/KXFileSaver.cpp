#include "content/KXFileSaver.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include "core/KXException.h"
#include "core/KXEnvironment.h"
#include "SkStrUtils.h"
#include "SkStream.h"

namespace fs = std::filesystem;

namespace {

const char kNulInName[] = "Cannot save to \"%s\": a file name cannot hold a NUL character.";
const char kNoName[] = "Cannot save to \"%s\": the name is empty or only dots or blanks.";
const char kLink[] = "Cannot save to \"%s\": it is a symbolic link.";
const char kFolder[] = "Cannot save to \"%s\": it is a folder.";
const char kSpecial[] = "Cannot save to \"%s\": it is not a regular file.";
const char kOwnFile[] = "Cannot save to \"%s\": it is one of the application's own files.";
const char kQuota[] = "Cannot save to \"%s\": the folder would hold more than its quota of %s bytes.";
const char kFailed[] = "Cannot save to \"%s\": %s.";
const char kFilesFolder[] = "Cannot save to \"%s\": the files folder is served to every visitor.";
const char kNoFreeName[] = "every name up to the %s-th of its kind is taken";

const char kTempPrefix[] = ".kxsave-";
constexpr size_t kBlockSize = 65536;
constexpr int kTempAttempts = 100;
constexpr int kMaxNewNames = 1000;
// Room for a counter and a temporary name's prefix within the file system's 255 bytes.
constexpr size_t kMaxSafeName = 200;
constexpr int kMaxFolderDepth = 4096;

// The name as the message shows it: control characters (a NUL among them) become "?".
std::string Printable(const std::string& AName) {
  std::string S = AName;
  for (char& C : S)
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) C = '?';
  return S;
}

[[noreturn]] void Refuse(const char* AFormat, const std::string& AName, const std::string& AReason = "") {
  std::string Text = AFormat;
  const std::string Shown = Printable(AName);
  const size_t First = Text.find("%s");
  Text.replace(First, 2, Shown);
  const size_t Second = Text.find("%s", First + Shown.size());
  if (Second != std::string::npos) Text.replace(Second, 2, AReason);
  throw EKXException(Text);
}

[[noreturn]] void RefuseErrno(const std::string& AName, int AErrno) {
  if (AErrno == EISDIR) Refuse(kFolder, AName);
  Refuse(kFailed, AName, std::strerror(AErrno));
}

struct TFolderId {
  dev_t Dev;
  ino_t Ino;
  bool operator<(const TFolderId& B) const { return std::pair(Dev, Ino) < std::pair(B.Dev, B.Ino); }
  bool operator==(const TFolderId& B) const { return Dev == B.Dev && Ino == B.Ino; }
};

// Saves under way, per folder: every server of the process that saves into one folder counts
// what the others are writing there.
struct TReservations {
  // Guards Reserved. Held for one folder scan at most, never while data is written.
  std::mutex Lock;
  std::map<TFolderId, int64_t> Reserved;   // bytes of saves under way, per folder
};

TReservations& Reservations() {
  static TReservations R;
  return R;
}

fs::path Executable() {
  std::error_code Ec;
  return fs::read_symlink("/proc/self/exe", Ec);
}

bool FolderIs(const TFolderId& AId, const std::string& AFolder) {
  struct stat St;
  return !AFolder.empty() && ::stat(AFolder.c_str(), &St) == 0 && TFolderId{St.st_dev, St.st_ino} == AId;
}

bool IsProtectedFolder(const TFolderId& AId, const std::string& AApplicationFolder) {
  return FolderIs(AId, Executable().parent_path().string()) || FolderIs(AId, AApplicationFolder);
}

bool IsOwnFileName(const std::string& AName) {
  for (const std::string& Own : TKXFileSaver::OwnFileNames())
    if (SameText(Own, AName)) return true;
  return false;
}

// Closes a descriptor when it goes.
class TFd {
public:
  explicit TFd(int AFd = -1) : FFd(AFd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  void Swap(TFd& AOther) { std::swap(FFd, AOther.FFd); }

private:
  int FFd;
};

// Bytes of the regular files directly in the folder, ASkip left out (it is about to be replaced).
int64_t FolderBytes(int ADirFd, const std::string& ASkip) {
  const int Fd = ::openat(ADirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return 0;
  DIR* Dir = ::fdopendir(Fd);
  if (!Dir) {
    ::close(Fd);
    return 0;
  }
  int64_t Total = 0;
  while (const dirent* E = ::readdir(Dir)) {
    struct stat St;
    if (ASkip == E->d_name || ::fstatat(ADirFd, E->d_name, &St, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(St.st_mode)) Total += St.st_size;
  }
  ::closedir(Dir);
  return Total;
}

// The bytes of one save counted against its folder's quota until the save is over. Saves under
// way count twice at worst (their temporary file and their reservation), never not at all.
class TQuotaReservation {
public:
  TQuotaReservation(int ADirFd, const TFolderId& AFolder, const std::string& AName, int64_t ABytes, int64_t AQuota,
                    const std::string& AShownName)
      : FFolder(AFolder) {
    if (AQuota <= 0) return;
    TReservations& R = Reservations();
    std::lock_guard Guard(R.Lock);
    const int64_t Held = FolderBytes(ADirFd, AName) + R.Reserved[AFolder];
    if (ABytes > AQuota - Held) {
      if (R.Reserved[AFolder] == 0) R.Reserved.erase(AFolder);
      Refuse(kQuota, AShownName, std::to_string(AQuota));
    }
    R.Reserved[AFolder] += ABytes;
    FBytes = ABytes;
  }
  ~TQuotaReservation() {
    if (FBytes == 0) return;
    TReservations& R = Reservations();
    std::lock_guard Guard(R.Lock);
    if ((R.Reserved[FFolder] -= FBytes) <= 0) R.Reserved.erase(FFolder);
  }
  TQuotaReservation(const TQuotaReservation&) = delete;
  TQuotaReservation& operator=(const TQuotaReservation&) = delete;

private:
  TFolderId FFolder;
  int64_t FBytes = 0;
};

// A new file in the folder that nobody else can have opened: O_EXCL never follows a link.
class TTempFile {
public:
  TTempFile(int ADirFd, const std::string& AShownName) : FDirFd(ADirFd) {
    thread_local std::mt19937_64 Random{std::random_device{}()};
    for (int Attempt = 0; Attempt < kTempAttempts; ++Attempt) {
      char Suffix[17];
      std::snprintf(Suffix, sizeof Suffix, "%016llx", static_cast<unsigned long long>(Random()));
      FName = std::string(kTempPrefix) + Suffix;
      FFd = ::openat(ADirFd, FName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (FFd >= 0) return;
      if (errno != EEXIST) break;
    }
    RefuseErrno(AShownName, errno);
  }
  // Unless it was renamed into place, the temporary file goes.
  ~TTempFile() {
    if (FFd >= 0) ::close(FFd);
    if (!FKept) ::unlinkat(FDirFd, FName.c_str(), 0);
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  void WriteAll(TSkStream& ASource, const std::string& AShownName) {
    ASource.Seek(0, TSkSeekOrigin::soBeginning);
    std::string Block(kBlockSize, '\0');
    while (const size_t N = ASource.Read(Block.data(), Block.size())) {
      for (size_t Done = 0; Done < N;) {
        const ssize_t W = ::write(FFd, Block.data() + Done, N - Done);
        if (W < 0 && errno == EINTR) continue;
        if (W < 0) RefuseErrno(AShownName, errno);
        Done += static_cast<size_t>(W);
      }
    }
    // On the disk before it takes the name: a crash leaves the old file, not an empty new one.
    if (::fsync(FFd) != 0) RefuseErrno(AShownName, errno);
    const int Fd = std::exchange(FFd, -1);
    if (::close(Fd) != 0) RefuseErrno(AShownName, errno);
  }

  // False when ANoReplace and the name is taken; other failures raise.
  bool RenameTo(const std::string& AName, bool ANoReplace, const std::string& AShownName) {
    int Result = ANoReplace ? ::renameat2(FDirFd, FName.c_str(), FDirFd, AName.c_str(), RENAME_NOREPLACE)
                            : ::renameat(FDirFd, FName.c_str(), FDirFd, AName.c_str());
    if (Result != 0 && ANoReplace && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: a hard link never replaces either.
      Result = ::linkat(FDirFd, FName.c_str(), FDirFd, AName.c_str(), 0);
      if (Result == 0) return true;   // the destructor removes the temporary name
    }
    if (Result != 0 && errno == EEXIST && ANoReplace) return false;
    if (Result != 0) RefuseErrno(AShownName, errno);
    FKept = true;
    return true;
  }

private:
  int FDirFd;
  std::string FName;
  int FFd = -1;
  bool FKept = false;
};

// Whether the folder open as ADirFd is AFiles or lies below it: walked up by descriptor, so no
// link or "..", in the name given, hides where the folder really is.
bool InFilesFolder(int ADirFd, const std::string& AFiles) {
  struct stat St;
  if (AFiles.empty() || ::stat(AFiles.c_str(), &St) != 0) return false;
  const TFolderId Files{St.st_dev, St.st_ino};
  TFd Current(::openat(ADirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int Depth = 0; Depth < kMaxFolderDepth && Current.Get() >= 0; ++Depth) {
    if (::fstat(Current.Get(), &St) != 0) return false;
    const TFolderId Here{St.st_dev, St.st_ino};
    if (Here == Files) return true;
    TFd Parent(::openat(Current.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Parent.Get() < 0 || ::fstat(Parent.Get(), &St) != 0 || TFolderId{St.st_dev, St.st_ino} == Here) return false;
    Current.Swap(Parent);
  }
  return false;
}

// The folder a save writes into, opened once: every later step works relative to this
// descriptor, so the folder cannot be swapped meanwhile.
class TTargetFolder {
public:
  TTargetFolder(const std::string& AFolder, const std::string& AShownName, const TKXEnvironment& AEnvironment)
      : FDir(::open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    struct stat St;
    if (FDir.Get() < 0 || ::fstat(FDir.Get(), &St) != 0) RefuseErrno(AShownName, errno);
    FId = {St.st_dev, St.st_ino};
    if (InFilesFolder(FDir.Get(), AEnvironment.Folders().Files)) Refuse(kFilesFolder, AShownName);
    FProtected = IsProtectedFolder(FId, AEnvironment.Folders().Application);
  }
  int Fd() const { return FDir.Get(); }
  const TFolderId& Id() const { return FId; }
  // The application folder: no existing file is replaced, none of its own names is created.
  bool Protected() const { return FProtected; }

private:
  TFd FDir;
  TFolderId FId{};
  bool FProtected = false;
};

}  // namespace

void TKXFileSaver::Save(TSkStream& ASource, const std::string& AFileName, const TKXEnvironment& AEnvironment) {
  if (AFileName.find('\0') != std::string::npos) Refuse(kNulInName, AFileName);
  const size_t Slash = AFileName.find_last_of('/');
  const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : AFileName.substr(0, Slash);
  const std::string Name = Slash == std::string::npos ? AFileName : AFileName.substr(Slash + 1);
  if (Name.find_first_not_of(". \t") == std::string::npos) Refuse(kNoName, AFileName);

  const TTargetFolder Target(Folder, AFileName, AEnvironment);
  if (Target.Protected() && IsOwnFileName(Name)) Refuse(kOwnFile, AFileName);
  struct stat St;
  if (::fstatat(Target.Fd(), Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(St.st_mode)) Refuse(kLink, AFileName);
    if (S_ISDIR(St.st_mode)) Refuse(kFolder, AFileName);
    if (!S_ISREG(St.st_mode)) Refuse(kSpecial, AFileName);
    if (Target.Protected()) Refuse(kOwnFile, AFileName);
  } else if (errno != ENOENT) {
    RefuseErrno(AFileName, errno);
  }

  const TQuotaReservation Reservation(Target.Fd(), Target.Id(), Name, ASource.Size(), AEnvironment.UploadQuota(), AFileName);
  TTempFile Temp(Target.Fd(), AFileName);
  Temp.WriteAll(ASource, AFileName);
  // In the application folder a file that appeared since the check is still never replaced.
  if (!Temp.RenameTo(Name, Target.Protected(), AFileName)) Refuse(kOwnFile, AFileName);
}

std::string TKXFileSaver::SaveAsNew(TSkStream& ASource, const std::string& AFolder, const std::string& AName,
                                    const TKXEnvironment& AEnvironment) {
  const std::string Folder = AFolder.empty() ? std::string(".") : AFolder;
  const std::string Shown = KXWithTrailingSeparator(Folder) + AName;
  if ((AFolder + AName).find('\0') != std::string::npos) Refuse(kNulInName, Shown);
  if (AName.find('/') != std::string::npos || AName.find_first_not_of(". \t") == std::string::npos)
    Refuse(kNoName, Shown);

  const TTargetFolder Target(Folder, Shown, AEnvironment);
  const TQuotaReservation Reservation(Target.Fd(), Target.Id(), std::string(), ASource.Size(), AEnvironment.UploadQuota(),
                                      Shown);
  TTempFile Temp(Target.Fd(), Shown);
  Temp.WriteAll(ASource, Shown);
  // The counter goes before the extension, so that the file still opens as what it is.
  const size_t Dot = AName.find_last_of('.');
  const bool HasExtension = Dot != std::string::npos && Dot > 0;
  const std::string Stem = HasExtension ? AName.substr(0, Dot) : AName, Extension = HasExtension ? AName.substr(Dot) : "";
  for (int N = 1; N <= kMaxNewNames; ++N) {
    const std::string Candidate = N == 1 ? AName : Stem + "-" + std::to_string(N) + Extension;
    if (Target.Protected() && IsOwnFileName(Candidate)) continue;
    if (Temp.RenameTo(Candidate, true, Shown)) return KXWithTrailingSeparator(Folder) + Candidate;
  }
  Refuse(kFailed, Shown, ReplaceAll(kNoFreeName, "%s", std::to_string(kMaxNewNames)));
}

std::string TKXFileSaver::SafeName(const std::string& AFileName) {
  std::string Name;
  for (unsigned char C : AFileName)
    if (C >= 0x20 && C != 0x7F) Name += static_cast<char>(C);
  const size_t Separator = Name.find_last_of("/\\");
  if (Separator != std::string::npos) Name.erase(0, Separator + 1);
  if (Name.size() >= 2 && Name[1] == ':' && std::isalpha(static_cast<unsigned char>(Name[0]))) Name.erase(0, 2);
  if (Name.find_first_not_of('.') == std::string::npos) return {};   // "", ".", ".." and the like
  if (Name.size() <= kMaxSafeName) return Name;
  // Too long for the file system: the stem is cut (never inside a character), the extension kept.
  const size_t Dot = Name.find_last_of('.');
  const std::string Extension = Dot != std::string::npos && Name.size() - Dot <= 16 ? Name.substr(Dot) : "";
  size_t Keep = kMaxSafeName - Extension.size();
  while (Keep > 0 && (static_cast<unsigned char>(Name[Keep]) & 0xC0) == 0x80) --Keep;
  return Name.substr(0, Keep) + Extension;
}

std::vector<std::string> TKXFileSaver::OwnFileNames() {
  std::string Exe = Executable().filename().string();
  if (Exe.empty()) Exe = "kexalo";
  std::vector<std::string> Names = {Exe, "port.ini", "cert.pem", "key.pem", "root.pem", "wapdb.dat"};
  // Log and error files carry the executable's whole name, the settings file its name with the
  // extension replaced: both forms, so that neither can be planted.
  for (const char* Ext : {"kxb", "log", "err"}) {
    Names.push_back(Exe + "." + Ext);
    const std::string Replaced = fs::path(Exe).replace_extension(Ext).string();
    if (Replaced != Names.back()) Names.push_back(Replaced);
  }
  return Names;
}
