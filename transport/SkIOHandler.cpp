/*
 * Buffered reading and writing over a byte source, with a socket implementation and an accepting
 * listener. Received bytes pass through the optional intercept into FInputBuffer, and readers
 * consume them by advancing FInputPos, so unread input is the tail from FInputPos on. A fill first
 * tries an immediate read and only then waits. A peer's close is remembered, so buffered bytes are
 * still handed out before ESkConnClosedGracefully. Writes pass through EncodeText and the
 * intercept in WriteDirect, optionally gathered in a write buffer and sent in threshold-sized
 * chunks. TSkIOHandlerStack supplies the source with recv and send, and TSkServerIOHandlerStack
 * makes one per accepted connection.
 */
#include "SkIOHandler.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <istream>
#include <vector>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "SkStringList.h"

namespace {

const char kClosedGracefully[] = "Connection Closed Gracefully.";
const char kReadTimedOut[] = "Read timed out.";
const char kMaxLineLength[] = "Max line length exceeded.";
const char kMaxCapturedLines[] = "Maximum number of line allowed exceeded";
const char kNoDataToRead[] = "No data to read.";
const char kNotConnected[] = "Not Connected";

// Compacting the buffer only past this offset keeps ConsumeInput cheap for small reads.
constexpr size_t kCompactThreshold = 65536;
// Enough for the usual request head: a waiting connection keeps a buffer this size.
constexpr size_t kKeptInputCapacity = 4096;

}  // namespace

// ---- reading ----

bool TSkIOHandler::FillInputBufferWithin(int ATimeOutMs) {
  const TSkFillResult R = TryFillInputBuffer(ATimeOutMs);
  if (R == TSkFillResult::frClosed) throw ESkConnClosedGracefully(kClosedGracefully);
  // Returns true when bytes arrived and false on time-out. A peer's close throws only once no
  // buffered bytes are left.
  return R == TSkFillResult::frData;
}

TSkFillResult TSkIOHandler::TryFillInputBuffer(int ATimeOutMs) {
  // The close is sticky: after a zero-byte read, no further read of the source is tried.
  if (FClosedGracefully) return TSkFillResult::frClosed;
  // received into this thread's block: no allocation and no zero-filling per read
  thread_local std::vector<char> Received;
  // The block only grows, so a thread serving handlers with different receive sizes keeps the
  // largest.
  Received.resize(std::max(Received.size(), static_cast<size_t>(FRecvBufferSize)));
  const size_t Size = static_cast<size_t>(FRecvBufferSize);
  // After a write, the immediate read is skipped and the fill waits at once, using the caller's
  // time-out even when that is 0.
  const bool Tried = !FWroteSinceRead;
  int N = Tried ? ReadFromSourceNow(Received.data(), Size) : -1;
  FWroteSinceRead = false;
  if (N < 0) {
    // A time-out of 0 after a failed immediate read returns at once instead of waiting.
    if (Tried && ATimeOutMs == 0) return TSkFillResult::frTimedOut;   // nothing there, and no wait asked
    N = ReadFromSourceWithin(Received.data(), Size, ATimeOutMs);
    if (N < 0) return TSkFillResult::frTimedOut;
  }
  // A full block, or a source whose short reads do not prove it empty, may have more waiting.
  FSourceMayHoldMore = N == static_cast<int>(Size) || !ShortReadDrains();
  if (N == 0) {
    FClosedGracefully = true;
    // Unread bytes are still handed out first; the next fill then reports the close.
    return InputBufferIsEmpty() ? TSkFillResult::frClosed : TSkFillResult::frData;
  }
  std::string_view Block(Received.data(), static_cast<size_t>(N));
  std::string Intercepted;
  if (FIntercept) {
    Intercepted.assign(Block);
    FIntercept->Receive(Intercepted);
    Block = Intercepted;
  }
  // When all input has been read, the buffer restarts at 0. With unread bytes left, the consumed
  // prefix is dropped only past 64 KiB. Example: cursor 70000 in 70100 bytes keeps 100 bytes with
  // the cursor at 0, while cursor 1000 leaves the buffer as it is.
  if (FInputPos == FInputBuffer.size()) {
    FInputBuffer.clear();
    FInputPos = 0;
  } else if (FInputPos > kCompactThreshold) {
    FInputBuffer.erase(0, FInputPos);
    FInputPos = 0;
  }
  FInputBuffer += Block;
  return TSkFillResult::frData;
}

int TSkIOHandler::ReadFromSourceWithin(char* ABuffer, size_t ASize, int ATimeOutMs) {
  return WaitForData(ATimeOutMs) ? ReadFromSource(ABuffer, ASize) : -1;
}

void TSkIOHandler::FillInputBuffer() {
  // FReadLnTimedOut tells callers afterwards whether the last fill ended by time-out.
  FReadLnTimedOut = false;
  if (!FillInputBufferWithin(FReadTimeOut)) {
    FReadLnTimedOut = true;
    throw ESkReadTimedOut(kReadTimedOut);
  }
}

void TSkIOHandler::ReleaseInputBuffer() {
  // Only a fully read buffer grown past 4096 bytes is freed; the swap gives its memory back, which
  // clear does not promise.
  if (!InputBufferIsEmpty() || FInputBuffer.capacity() <= kKeptInputCapacity) return;
  std::string().swap(FInputBuffer);
  FInputPos = 0;
}

void TSkIOHandler::ConsumeInput(size_t ACount) {
  // Clamped so the cursor never passes the end of the buffer.
  FInputPos += std::min(ACount, FInputBuffer.size() - FInputPos);
}

size_t TSkIOHandler::FindLineEnd(size_t AFrom) const { return FInputBuffer.find('\n', AFrom); }

std::string TSkIOHandler::ReadLn(TSkEncoding AEncoding) {
  // Searched marks where the last search for LF stopped, so bytes already scanned are not searched
  // again after a fill.
  size_t Searched = FInputPos;
  for (;;) {
    const size_t LF = FindLineEnd(Searched);
    const size_t Limit = static_cast<size_t>(FMaxLineLength);
    size_t LineLen = (LF == std::string::npos ? FInputBuffer.size() : LF) - FInputPos;
    // A CR just before the LF is left out of the line; a bare LF also ends a line.
    if (LF != std::string::npos && LineLen > 0 && FInputBuffer[LF - 1] == '\r') --LineLen;
    // With no LF yet, the unread tail counts as the line so far, so an overlong line is caught
    // before its end arrives.
    if (LineLen > Limit) {
      if (FMaxLineAction == TSkMaxLineAction::maException) throw ESkMaxLineLengthExceeded(kMaxLineLength);
      // Split mode hands out the first Limit bytes and leaves the rest for the next call. Example:
      // limit 4 and "abcdefg\r\n" give "abcd", then "efg".
      std::string Line = FInputBuffer.substr(FInputPos, Limit);
      FInputPos += Limit;
      return EncodeText(Line, AEncoding);
    }
    if (LF != std::string::npos) {
      std::string Line = FInputBuffer.substr(FInputPos, LineLen);
      FInputPos = LF + 1;
      return EncodeText(Line, AEncoding);
    }
    Searched = FInputBuffer.size();
    const size_t Pos = FInputPos;
    FillInputBuffer();
    // Compaction moves the cursor back by as much as the scanned bytes moved, so Searched is
    // shifted by the same amount. When the buffer had been fully read, both restart at 0.
    Searched -= Pos - FInputPos;   // the buffer may have been compacted
  }
}

void TSkIOHandler::Capture(TSkStringList& ALines, std::string_view ADelimiter, bool AUsesDotTransparency) {
  int Added = 0;
  for (;;) {
    std::string Line = ReadLn();
    // The delimiter line ends the capture and is not added.
    if (Line == ADelimiter) return;
    if (FMaxCapturedLines > 0 && Added > FMaxCapturedLines) throw ESkMaxCapturedLinesExceeded(kMaxCapturedLines);
    // A line starting with two dots loses the first one, undoing dot stuffing.
    if (AUsesDotTransparency && Line.size() >= 2 && Line[0] == '.' && Line[1] == '.') Line.erase(0, 1);
    ALines.Add(std::move(Line));
    ++Added;
  }
}

void TSkIOHandler::ReadStream(std::string& AStream, int64_t ACount, bool AReadUntilDisconnect) {
  if (!AReadUntilDisconnect) {
    if (ACount <= 0) return;
    const size_t Want = AStream.size() + static_cast<size_t>(ACount);
    AStream.reserve(Want);
    for (;;) {
      // Buffered bytes are used first. A fill is asked for only while the count is still short,
      // and a time-out there throws.
      const size_t Take = std::min(Want - AStream.size(), FInputBuffer.size() - FInputPos);
      AStream.append(FInputBuffer, FInputPos, Take);
      FInputPos += Take;
      if (AStream.size() == Want) return;
      FillInputBuffer();
    }
  }
  // Reads until the peer closes: whatever is buffered and every later block is appended, with the
  // cursor kept at the end. A read time-out still propagates.
  AStream.append(InputBuffer());
  FInputPos = FInputBuffer.size();
  try {
    for (;;) {
      FillInputBuffer();
      AStream.append(InputBuffer());
      FInputPos = FInputBuffer.size();
    }
  } catch (const ESkConnClosedGracefully&) {
    // the peer's close ends the body
  }
}

void TSkIOHandler::DiscardInput(int ATimeOutMs) {
  // Unread input is dropped first, then every block that arrives before the deadline.
  FInputPos = FInputBuffer.size();
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeOutMs);
  try {
    for (;;) {
      const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
      // The wait shrinks to what is left before the deadline. Example: with 500 ms and a block at
      // 100 ms, the next wait is about 400 ms. A wait that ends with no data stops the loop.
      if (Left.count() <= 0 || !FillInputBufferWithin(static_cast<int>(Left.count()))) return;
      FInputPos = FInputBuffer.size();
    }
  } catch (const std::exception&) {
    // closed or failed: nothing more to throw away
  }
}

// ---- writing ----

std::string TSkIOHandler::EncodeText(std::string_view AText, TSkEncoding AEncoding) const {
  if (AEncoding == TSkEncoding::enDefault) AEncoding = FDefStringEncoding;
  std::string R(AText);
  // Only the 7-bit encoding changes bytes: each byte above 127 becomes '?'.
  if (AEncoding == TSkEncoding::en7Bit)
    for (char& C : R)
      if (static_cast<unsigned char>(C) > 127) C = '?';
  return R;
}

void TSkIOHandler::WriteDirect(std::string_view ABytes) {
  // Recorded so that the next fill skips its immediate read.
  FWroteSinceRead = true;
  if (FIntercept) {
    std::string Block(ABytes);   // the intercept may rewrite it
    FIntercept->Send(Block);
    // An intercept that empties the block sends nothing.
    if (!Block.empty()) WriteToSource(Block);
    return;
  }
  if (!ABytes.empty()) WriteToSource(ABytes);
}

void TSkIOHandler::Write(std::string_view ABytes) {
  if (!FWriteBuffer) {
    WriteDirect(ABytes);
    return;
  }
  FWriteBuffer->append(ABytes);
  // With a threshold, each full threshold-sized chunk is sent and the remainder is kept. Example:
  // a threshold of 1000 with 2500 bytes buffered sends two 1000-byte chunks and keeps 500. A
  // threshold of 0 holds everything until WriteBufferClose.
  if (FWriteBufferThreshhold > 0) {
    const size_t T = static_cast<size_t>(FWriteBufferThreshhold);
    size_t Sent = 0;
    while (FWriteBuffer->size() - Sent >= T) {
      WriteDirect(std::string_view(*FWriteBuffer).substr(Sent, T));
      Sent += T;
    }
    FWriteBuffer->erase(0, Sent);
  }
}

void TSkIOHandler::Write(std::string_view AText, TSkEncoding AEncoding) { Write(EncodeText(AText, AEncoding)); }

void TSkIOHandler::WriteLn(std::string_view AText) {
  std::string Line = EncodeText(AText, TSkEncoding::enDefault);
  Line += "\r\n";
  Write(Line);
}

void TSkIOHandler::Write(std::istream& AStream, int64_t ASize) {
  // clear resets the end-of-file and fail flags, so the seeks below work on a stream that was read
  // to its end.
  AStream.clear();
  if (ASize == 0) AStream.seekg(0, std::ios::beg);
  const auto Start = AStream.tellg();
  AStream.seekg(0, std::ios::end);
  const int64_t Rest = static_cast<int64_t>(AStream.tellg() - Start);
  AStream.seekg(Start);
  // A size of 0 sends the whole stream from its start. A negative size sends the rest from the
  // current position, and a positive one sends that many bytes from there.
  int64_t Left = ASize > 0 ? ASize : Rest;
  // read into this thread's block: no allocation and no zero-filling per block
  thread_local std::vector<char> Block;
  Block.resize(std::max(Block.size(), static_cast<size_t>(FSendBufferSize)));
  while (Left > 0) {
    AStream.read(Block.data(), static_cast<std::streamsize>(std::min<int64_t>(Left, FSendBufferSize)));
    const auto Got = AStream.gcount();
    // A stream shorter than the size asked for throws here.
    if (Got <= 0) throw ESkNoDataToRead(kNoDataToRead);
    Left -= Got;
    WriteDirect(std::string_view(Block.data(), static_cast<size_t>(Got)));
  }
}

void TSkIOHandler::WriteBufferOpen(int AThreshold) {
  // Any earlier write buffer is replaced, together with its content.
  FWriteBuffer = std::make_unique<std::string>();
  FWriteBufferThreshhold = AThreshold;
}

void TSkIOHandler::WriteBufferClose() {
  if (!FWriteBuffer) return;
  // The buffer is taken out before sending, so writing is unbuffered again even if the send
  // throws.
  std::unique_ptr<std::string> Pending = std::move(FWriteBuffer);
  if (!Pending->empty()) WriteDirect(*Pending);
}

// Buffered bytes are dropped unsent.
void TSkIOHandler::WriteBufferCancel() { FWriteBuffer.reset(); }

// ---- the plain socket handler ----

TSkIOHandlerStack::~TSkIOHandlerStack() { Close(); }

void TSkIOHandlerStack::SetUseNagle(bool AValue) {
  if (AValue == FUseNagle) return;
  FUseNagle = AValue;
  // TCP_NODELAY is the opposite of Nagle's algorithm. While no socket is allocated, the setting is
  // only stored.
  const int NoDelay = AValue ? 0 : 1;
  if (FBinding.HandleAllocated()) ::setsockopt(FBinding.Handle(), IPPROTO_TCP, TCP_NODELAY, &NoDelay, sizeof NoDelay);
}

bool TSkIOHandlerStack::Connected() const { return FBinding.HandleAllocated(); }

void TSkIOHandlerStack::Close() {
  // A held tail leaves now, with the end of the stream: closing with unread input would reset
  // the connection and drop it unsent.
  if (FTailHeld) FBinding.Shutdown(false);
  FBinding.CloseSocket();
}

void TSkIOHandlerStack::Abort() { FBinding.Shutdown(true); }

void TSkIOHandlerStack::RaiseSocketError(int AErrorCode) {
  FBinding.CloseSocket();
  throw ESkSocketError(AErrorCode);
}

int TSkIOHandlerStack::Receive(char* ABuffer, size_t ASize, int AFlags) {
  const int H = FBinding.Handle();
  if (H < 0) throw ESkNotConnected(kNotConnected);
  for (;;) {
    const ssize_t N = ::recv(H, ABuffer, ASize, AFlags);
    if (N >= 0) return static_cast<int>(N);
    // EAGAIN or EWOULDBLOCK means no data now, or that the receive time-out ran out, and returns
    // -1. EINTR retries, and any other error closes the socket and throws.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    if (errno != EINTR) RaiseSocketError(errno);
  }
}

int TSkIOHandlerStack::ReadFromSource(char* ABuffer, size_t ASize) {
  const int N = Receive(ABuffer, ASize, 0);
  if (N < 0) RaiseSocketError(EAGAIN);   // the socket's receive time-out ran out
  return N;
}

int TSkIOHandlerStack::ReadFromSourceNow(char* ABuffer, size_t ASize) { return Receive(ABuffer, ASize, MSG_DONTWAIT); }

void TSkIOHandlerStack::WriteToSource(std::string_view ABytes) {
  const int H = FBinding.Handle();
  if (H < 0) throw ESkNotConnected(kNotConnected);
  // While more output is to follow, MSG_MORE lets the kernel hold back the tail.
  FTailHeld = MoreToFollow();
  size_t Sent = 0;
  while (Sent < ABytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE. The loop
    // resends until every byte is taken.
    const ssize_t N = ::send(H, ABytes.data() + Sent, ABytes.size() - Sent, MSG_NOSIGNAL | (FTailHeld ? MSG_MORE : 0));
    if (N < 0) {
      if (errno == EINTR) continue;
      RaiseSocketError(errno);
    }
    Sent += static_cast<size_t>(N);
  }
}

int TSkIOHandlerStack::ReadFromSourceWithin(char* ABuffer, size_t ASize, int ATimeOutMs) {
  if (ATimeOutMs == 0) return ReadFromSourceNow(ABuffer, ASize);
  const int Wanted = std::max(ATimeOutMs, -1);
  // SO_RCVTIMEO is set only when the wanted time-out changes, with the last value cached in
  // FReceiveTimeOutMs. Example: 1500 ms becomes 1 s and 500000 µs, and any negative value becomes
  // no limit.
  if (Wanted != FReceiveTimeOutMs) {
    const int H = FBinding.Handle();
    if (H < 0) throw ESkNotConnected(kNotConnected);
    const timeval T{Wanted < 0 ? 0 : Wanted / 1000, Wanted < 0 ? 0 : Wanted % 1000 * 1000};   // 0: no limit
    if (::setsockopt(H, SOL_SOCKET, SO_RCVTIMEO, &T, sizeof T) < 0) RaiseSocketError(errno);
    FReceiveTimeOutMs = Wanted;
  }
  // Unlike in ReadFromSource, a time-out that runs out returns -1 here, and the fill reports it as
  // a time-out.
  return Receive(ABuffer, ASize, 0);
}

bool TSkIOHandlerStack::WaitForData(int ATimeOutMs) {
  const int H = FBinding.Handle();
  if (H < 0) throw ESkNotConnected(kNotConnected);
  return FBinding.Select(ATimeOutMs);
}

bool TSkIOHandlerStack::WaitForSpace(int ATimeOutMs) {
  const int H = FBinding.Handle();
  if (H < 0) throw ESkNotConnected(kNotConnected);
  return FBinding.Select(ATimeOutMs, true);
}

// ---- accepting ----

std::unique_ptr<TSkIOHandlerStack> TSkServerIOHandlerStack::MakeClientIOHandler() {
  return std::make_unique<TSkIOHandlerStack>();
}

std::unique_ptr<TSkIOHandler> TSkServerIOHandlerStack::Accept(TSkSocketHandle& AListening,
                                                              const std::atomic<bool>& AStopped) {
  // Waits in accept itself; a stop shuts the socket down, which ends the wait.
  while (!AStopped) {
    bool Retry = false;
    std::unique_ptr<TSkIOHandler> IO;
    try {
      IO = AcceptOne(AListening, Retry);
    } catch (const ESkSocketError&) {
      if (AStopped) break;   // the shut-down socket ended the wait
      throw;
    }
    // A null result means a retry or no pending client, so the loop tries again until stopped.
    if (IO) return IO;
  }
  return nullptr;
}

std::unique_ptr<TSkIOHandler> TSkServerIOHandlerStack::AcceptNow(TSkSocketHandle& AListening) {
  // Retries only while AcceptOne asks for it; with no pending client, it returns null at once.
  for (bool Retry = true; Retry;)
    if (std::unique_ptr<TSkIOHandler> IO = AcceptOne(AListening, Retry)) return IO;
  return nullptr;
}

std::unique_ptr<TSkIOHandler> TSkServerIOHandlerStack::AcceptOne(TSkSocketHandle& AListening, bool& ARetry) {
  sockaddr_storage Peer{};
  socklen_t PeerLen = sizeof Peer;
  // SOCK_CLOEXEC keeps the connection out of programs started by exec.
  const int H = ::accept4(AListening.Handle(), reinterpret_cast<sockaddr*>(&Peer), &PeerLen, SOCK_CLOEXEC);
  if (H < 0) {
    // a client that gave up between readiness and accept is not the listener's failure
    ARetry = errno == EINTR || errno == ECONNABORTED || errno == EPROTO;
    if (ARetry || errno == EAGAIN || errno == EWOULDBLOCK) return nullptr;
    throw ESkSocketError(errno);
  }
  ARetry = false;
  std::unique_ptr<TSkIOHandlerStack> IO = MakeClientIOHandler();
  IO->Binding().AcceptFrom(H, reinterpret_cast<sockaddr*>(&Peer), AListening);
  // The stored Nagle setting follows the listener's no-delay flag, so a later SetUseNagle with the
  // same value skips setsockopt.
  IO->FUseNagle = !AListening.NoDelay();
  IO->AfterAccept();
  return IO;
}
