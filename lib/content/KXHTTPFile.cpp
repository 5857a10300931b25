/*
 * Keeps each upload's content in a uniquely named temporary file, and counts in one process-wide
 * table how many THTTPFile records share that file. A record takes its name when it is built,
 * either a new file or a copy's shared one, and releases it in its destructor. The last release
 * deletes the file, and an exit handler deletes whatever is still held. Content is appended
 * through WriteData while the part arrives and then closed with CloseStream; reads and saves
 * reopen the file only for the call unless Stream() left it open. THTTPFiles owns a request's
 * records and finds them by field name.
 */
#include "content/KXHTTPFile.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "content/KXFileSaver.h"
#include "core/KXException.h"
#include "SkStrUtils.h"
#include "SkStream.h"

namespace {

const char kCacheFolderError[] =
    "An error occurred while writing to the Cache Directory, please make sure the permissions are set correctly.";
const char kIncorrectUnlock[] = "Incorrect unlock";

// "MIM" + unique part + ".tmp": the dispatcher takes a cache file's first three letters as its type.
std::string NewUploadFileName(std::string Folder) {
  if (Folder.empty()) {
    std::error_code Ec;
    Folder = std::filesystem::temp_directory_path(Ec).string();
    if (Ec) throw EKXException(kCacheFolderError);
  }
  std::string Template = (std::filesystem::path(Folder) / "MIMXXXXXX.tmp").string();
  // mkstemps replaces the six X before the 4-byte ".tmp" suffix and creates the file exclusively,
  // so the name is unique and the file already exists, empty.
  const int Fd = ::mkstemps(Template.data(), 4);
  if (Fd < 0) throw EKXException(kCacheFolderError);
  ::close(Fd);
  return Template;
}

void DeleteAllAtExit() { KXTempFiles().DeleteAll(); }

}  // namespace

TKXTempFileTable& KXTempFiles() {
  // Never destroyed: records held by other static objects may release after exit handlers ran.
  static TKXTempFileTable* Table = [] {
    auto* T = new TKXTempFileTable;
    // Registered once, inside the static's one-time initializer.
    std::atexit(DeleteAllAtExit);
    return T;
  }();
  return *Table;
}

void TKXTempFileTable::Take(const std::string& AName) {
  std::lock_guard Guard(FLock);
  ++FHolders[AName];
}

void TKXTempFileTable::Release(const std::string& AName) {
  std::lock_guard Guard(FLock);
  const auto It = FHolders.find(AName);
  if (It == FHolders.end()) {
    // After DeleteAll an unknown name is a late release of a file already removed; before it, an
    // unknown name means unbalanced Take/Release calls.
    if (FClosed) return;
    throw EKXException(kIncorrectUnlock);
  }
  // Example: a request record and a file control's copy give a count of 2; the first release
  // leaves 1 and the second erases the entry and removes the file.
  if (--It->second > 0) return;
  FHolders.erase(It);
  std::remove(AName.c_str());
}

int TKXTempFileTable::Holders(const std::string& AName) const {
  std::lock_guard Guard(FLock);
  const auto It = FHolders.find(AName);
  return It == FHolders.end() ? 0 : It->second;
}

int TKXTempFileTable::Count() const {
  std::lock_guard Guard(FLock);
  return static_cast<int>(FHolders.size());
}

void TKXTempFileTable::DeleteAll() {
  std::lock_guard Guard(FLock);
  // Removes every held file whatever its count, and FClosed then makes Release ignore those names.
  for (const auto& [Name, Holders] : FHolders) std::remove(Name.c_str());
  FHolders.clear();
  FClosed = true;
}

THTTPFile::THTTPFile(const std::string& AUploadFolder) : FTmpStreamName(NewUploadFileName(AUploadFolder)) {
  KXTempFiles().Take(FTmpStreamName);
}

THTTPFile::THTTPFile(const std::string& AUploadFolder, std::string AFieldName, int64_t AFileSize,
                     std::string AContentType, std::string AFileName)
    : THTTPFile(AUploadFolder) {   // delegated: from here on the destructor releases the name if we throw
  FFieldName = std::move(AFieldName);
  FFileSize = AFileSize;
  FContentType = std::move(AContentType);
  FFileName = std::move(AFileName);
  try {
    FStream = std::make_unique<TSkFileStream>(FTmpStreamName, TSkFileMode::fmCreate);
  } catch (const ESkException&) {
    throw EKXException(kCacheFolderError);
  }
}

THTTPFile::THTTPFile(const THTTPFile& ASource)
    : TAbstractWebRequestFile(),
      FFieldName(ASource.FFieldName),
      FContentType(ASource.FContentType),
      FFileName(ASource.FFileName),
      FTmpStreamName(ASource.FTmpStreamName),
      FFileSize(ASource.FFileSize) {
  KXTempFiles().Take(FTmpStreamName);
}

THTTPFile::~THTTPFile() {
  // The stream is closed before the release, so the file is not open when the last holder removes
  // it.
  FStream.reset();
  try {
    KXTempFiles().Release(FTmpStreamName);
  } catch (const std::exception&) {
    // A destructor cannot report it; the table stays consistent either way.
  }
}

TSkStream* THTTPFile::Stream() {
  // The stream opened here stays open until CloseStream or destruction.
  if (!FStream) FStream = std::make_unique<TSkFileStream>(FTmpStreamName, TSkFileMode::fmOpenRead);
  return FStream.get();
}

template <class F>
auto THTTPFile::WithContent(F AUse) {
  if (FStream) return AUse(*FStream);
  TSkFileStream Content(FTmpStreamName, TSkFileMode::fmOpenRead);
  return AUse(Content);
}

int THTTPFile::Size() {
  const int64_t S = WithContent([](TSkStream& AContent) { return AContent.Size(); });
  // Sizes above 2147483647 bytes do not fit the int result.
  if (S > INT32_MAX) throw ERangeError();
  return static_cast<int>(S);
}

void THTTPFile::SaveToFile(const std::string& AFileName, const TKXEnvironment& AEnvironment) {
  WithContent([&](TSkStream& AContent) { TKXFileSaver::Save(AContent, AFileName, AEnvironment); });
}

std::string THTTPFile::SaveToFolder(const std::string& AFolder, const TKXEnvironment& AEnvironment) {
  std::string Name = TKXFileSaver::SafeName(FFileName);
  if (Name.empty()) Name = "upload";
  return WithContent([&](TSkStream& AContent) { return TKXFileSaver::SaveAsNew(AContent, AFolder, Name, AEnvironment); });
}

void THTTPFile::SaveToStream(TSkStream& AStream) {
  WithContent([&](TSkStream& AContent) { AStream.CopyFrom(AContent, 0); });
}

void THTTPFile::WriteData(std::string_view AData) {
  if (!FStream) {
    // After CloseStream a further write reopens the file without truncating it and seeks to its
    // end, so new data follows what is already there.
    FStream = std::make_unique<TSkFileStream>(FTmpStreamName, TSkFileMode::fmOpenReadWrite);
    FStream->Seek(0, TSkSeekOrigin::soEnd);
  }
  FStream->WriteString(AData);
}

void THTTPFile::CloseStream() { FStream.reset(); }

THTTPFile& THTTPFiles::Item(int AIndex) {
  if (AIndex < 0 || AIndex >= Count())
    throw EKXException("List index out of bounds (" + std::to_string(AIndex) + ")");
  return *FItems[static_cast<size_t>(AIndex)];
}

THTTPFile& THTTPFiles::Add(std::unique_ptr<THTTPFile> AFile) {
  FItems.push_back(std::move(AFile));
  return *FItems.back();
}

THTTPFile* THTTPFiles::FindFile(std::string_view AFieldName) const {
  // With duplicate field names only the earliest added record is found.
  for (const auto& F : FItems)
    if (SameText(F->FieldName(), AFieldName)) return F.get();
  return nullptr;
}
