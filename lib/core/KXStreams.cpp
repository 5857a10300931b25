/*
 * Holds rendered pages in memory or in a temporary file. TTempFileStream creates a uniquely named
 * file in a temp subfolder and unlinks it when destroyed. TKXRenderStream forwards the basic
 * stream calls to whichever storage it owns. In memory, it also keeps FMemory so that appends,
 * copies and takes work on the string directly. For non-UTF-8 pages, text is converted to
 * ISO-8859-1 as it is written and back to UTF-8 by Extract.
 */
#include "core/KXStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/KXException.h"
#include "SkStrUtils.h"

namespace {

constexpr char kTempSubfolder[] = "temp";
constexpr char kTempPrefix[] = "SWK";
constexpr size_t kCopyChunk = 64 * 1024;

std::string SystemErrorText(int AErrno) { return std::generic_category().message(AErrno); }

[[noreturn]] void RaiseFileError(const char* AWhat, const std::string& AName, int AErrno) {
  throw EKXException(std::string(AWhat) + " \"" + AName + "\". " + SystemErrorText(AErrno));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTempFileStream

namespace {

// mkstemp picks a unique name and creates the file with O_EXCL, so two streams never share one.
std::string CreateTempFile(std::string Dir) {
  // An empty folder falls back to the system temporary directory, or to /tmp when that lookup
  // fails.
  if (Dir.empty()) {
    std::error_code Ec;
    const std::filesystem::path P = std::filesystem::temp_directory_path(Ec);
    Dir = Ec ? std::string("/tmp") : P.string();
  }
  // A slash is added only when missing, so "/var/x/" and "/var/x" both give /var/x/temp.
  if (Dir.empty() || Dir.back() != '/') Dir += '/';
  Dir += kTempSubfolder;
  std::error_code Ec;
  std::filesystem::create_directories(Dir, Ec);
  if (Ec) RaiseFileError("Cannot create directory", Dir, Ec.value());
  std::string Template = Dir + "/" + kTempPrefix + "XXXXXX";
  // mkostemp fills in the six X characters in place. Only the name is kept: the handle is closed
  // and the constructor reopens the file by name.
  const int Handle = mkostemp(Template.data(), O_CLOEXEC);
  if (Handle < 0) RaiseFileError("Cannot create file", Template, errno);
  ::close(Handle);
  return Template;
}

}  // namespace

TTempFileStream::TTempFileStream(const std::string& ATempFolder)
    : TSkFileStream(CreateTempFile(ATempFolder), TSkFileMode::fmOpenReadWrite) {}

// Unlinked by name; the base destructor, which runs after this body, closes the handle.
TTempFileStream::~TTempFileStream() { ::unlink(FileName().c_str()); }

// ---------------------------------------------------------------------------------------------
// TKXRenderStream

namespace {
constexpr size_t kFirstCapacity = 1024;
}  // namespace

TKXRenderStream::TKXRenderStream(TKXRendering AStorage, bool AUTF8, const std::string& ATempFolder) : FUTF8(AUTF8) {
  if (AStorage == rnInFile) {
    FStorageStream = std::make_unique<TTempFileStream>(ATempFolder);
  } else {
    auto M = std::make_unique<TSkMemoryStream>();
    // Render streams live for one render and mostly take a few hundred bytes to a few kilobytes:
    // starting at a kilobyte saves the string's first doublings.
    M->Reserve(kFirstCapacity);
    // FMemory aliases the owned stream; nothing here replaces FStorageStream, so the alias stays
    // valid.
    FMemory = M.get();
    FStorageStream = std::move(M);
  }
}

TKXRenderStream::~TKXRenderStream() = default;

size_t TKXRenderStream::Read(void* ABuffer, size_t ACount) { return FStorageStream->Read(ABuffer, ACount); }
size_t TKXRenderStream::Write(const void* ABuffer, size_t ACount) { return FStorageStream->Write(ABuffer, ACount); }
int64_t TKXRenderStream::Seek(int64_t AOffset, TSkSeekOrigin AOrigin) { return FStorageStream->Seek(AOffset, AOrigin); }
int64_t TKXRenderStream::Size() { return FStorageStream->Size(); }
void TKXRenderStream::SetSize(int64_t ASize) { FStorageStream->SetSize(ASize); }

void TKXRenderStream::WriteBytes(std::string_view ABytes) {
  FStorageStream->Write(ABytes.data(), ABytes.size());
}

void TKXRenderStream::WriteString(std::string_view AString) {
  if (AString.empty()) return;
  if (FUTF8) WriteBytes(AString);
  else WriteBytes(Utf8ToLatin1(AString));
}

// The whole content, read from the start; the position is kept.
std::string TKXRenderStream::ReadAll() {
  if (FMemory) return std::string(FMemory->DataString());
  const int64_t Saved = FStorageStream->Position();
  std::string Bytes(static_cast<size_t>(FStorageStream->Size()), '\0');
  FStorageStream->SetPosition(0);
  Bytes.resize(FStorageStream->Read(Bytes.data(), Bytes.size()));
  FStorageStream->SetPosition(Saved);
  return Bytes;
}

void TKXRenderStream::WriteRenderStream(TKXRenderStream& ARenderStream) {
  if (&ARenderStream == this) {
    // Copying a stream onto its own end: take a snapshot first so the copy does not chase itself.
    TKXRenderStream Copy(rnInMemory, FUTF8);
    Copy.WriteRenderStream(*this);
    WriteRenderStream(Copy);
    return;
  }
  if (ARenderStream.FUTF8 != FUTF8) {
    // Whole, so that no character is cut between two chunks.
    const std::string Bytes = ARenderStream.ReadAll();
    // Converts toward this stream's encoding: a UTF-8 target widens Latin-1 bytes, a Latin-1
    // target narrows UTF-8.
    WriteBytes(FUTF8 ? Latin1ToUtf8(Bytes) : Utf8ToLatin1(Bytes));
    return;
  }
  if (ARenderStream.FMemory) {
    WriteBytes(ARenderStream.FMemory->DataString());
    return;
  }
  TSkStream& Source = *ARenderStream.FStorageStream;
  const int64_t Saved = Source.Position();
  Source.SetPosition(0);
  // File sources are read from position 0 in 64 KB chunks; the source's position is restored
  // afterwards.
  std::string Chunk(kCopyChunk, '\0');
  for (;;) {
    const size_t N = Source.Read(Chunk.data(), Chunk.size());
    if (N == 0) break;
    WriteBytes(std::string_view(Chunk.data(), static_cast<size_t>(N)));
  }
  Source.SetPosition(Saved);
}

void TKXRenderStream::Reserve(size_t AMore) {
  // Relative to the current size: 3000 bytes held plus AMore 1000 reserves 4000. File storage
  // ignores the hint.
  if (FMemory) FMemory->Reserve(static_cast<size_t>(FMemory->Size()) + AMore);
}

void TKXRenderStream::AdoptRenderStream(TKXRenderStream& ARenderStream) {
  if (&ARenderStream == this) return;
  // Memory is taken over only when nothing is lost: this stream is empty, both are in memory and
  // no conversion is needed.
  if (FMemory && ARenderStream.FMemory && FMemory->Size() == 0 && FUTF8 == ARenderStream.FUTF8) {
    FMemory->SetDataString(ARenderStream.FMemory->TakeData());
    // Moves to the end so that later writes append after the adopted bytes.
    FMemory->Seek(0, TSkSeekOrigin::soEnd);
    return;
  }
  WriteRenderStream(ARenderStream);
  ARenderStream.SetSize(0);
  ARenderStream.Seek(0, TSkSeekOrigin::soBeginning);
}

std::string TKXRenderStream::TakeBytes() {
  if (FMemory) return FMemory->TakeData();
  const int64_t N = FStorageStream->Size();
  std::string Bytes(static_cast<size_t>(N), '\0');
  FStorageStream->SetPosition(0);
  Bytes.resize(FStorageStream->Read(Bytes.data(), static_cast<size_t>(N)));
  // Truncating and rewinding leaves the file empty, like the memory path.
  FStorageStream->SetSize(0);
  FStorageStream->SetPosition(0);
  return Bytes;
}

std::string TKXRenderStream::Extract() {
  std::string Bytes = TakeBytes();
  // Latin-1 bytes are widened to UTF-8; UTF-8 bytes come back unchanged.
  return FUTF8 ? Bytes : Latin1ToUtf8(Bytes);
}
