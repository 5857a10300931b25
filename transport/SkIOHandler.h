#pragma once
// Per-connection buffered I/O over a socket, the intercept every block passes through, and the
// server-side handler that accepts connections. A TLS handler derives from TSkIOHandlerStack and
// replaces the raw receive/send while it is out of pass-through mode.
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "SkException.h"
#include "SkSocket.h"

class TSkStringList;
class TSkTCPConnection;

class ESkConnClosedGracefully : public ESkException { using ESkException::ESkException; };
class ESkNotConnected : public ESkException { using ESkException::ESkException; };
class ESkReadTimedOut : public ESkException { using ESkException::ESkException; };
class ESkMaxLineLengthExceeded : public ESkException { using ESkException::ESkException; };
class ESkMaxCapturedLinesExceeded : public ESkException { using ESkException::ESkException; };
class ESkNoDataToRead : public ESkException { using ESkException::ESkException; };

enum class TSkEncoding { enDefault, en7Bit, enUTF8, en8Bit };
enum class TSkMaxLineAction { maException, maSplit };
enum class TSkFillResult { frData, frTimedOut, frClosed };
// What a handler that could not go on without waiting waits for.
enum class TSkIOWait { None, Input, Output };

// Sees every received block before it is buffered and every written block before it reaches the
// socket; either may be rewritten in place. Runs on the thread serving the connection, one at a time.
class TSkConnectionIntercept {
public:
  virtual ~TSkConnectionIntercept() = default;
  virtual void Connect(TSkTCPConnection& AConnection) { (void)AConnection; }
  virtual void Disconnect() {}
  virtual void Receive(std::string& ABytes) { (void)ABytes; }
  virtual void Send(std::string& ABytes) { (void)ABytes; }
};

class TSkIOHandler {
public:
  TSkIOHandler() = default;
  virtual ~TSkIOHandler() = default;
  TSkIOHandler(const TSkIOHandler&) = delete;
  TSkIOHandler& operator=(const TSkIOHandler&) = delete;

  // Settings.
  int MaxLineLength() const { return FMaxLineLength; }
  void SetMaxLineLength(int AValue) { FMaxLineLength = AValue; }
  TSkMaxLineAction MaxLineAction() const { return FMaxLineAction; }
  void SetMaxLineAction(TSkMaxLineAction AValue) { FMaxLineAction = AValue; }
  int MaxCapturedLines() const { return FMaxCapturedLines; }
  void SetMaxCapturedLines(int AValue) { FMaxCapturedLines = AValue; }
  int ReadTimeOut() const { return FReadTimeOut; }   // milliseconds; -1 waits without limit
  void SetReadTimeOut(int AValue) { FReadTimeOut = AValue; }
  int RecvBufferSize() const { return FRecvBufferSize; }
  int SendBufferSize() const { return FSendBufferSize; }
  void SetSendBufferSize(int AValue) { FSendBufferSize = AValue; }
  TSkEncoding DefStringEncoding() const { return FDefStringEncoding; }
  void SetDefStringEncoding(TSkEncoding AValue) { FDefStringEncoding = AValue; }
  bool ClosedGracefully() const { return FClosedGracefully; }
  bool ReadLnTimedOut() const { return FReadLnTimedOut; }

  // The handler owns its intercept; installing one replaces (and frees) the previous.
  TSkConnectionIntercept* Intercept() const { return FIntercept.get(); }
  void SetIntercept(std::unique_ptr<TSkConnectionIntercept> AIntercept) { FIntercept = std::move(AIntercept); }

  // Reading. Every read raises "Connection Closed Gracefully." once the peer has closed and the
  // buffer is empty, and ESkReadTimedOut when a wait exceeds ReadTimeOut.
  void FillInputBuffer();                         // waits at most ReadTimeOut
  bool FillInputBufferWithin(int ATimeOutMs);     // false on time-out, nothing raised for it
  // The same, with the peer's close (nothing buffered) answered instead of raised: a spare
  // connection a browser opens and closes unused must not cost an exception.
  TSkFillResult TryFillInputBuffer(int ATimeOutMs);
  bool InputBufferIsEmpty() const { return FInputBuffer.size() == FInputPos; }
  // After a fill: whether the source may hold more at once. A plain socket that gave less than
  // was asked for is drained, and another read would only find nothing.
  bool SourceMayHoldMore() const { return FSourceMayHoldMore; }
  std::string_view InputBuffer() const { return std::string_view(FInputBuffer).substr(FInputPos); }
  void ConsumeInput(size_t ACount);
  std::string ReadLn(TSkEncoding AEncoding = TSkEncoding::enDefault);
  // Lines up to one equal to ADelimiter (not added); lines starting ".." lose one '.' when asked.
  void Capture(TSkStringList& ALines, std::string_view ADelimiter = "", bool AUsesDotTransparency = true);
  // Appends ACount bytes to AStream, or everything until the peer closes.
  void ReadStream(std::string& AStream, int64_t ACount, bool AReadUntilDisconnect = false);
  // Throws the received bytes away until the peer closes or ATimeOutMs pass.
  void DiscardInput(int ATimeOutMs);

  // Writing.
  void Write(std::string_view ABytes);
  void Write(std::string_view AText, TSkEncoding AEncoding);
  void WriteLn(std::string_view AText = {});
  // ASize 0: the whole stream from its start; negative: from the current position to the end.
  void Write(std::istream& AStream, int64_t ASize);
  void WriteBufferOpen(int AThreshold = -1);
  void WriteBufferClose();
  void WriteBufferCancel();
  bool WriteBufferingActive() const { return FWriteBuffer != nullptr; }
  // More bytes follow the next sends at once, or the end of the stream does: a socket may hold
  // them back so that they leave together (a header block and a small body in one segment; an
  // answer's tail and the close). Cleared by the caller.
  bool MoreToFollow() const { return FMoreToFollow; }
  void SetMoreToFollow(bool AValue) { FMoreToFollow = AValue; }

  virtual bool Connected() const = 0;
  virtual void Close() = 0;
  // Called from another thread (the stopping server): wakes a blocked read or write.
  virtual void Abort() = 0;
  virtual void AfterAccept() {}
  // False on time-out; true when the peer may take more bytes (or the connection failed).
  virtual bool WaitForSpace(int ATimeOutMs) { (void)ATimeOutMs; return true; }
  // False on time-out; true when readable (data, close or error), or data is held already.
  virtual bool WaitForData(int ATimeOutMs) = 0;
  // An input buffer a large request left behind goes, so a waiting connection stays small.
  void ReleaseInputBuffer();
  // TLS seam: a TLS handler answers true and leaves pass-through when told to (the handshake
  // then runs at once), or, without waiting, one move at a time through ContinueTLS.
  virtual bool IsSSL() const { return false; }
  virtual void SetPassThrough(bool AValue) { (void)AValue; }
  // Moves the handshake on as far as it goes without waiting: what it waits for next (None: done,
  // pass-through has ended). ATimedOut: its time ran out, which raises as a failed handshake.
  virtual TSkIOWait ContinueTLS(bool ATimedOut) { (void)ATimedOut; return TSkIOWait::None; }

protected:
  // >0 bytes received, 0 peer closed; raises on socket errors.
  virtual int ReadFromSource(char* ABuffer, size_t ASize) = 0;
  // As ReadFromSource without waiting; -1 when nothing is there yet. A handler without a
  // non-blocking read asks WaitForData with no wait: answering -1 regardless would leave a
  // serving step waiting for input that has long arrived.
  virtual int ReadFromSourceNow(char* ABuffer, size_t ASize) {
    return WaitForData(0) ? ReadFromSource(ABuffer, ASize) : -1;
  }
  // Sends all of ABytes; raises on socket errors.
  virtual void WriteToSource(std::string_view ABytes) = 0;
  // A read that returns less than asked for emptied the source (true for a plain socket; a TLS
  // read returns one record however many wait).
  virtual bool ShortReadDrains() const { return false; }
  // As ReadFromSource, waiting up to ATimeOutMs (-1: no limit) for the first byte; -1 on time-out.
  virtual int ReadFromSourceWithin(char* ABuffer, size_t ASize, int ATimeOutMs);
  void WriteDirect(std::string_view ABytes);

private:
  std::string EncodeText(std::string_view AText, TSkEncoding AEncoding) const;
  size_t FindLineEnd(size_t AFrom) const;

  std::string FInputBuffer;
  size_t FInputPos = 0;
  std::unique_ptr<std::string> FWriteBuffer;
  int FWriteBufferThreshhold = -1;
  std::unique_ptr<TSkConnectionIntercept> FIntercept;
  int FMaxLineLength = 16384;
  TSkMaxLineAction FMaxLineAction = TSkMaxLineAction::maException;
  int FMaxCapturedLines = -1;
  int FReadTimeOut = -1;
  int FRecvBufferSize = 32768;
  int FSendBufferSize = 32768;
  TSkEncoding FDefStringEncoding = TSkEncoding::en7Bit;
  bool FClosedGracefully = false;
  bool FReadLnTimedOut = false;
  bool FMoreToFollow = false;
  // An answer went out since the last read: the next request has rarely arrived yet, so the
  // next read waits at once instead of first trying.
  bool FWroteSinceRead = false;
  bool FSourceMayHoldMore = true;
};

// The plain socket handler.
class TSkIOHandlerStack : public TSkIOHandler {
public:
  TSkIOHandlerStack() = default;
  ~TSkIOHandlerStack() override;
  TSkSocketHandle& Binding() { return FBinding; }
  const TSkSocketHandle& Binding() const { return FBinding; }
  bool UseNagle() const { return FUseNagle; }
  void SetUseNagle(bool AValue);

  bool Connected() const override;
  void Close() override;
  void Abort() override;
  bool WaitForSpace(int ATimeOutMs) override;
  bool WaitForData(int ATimeOutMs) override;

protected:
  int ReadFromSource(char* ABuffer, size_t ASize) override;
  // A request usually arrives with its connection: trying first spares a poll per read.
  int ReadFromSourceNow(char* ABuffer, size_t ASize) override;
  void WriteToSource(std::string_view ABytes) override;
  bool ShortReadDrains() const override { return true; }
  // One blocking receive bounded by the socket's receive time-out, instead of a poll and then a
  // receive: a kept connection's next request costs one system call fewer.
  int ReadFromSourceWithin(char* ABuffer, size_t ASize, int ATimeOutMs) override;
  [[noreturn]] void RaiseSocketError(int AErrorCode);

private:
  // One receive with AFlags; -1 when nothing came (MSG_DONTWAIT, or the receive time-out ran out).
  int Receive(char* ABuffer, size_t ASize, int AFlags);

  friend class TSkServerIOHandlerStack;   // an accepted socket starts with its listener's setting
  TSkSocketHandle FBinding;
  bool FUseNagle = true;
  bool FTailHeld = false;   // the last send was held back for what follows it
  int FReceiveTimeOutMs = -1;   // as last set on the socket (-1: none, the socket's default)
};

// Accepts on a listening binding and makes the new connection's IO handler.
class TSkServerIOHandler {
public:
  virtual ~TSkServerIOHandler() = default;
  virtual void Init() {}                 // each time the server starts
  // Returns none once AStopped is set and the listening socket shut down (which wakes a wait).
  virtual std::unique_ptr<TSkIOHandler> Accept(TSkSocketHandle& AListening, const std::atomic<bool>& AStopped) = 0;
  // On a non-blocking listening socket: none when no connection is queued.
  virtual std::unique_ptr<TSkIOHandler> AcceptNow(TSkSocketHandle& AListening) = 0;
  virtual void Shutdown() {}             // each time the server stops
};

class TSkServerIOHandlerStack : public TSkServerIOHandler {
public:
  std::unique_ptr<TSkIOHandler> Accept(TSkSocketHandle& AListening, const std::atomic<bool>& AStopped) override;
  std::unique_ptr<TSkIOHandler> AcceptNow(TSkSocketHandle& AListening) override;

protected:
  virtual std::unique_ptr<TSkIOHandlerStack> MakeClientIOHandler();

private:
  // One accept; none when nothing is queued (or the client gave up meanwhile), ARetry then says
  // whether another try may find one.
  std::unique_ptr<TSkIOHandler> AcceptOne(TSkSocketHandle& AListening, bool& ARetry);
};
