/*
 * Finds the executable's folder and the temporary folder, seeds a server environment's application
 * and temp folders from them, and appends time-stamped lines to log files.
 */
#include "core/KXEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/KXClasses.h"
#include "SkDateTime.h"

namespace fs = std::filesystem;

std::string KXWithTrailingSeparator(std::string AFolder) {
  // An empty folder becomes "/".
  if (AFolder.empty() || AFolder.back() != '/') AFolder += '/';
  return AFolder;
}

const std::string& KXExecutableFolder() {
  // Computed once per process from the /proc/self/exe link; an unreadable link gives "./".
  static const std::string Folder = [] {
    std::error_code Ec;
    const fs::path Exe = fs::read_symlink("/proc/self/exe", Ec);
    return Ec ? std::string("./") : KXWithTrailingSeparator(Exe.parent_path().string());
  }();
  return Folder;
}

std::string KXSystemTempFolder() {
  const char* Env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; the variable is read again on each call.
  return KXWithTrailingSeparator(Env && *Env ? Env : "/tmp");
}

TKXEnvironment::TKXEnvironment(const std::string& AApplicationFolder) {
  // Only the application and temp folders are set here; the others stay empty.
  FFolders.Application = AApplicationFolder.empty() ? KXExecutableFolder() : KXWithTrailingSeparator(AApplicationFolder);
  FFolders.Temp = KXSystemTempFolder();
}

TKXEnvironment::~TKXEnvironment() = default;

const TKXClassRegistry& TKXEnvironment::Classes() const { return KXClassRegistry(); }

void TKXEnvironment::AppendToLogFile(const std::string& AExtension, const std::string& AMessage) const {
  KXAppendToLogFile(FFolders.Application, AExtension, AMessage);
}

void KXAppendToLogFile(const std::string& AFolder, const std::string& AExtension, const std::string& AMessage) {
  // Two servers of one process may share an application folder: appends are serialised for all.
  static std::mutex FileLock;
  std::string Exe;
  {
    std::error_code Ec;
    Exe = fs::read_symlink("/proc/self/exe", Ec).filename().string();
    // When the link cannot be read, the file is named "kexalo".
    if (Exe.empty()) Exe = "kexalo";
  }
  const TSkDateParts P = DecodeDateTime(NowLocal());
  char Stamp[32];
  // Zero-padded fields give a fixed 19-character stamp for four-digit years, well inside the
  // 32-byte buffer.
  std::snprintf(Stamp, sizeof Stamp, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", P.Year, P.Month, P.Day, P.Hour, P.Minute, P.Second);
  std::lock_guard<std::mutex> Guard(FileLock);
  const std::string Folder = AFolder.empty() ? KXExecutableFolder() : KXWithTrailingSeparator(AFolder);
  // Binary append keeps the CR LF as written; a file that cannot be opened gets nothing written
  // and raises nothing.
  std::ofstream Out(Folder + Exe + "." + AExtension, std::ios::app | std::ios::binary);
  Out << Stamp << ' ' << AMessage << "\r\n";
}
