/*
 * Implements the byte streams. The base class builds size queries, exact reads, whole-stream reads
 * and copies from three virtual primitives: Read, Write and Seek. The memory and view streams
 * share helpers that keep a signed position over a byte range. Reading at or past the end yields
 * nothing, seeking past the end is allowed, and seeking before the start raises. The file stream
 * maps the same calls onto a POSIX descriptor and retries reads and writes interrupted by a
 * signal.
 */
#include "SkStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "SkException.h"

namespace {

const char kReadError[] = "Stream read error";
const char kWriteError[] = "Stream write error";
const char kSeekError[] = "Stream seek error";

// Computes a seek target without checking it; e.g. size 50 with offset -5 from soEnd gives 45. An
// origin outside the three values leaves the position unchanged.
int64_t NewPosition(int64_t ACurrent, int64_t ASize, int64_t AOffset, TSkSeekOrigin AOrigin) {
  switch (AOrigin) {
    case TSkSeekOrigin::soBeginning: return AOffset;
    case TSkSeekOrigin::soCurrent: return ACurrent + AOffset;
    case TSkSeekOrigin::soEnd: return ASize + AOffset;
  }
  return ACurrent;
}

// Moves APosition within bytes of ASize; a position before the start raises.
int64_t SeekWithin(int64_t& APosition, int64_t ASize, int64_t AOffset, TSkSeekOrigin AOrigin) {
  const int64_t P = NewPosition(APosition, ASize, AOffset, AOrigin);
  if (P < 0) throw ESkException(kSeekError);
  // The position changes only after the target is known to be non-negative, so a failed seek
  // leaves it where it was.
  APosition = P;
  return P;
}

// Copies up to ACount bytes of ABytes from APosition on and moves past them.
size_t ReadFrom(std::string_view ABytes, int64_t& APosition, void* ABuffer, size_t ACount) {
  const int64_t Size = static_cast<int64_t>(ABytes.size());
  // A position at or past the end, which seeking can reach, reads nothing instead of indexing
  // outside the bytes.
  if (APosition >= Size) return 0;
  // E.g. 100 bytes, position 90 and ACount 30 copy 10 bytes and leave the position at 100.
  const size_t N = static_cast<size_t>(std::min<int64_t>(Size - APosition, static_cast<int64_t>(ACount)));
  std::memcpy(ABuffer, ABytes.data() + APosition, N);
  APosition += static_cast<int64_t>(N);
  return N;
}

}  // namespace

// Learns the size as the offset of the end, then restores the old position; streams that know
// their size override this.
int64_t TSkStream::Size() {
  const int64_t Here = Position();
  const int64_t End = Seek(0, TSkSeekOrigin::soEnd);
  SetPosition(Here);
  return End;
}

void TSkStream::ReadBuffer(void* ABuffer, size_t ACount) {
  // Read returns fewer bytes only at the end, so a short count means the stream ended early.
  if (Read(ABuffer, ACount) != ACount) throw ESkException(kReadError);
}

std::string TSkStream::ReadString(size_t ACount) {
  std::string R(ACount, '\0');
  // Shrinks to what was read; asking for 10 with 4 bytes left gives a 4-byte string.
  R.resize(Read(R.data(), ACount));
  return R;
}

std::string TSkStream::ReadAll() {
  SetPosition(0);
  std::string R;
  char Buf[65536];
  for (size_t N; (N = Read(Buf, sizeof Buf)) > 0;) R.append(Buf, N);
  return R;
}

int64_t TSkStream::CopyFrom(TSkStream& ASource, int64_t ACount) {
  // A count of 0 means the whole source, so it is rewound and sized first and its current position
  // is ignored.
  if (ACount == 0) {
    ASource.SetPosition(0);
    ACount = ASource.Size();
  }
  char Buf[65536];
  int64_t Left = ACount;
  while (Left > 0) {
    const size_t Want = static_cast<size_t>(std::min<int64_t>(Left, sizeof Buf));
    // Raises when the source ends early, after earlier chunks have already been written here.
    ASource.ReadBuffer(Buf, Want);
    WriteBuffer(Buf, Want);
    Left -= static_cast<int64_t>(Want);
  }
  return ACount;
}

size_t TSkMemoryStream::Read(void* ABuffer, size_t ACount) { return ReadFrom(FData, FPosition, ABuffer, ACount); }

size_t TSkMemoryStream::Write(const void* ABuffer, size_t ACount) {
  if (ACount == 0) return 0;
  const size_t Pos = static_cast<size_t>(FPosition);
  if (Pos == FData.size()) {
    FData.append(static_cast<const char*>(ABuffer), ACount);   // the usual case: writing at the end
  } else {
    // Writing after a seek past the end zero-fills the gap; e.g. size 5, position 8 and 2 bytes
    // give size 10 with bytes 5 to 7 zero.
    if (FData.size() < Pos + ACount) FData.resize(Pos + ACount);
    std::memcpy(FData.data() + Pos, ABuffer, ACount);
  }
  FPosition += static_cast<int64_t>(ACount);
  return ACount;
}

int64_t TSkMemoryStream::Seek(int64_t AOffset, TSkSeekOrigin AOrigin) {
  return SeekWithin(FPosition, static_cast<int64_t>(FData.size()), AOffset, AOrigin);
}

std::string TSkMemoryStream::TakeData() {
  std::string R;
  R.swap(FData);
  FPosition = 0;
  return R;
}

void TSkMemoryStream::SetSize(int64_t ASize) {
  if (ASize < 0) throw ESkException(kWriteError);
  FData.resize(static_cast<size_t>(ASize));
  // Shrinking below the position pulls it back to the new end; growing leaves it alone.
  FPosition = std::min(FPosition, ASize);
}

size_t TSkViewStream::Read(void* ABuffer, size_t ACount) { return ReadFrom(FBytes, FPosition, ABuffer, ACount); }

size_t TSkViewStream::Write(const void*, size_t ACount) {
  // An empty write succeeds, so writing an empty string does not raise on a view.
  if (ACount == 0) return 0;
  throw ESkException(kWriteError);
}

int64_t TSkViewStream::Seek(int64_t AOffset, TSkSeekOrigin AOrigin) {
  return SeekWithin(FPosition, static_cast<int64_t>(FBytes.size()), AOffset, AOrigin);
}

void TSkViewStream::SetSize(int64_t) { throw ESkException(kWriteError); }

TSkFileStream::TSkFileStream(const std::string& AFileName, TSkFileMode AMode) : FFileName(AFileName) {
  // O_CLOEXEC keeps the descriptor from passing to programs started with exec.
  int Flags = O_CLOEXEC;
  switch (AMode) {
    case TSkFileMode::fmCreate: Flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case TSkFileMode::fmOpenRead: Flags |= O_RDONLY; break;
    case TSkFileMode::fmOpenWrite: Flags |= O_WRONLY; break;
    case TSkFileMode::fmOpenReadWrite: Flags |= O_RDWR; break;
  }
  // The 0644 mode only matters when O_CREAT creates the file, i.e. for fmCreate.
  FHandle = ::open(AFileName.c_str(), Flags, 0644);
  if (FHandle < 0) {
    const char* Verb = AMode == TSkFileMode::fmCreate ? "Cannot create file \"" : "Cannot open file \"";
    throw ESkException(Verb + AFileName + "\". " + std::strerror(errno));
  }
}

TSkFileStream::~TSkFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

void TSkFileStream::Close() {
  // The handle is cleared first, so the destructor never closes it a second time, even when this
  // close fails.
  const int Handle = std::exchange(FHandle, -1);
  if (Handle >= 0 && ::close(Handle) != 0) throw ESkException(kWriteError);
}

size_t TSkFileStream::Read(void* ABuffer, size_t ACount) {
  size_t Done = 0;
  while (Done < ACount) {
    const ssize_t N = ::read(FHandle, static_cast<char*>(ABuffer) + Done, ACount - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) throw ESkException(kReadError);
    // Zero means end of file: the loop stops and returns the shorter count.
    if (N == 0) break;
    Done += static_cast<size_t>(N);
  }
  return Done;
}

size_t TSkFileStream::Write(const void* ABuffer, size_t ACount) {
  size_t Done = 0;
  while (Done < ACount) {
    const ssize_t N = ::write(FHandle, static_cast<const char*>(ABuffer) + Done, ACount - Done);
    if (N < 0 && errno == EINTR) continue;
    // A write of zero bytes is treated as failure, since retrying it could loop forever.
    if (N <= 0) throw ESkException(kWriteError);
    Done += static_cast<size_t>(N);
  }
  return Done;
}

int64_t TSkFileStream::Seek(int64_t AOffset, TSkSeekOrigin AOrigin) {
  const int Whence = AOrigin == TSkSeekOrigin::soBeginning ? SEEK_SET
                     : AOrigin == TSkSeekOrigin::soCurrent ? SEEK_CUR
                                                            : SEEK_END;
  // lseek refuses a negative result, matching the memory streams' rule.
  const off_t P = ::lseek(FHandle, static_cast<off_t>(AOffset), Whence);
  if (P < 0) throw ESkException(kSeekError);
  return static_cast<int64_t>(P);
}

int64_t TSkFileStream::Size() {
  struct stat St {};
  // fstat gives the size without moving the position, unlike the base class's seek to the end.
  if (::fstat(FHandle, &St) != 0) throw ESkException(kReadError);
  return static_cast<int64_t>(St.st_size);
}

void TSkFileStream::SetSize(int64_t ASize) {
  // Growing the file adds zero bytes; the position is left where it was.
  if (::ftruncate(FHandle, static_cast<off_t>(ASize)) != 0) throw ESkException(kWriteError);
}
