#include "SkCustomHTTPServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "SkCodec.h"
#include "SkHTTPRequestParser.h"
#include "SkStrUtils.h"
#include "SkURI.h"

namespace {

const char kCannotChangeSessionState[] = "Cannot change session state when the server is active.";
const char kCannotPark[] = "A request can be parked only by its command hook, before its answer is written.";

// After an early answer (the body may still be on its way) the server stops sending, throws the
// rest away for at most this long and then closes, so the client reads the answer instead of a reset.
constexpr int kLingerMs = 2000;
// Memory set aside for a body before its bytes arrive.
constexpr int64_t kBodyReserve = 1 << 20;

// The client went away, or stopped reading until the write time-out cut it.
bool IsQuietSocketError(int ACode) {
  return ACode == ECONNRESET || ACode == EPIPE || ACode == ENOTCONN || ACode == EBADF || ACode == ESHUTDOWN ||
         ACode == EAGAIN || ACode == EWOULDBLOCK || ACode == ETIMEDOUT;
}

bool VersionAtLeast11(const std::string& AVersion) {
  // "HTTP/major.minor", checked by the parser
  const size_t Dot = AVersion.find('.');
  const int Major = StrToIntDef(std::string_view(AVersion).substr(5, Dot - 5), 0);
  const int Minor = StrToIntDef(std::string_view(AVersion).substr(Dot + 1), 0);
  return Major > 1 || (Major == 1 && Minor > 0);
}

// HTTP/1.1 keeps a connection unless told to close; 1.0 only when asked to keep it.
bool ClientKeepsAlive(const TSkHTTPRequestInfo& ARequest) {
  if (ContainsText(ARequest.Connection(), "close")) return false;
  return VersionAtLeast11(ARequest.Version()) || ContainsText(ARequest.Connection(), "keep-alive");
}

// Every Content-Length value (lines and comma lists) a number, and all of them the same.
bool LengthIsSound(const TSkHTTPRequestInfo& ARequest) {
  TSkStringList Values;
  ARequest.RawHeaders().Extract("Content-Length", Values);
  if (Values.Count() == 0) return true;
  std::string First;
  for (const std::string& Line : Values)
    for (const std::string& Piece : SplitString(Line, ',')) {
      const std::string Value = Trim(Piece);
      int64_t N = -1;
      if (!TryStrToInt64(Value, N) || N < 0 || (!First.empty() && Value != First)) return false;
      if (First.empty()) First = Value;
    }
  return ARequest.HasContentLength();
}

void SplitParamsInto(const std::string& AText, TSkStringList& AParams) {
  if (AText.empty()) return;
  for (const std::string& Piece : SplitString(AText, '&')) AParams.Add(TSkURI::URLDecode(ReplaceAll(Piece, "+", " ")));
}

}  // namespace

// The request under way: made when its first byte arrives, gone once it is answered.
struct TSkHTTPExchange {
  TSkHTTPRequestParser Parser;
  std::unique_ptr<TSkHTTPRequestInfo> Request;     // from the end of the head
  std::unique_ptr<TSkHTTPResponseInfo> Response;
  bool BodyToClose = false;   // no length: the body ends when the client closes its sending side
  int64_t MaxBody = 0;        // the most body bytes this request may send
  TSkClock::time_point BodyStart;
  bool Dispatching = false;   // its command hook runs: it may park the request
  std::shared_ptr<TSkParkedRequest> Parked;
  ~TSkHTTPExchange() {
    if (Parked) Parked->Detach();
  }
};

// What a connection keeps between two steps: where it is, and the request under way. Between
// requests of a kept connection only the small part is left.
struct TSkHTTPConnectionState : TSkConnectionState {
  enum class TPhase { Handshake, Idle, Head, Body, Parked, Linger };
  TPhase Phase = TPhase::Head;
  TSkClock::time_point Deadline = kSkNever;   // of the head, the idle wait, the handshake or the linger
  int Served = 0;
  std::unique_ptr<TSkHTTPExchange> Exchange;
};

namespace {

using TWaitFor = TSkNextStep::TWaitFor;

TSkNextStep WaitFor(TWaitFor AWhat, TSkClock::time_point ADeadline) { return {AWhat, ADeadline}; }

}  // namespace

TSkCustomHTTPServer::TSkCustomHTTPServer() {
  SetName("TSkCustomHTTPServer");
  SetDefaultPort(80);
  SetDeferAccept(1);   // an HTTP client speaks first
  SetWriteTimeOut(30000);   // a client that stops reading its answer is cut
}

// Stopped here, not in the base: connection threads call this class's overrides until they end.
TSkCustomHTTPServer::~TSkCustomHTTPServer() { StopServer(); }

void TSkCustomHTTPServer::SetSessionState(bool AValue) {
  if (Active()) throw ESkException(kCannotChangeSessionState);
  FSessionState = AValue;
}

TSkHTTPConnectionState& TSkCustomHTTPServer::StateOf(TSkContext& AContext) {
  if (!AContext.State()) AContext.SetState(std::make_unique<TSkHTTPConnectionState>());
  return static_cast<TSkHTTPConnectionState&>(*AContext.State());
}

TSkClock::time_point TSkCustomHTTPServer::After(int AMs) const {
  return AMs > 0 ? TSkClock::now() + std::chrono::milliseconds(AMs) : kSkNever;
}

void TSkCustomHTTPServer::ConnectionOpened(TSkContext& AContext) {
  TSkIOHandler& IO = AContext.Connection().IOHandler();
  IO.SetReadTimeOut(FReadTimeOut > 0 ? FReadTimeOut : -1);
  TSkHTTPConnectionState& S = StateOf(AContext);
  // the handshake gets the time a request head gets, so a silent client cannot hold the connection
  S.Deadline = After(FReadTimeOut);
  S.Phase = IO.IsSSL() && DoQuerySSLPort(AContext.Binding().Port()) ? TSkHTTPConnectionState::TPhase::Handshake
                                                                     : TSkHTTPConnectionState::TPhase::Head;
  if (S.Phase == TSkHTTPConnectionState::TPhase::Head) TSkCustomTCPServer::ConnectionOpened(AContext);
}

void TSkCustomHTTPServer::SendStatusPage(TSkTCPConnection& AConnection, int ACode) {
  TSkHTTPResponseInfo R(&AConnection, this);
  R.SetResponseNo(ACode);
  R.SetCloseConnection(true);
  R.SetServer(Trim(FServerSoftware));
  R.SetContentType("text/html");
  R.SetContentText("<HTML><BODY><B>" + std::to_string(ACode) + " " + R.ResponseText() + "</B></BODY></HTML>");
  R.WriteContent();
}

void TSkCustomHTTPServer::ConnectionLimitReached(TSkTCPConnection& AConnection) {
  // a TLS client could not read a plain page: it is just closed
  if (!AConnection.IOHandler().IsSSL()) SendStatusPage(AConnection, 503);
  // runs on the accepting thread: throw away only what has already arrived, never wait
  if (AConnection.Socket()) AConnection.Socket()->Binding().Shutdown(false);
  AConnection.IOHandler().DiscardInput(0);
}

bool TSkCustomHTTPServer::ServeConnection(TSkContext& AContext) {
  ServeBlocking(AContext);
  return false;
}

std::shared_ptr<TSkParkedRequest> TSkCustomHTTPServer::Park(TSkContext& AContext, int ATimeOutMs,
                                                            TSkAnswerFill AOnExpiry) {
  TSkHTTPExchange* X = StateOf(AContext).Exchange.get();
  if (!X || !X->Dispatching || X->Parked || X->Response->HeaderHasBeenWritten()) throw ESkException(kCannotPark);
  X->Parked.reset(new TSkParkedRequest(*this, AContext, After(ATimeOutMs), std::move(AOnExpiry)));
  return X->Parked;
}

TSkNextStep TSkCustomHTTPServer::ServeStep(TSkContext& AContext, TSkWake AWake) {
  TSkTCPConnection& Conn = AContext.Connection();
  try {
    const TSkNextStep Next = Advance(AContext, StateOf(AContext), AWake);
    if (Next.WaitFor != TWaitFor::Close) return Next;
  } catch (const ESkSocketError& E) {
    if (!IsQuietSocketError(E.ErrorCode())) {
      ReleaseAddressSlot(AContext);
      Conn.Disconnect();
      throw;
    }
  } catch (const ESkNotConnected&) {
    // closed locally, by the stop procedure
  } catch (...) {
    ReleaseAddressSlot(AContext);
    Conn.Disconnect();
    throw;
  }
  // closed at once: OnDisconnect and the rest of the connection's end come after
  ReleaseAddressSlot(AContext);
  Conn.Disconnect();
  return {};
}

TSkNextStep TSkCustomHTTPServer::Advance(TSkContext& AContext, TSkHTTPConnectionState& AState, TSkWake AWake) {
  using TPhase = TSkHTTPConnectionState::TPhase;
  switch (AState.Phase) {
    case TPhase::Handshake: return Handshake(AContext, AState, AWake);
    case TPhase::Idle: return AwaitRequest(AContext, AState, AWake);
    case TPhase::Head: return ReadHead(AContext, AState, AWake);
    case TPhase::Body: return ReadBody(AContext, AState, AWake);
    case TPhase::Parked: return AnswerParked(AContext, AState, AWake);
    case TPhase::Linger: return Linger(AContext, AState, AWake);
  }
  return {};
}

TSkNextStep TSkCustomHTTPServer::Handshake(TSkContext& AContext, TSkHTTPConnectionState& AState, TSkWake AWake) {
  const TSkIOWait Need = AContext.Connection().IOHandler().ContinueTLS(AWake == TSkWake::TimedOut);
  if (Need != TSkIOWait::None) return WaitFor(Need == TSkIOWait::Input ? TWaitFor::Input : TWaitFor::Output, AState.Deadline);
  // a speed throttle installed here sees only what is sent after the handshake
  TSkCustomTCPServer::ConnectionOpened(AContext);
  AState.Phase = TSkHTTPConnectionState::TPhase::Head;
  AState.Deadline = After(FReadTimeOut);
  return ReadHead(AContext, AState, TSkWake::Ready);
}

// Between two requests of a kept connection.
TSkNextStep TSkCustomHTTPServer::AwaitRequest(TSkContext& AContext, TSkHTTPConnectionState& AState, TSkWake AWake) {
  TSkIOHandler& IO = AContext.Connection().IOHandler();
  if (IO.InputBufferIsEmpty()) {
    const TSkFillResult Got = IO.TryFillInputBuffer(0);
    if (Got == TSkFillResult::frClosed) return {};   // the client is done with the connection
    if (Got == TSkFillResult::frTimedOut)
      return AWake == TSkWake::TimedOut ? TSkNextStep{} : WaitFor(TWaitFor::Input, AState.Deadline);
  }
  // a request begun within the idle time has the read time-out to arrive in
  AState.Phase = TSkHTTPConnectionState::TPhase::Head;
  AState.Deadline = After(FReadTimeOut);
  return ReadHead(AContext, AState, TSkWake::Ready);
}

TSkNextStep TSkCustomHTTPServer::ReadHead(TSkContext& AContext, TSkHTTPConnectionState& AState, TSkWake AWake) {
  TSkIOHandler& IO = AContext.Connection().IOHandler();
  if (!AState.Exchange) {
    AState.Exchange = std::make_unique<TSkHTTPExchange>();
    TSkHTTPRequestParser& P = AState.Exchange->Parser;
    P.SetMaxLineLength(IO.MaxLineLength());
    P.SetMaxHeaderLines(FMaximumHeaderLineCount);
    P.SetMaxHeaderSize(FMaxHeaderSize);
    IO.SetMaxCapturedLines(FMaximumHeaderLineCount);
  }
  TSkHTTPRequestParser& Parser = AState.Exchange->Parser;
  // the whole head must arrive by the deadline, so a client trickling bytes cannot hold the connection
  for (bool Read = false;; Read = true) {
    if (IO.InputBufferIsEmpty()) {
      if (Read && !IO.SourceMayHoldMore()) return WaitFor(TWaitFor::Input, AState.Deadline);
      const TSkFillResult Got = IO.TryFillInputBuffer(0);
      if (Got == TSkFillResult::frClosed) {
        if (!Parser.Started()) return {};   // a spare connection closed unused
        IO.FillInputBufferWithin(0);   // raises "Connection Closed Gracefully." for the cut-off request
      }
      if (Got == TSkFillResult::frTimedOut) {
        if (AWake != TSkWake::TimedOut) return WaitFor(TWaitFor::Input, AState.Deadline);
        if (!Parser.Started()) return {};   // an idle connection is just closed
        return AnswerAndLinger(AContext, AState, 408);
      }
    }
    const TSkFeedResult R = Parser.Feed(IO.InputBuffer());
    IO.ConsumeInput(Parser.Consumed());
    if (R == TSkFeedResult::Complete) return BeginRequest(AContext, AState);
    if (R == TSkFeedResult::Rejected) return RefuseHead(AContext, AState);
  }
}

// The answer to a head the parser refused: a status page, or for a request line that is not one
// (or too long) no answer at all. Header lines over their caps are reported as well.
TSkNextStep TSkCustomHTTPServer::RefuseHead(TSkContext& AContext, TSkHTTPConnectionState& AState) {
  const TSkHTTPRequestParser& P = AState.Exchange->Parser;
  const char* Message = P.RejectMessage();
  switch (P.Reject()) {
    case TSkRequestReject::ErrorParsingCommand: throw ESkHTTPErrorParsingCommand(Message);
    case TSkRequestReject::MaxLineLength:
      if (P.RejectStatus() == 0) throw ESkMaxLineLengthExceeded(Message);
      ConnectionFailed(AContext, ESkMaxLineLengthExceeded(Message));
      break;
    case TSkRequestReject::MaxHeaderLines: ConnectionFailed(AContext, ESkMaxCapturedLinesExceeded(Message)); break;
    default: break;
  }
  return AnswerAndLinger(AContext, AState, P.RejectStatus());
}

TSkNextStep TSkCustomHTTPServer::BeginRequest(TSkContext& AContext, TSkHTTPConnectionState& AState) {
  TSkTCPConnection& Conn = AContext.Connection();
  TSkIOHandler& IO = Conn.IOHandler();
  TSkHTTPExchange& X = *AState.Exchange;
  X.Request = std::make_unique<TSkHTTPRequestInfo>();
  X.Response = std::make_unique<TSkHTTPResponseInfo>(&Conn, this);
  TSkHTTPRequestInfo& Request = *X.Request;
  TSkHTTPResponseInfo& Response = *X.Response;
  Response.SetServer(Trim(FServerSoftware));
  Request.FRawHeaders = std::move(X.Parser.Headers());
  Request.ProcessHeaders();
  Request.FVersion = X.Parser.Version();
  const bool MayKeepOpen = FKeepAlive && (FMaxKeepAliveRequests <= 0 || AState.Served + 1 < FMaxKeepAliveRequests);
  Response.SetCloseConnection(!MayKeepOpen || !ClientKeepsAlive(Request));
  Request.FCommand = UpperCase(X.Parser.Method());
  Request.FRawHTTPCommand = X.Parser.RequestLine();
  Request.FRemoteIP = Conn.Socket() ? Conn.Socket()->Binding().PeerIP() : std::string();
  Request.FCommandType = SkCommandType(Request.FCommand);
  Response.SetHeadRequest(Request.FCommandType == THTTPCommandType::hcHEAD);

  // A length that is not a number, two lengths that differ, or a coded body cannot be framed:
  // refuse instead of guessing (a proxy in front may have framed it by the other length).
  if (!LengthIsSound(Request)) return AnswerAndLinger(AContext, AState, 400);
  const std::string Coding = Request.RawHeaders().Values("Transfer-Encoding");
  if (!Coding.empty() && !SameText(Coding, "identity")) return AnswerAndLinger(AContext, AState, 411);

  if (!DoHeadersAvailable(AContext, Request.RawHeaders())) {
    std::string Content, Reason;
    int Status = 403;
    DoHeadersBlocked(AContext, Request.RawHeaders(), Content, Reason, Status);
    Response.SetResponseNo(Status);
    if (!Reason.empty()) Response.SetResponseText(Reason);
    Response.SetContentText(Content);
    Response.SetCloseConnection(true);
    Response.WriteHeader();
    if (!Content.empty()) Response.WriteContent();
    return StartLinger(AContext, AState);
  }
  X.MaxBody = FMaxBodySize;
  if (OnBodyLimit)
    if (const int64_t Limit = OnBodyLimit(X.Parser.Target()); Limit >= 0) X.MaxBody = std::min(Limit, FMaxBodySize);
  if (Request.ContentLength() > X.MaxBody) return AnswerAndLinger(AContext, AState, 413);
  if (IO.InputBufferIsEmpty() && VersionAtLeast11(Request.FVersion) && !Request.Expect().empty()) {
    if (DoHeaderExpectations(AContext, Request.Expect())) {
      if (ContainsText(Request.Expect(), "100-continue")) IO.Write(Request.FVersion + " 100 Continue\r\n\r\n");
    } else {
      Response.SetResponseNo(417);
      Response.SetResponseText("");
      Response.SetCloseConnection(true);
      Response.WriteHeader();
      return StartLinger(AContext, AState);
    }
  }
  // Without a length a POST's body runs to the close, unless the connection is to be kept: then it
  // has none, as HTTP/1.1 says, so the next request is never taken for its body.
  X.BodyToClose = !Request.HasContentLength() && Request.FCommandType == THTTPCommandType::hcPOST &&
                  !(FKeepAlive && ClientKeepsAlive(Request));
  // only what has arrived takes memory: a length alone must not reserve a large body
  const int64_t Expected = Request.ContentLength() > 0 ? Request.ContentLength() : X.BodyToClose ? X.MaxBody : 0;
  Request.FPostStream.reserve(static_cast<size_t>(std::min<int64_t>(Expected, kBodyReserve)));
  X.BodyStart = TSkClock::now();
  AState.Phase = TSkHTTPConnectionState::TPhase::Body;
  return ReadBody(AContext, AState, TSkWake::Ready);
}

TSkNextStep TSkCustomHTTPServer::ReadBody(TSkContext& AContext, TSkHTTPConnectionState& AState, TSkWake AWake) {
  TSkIOHandler& IO = AContext.Connection().IOHandler();
  TSkHTTPExchange& X = *AState.Exchange;
  TSkHTTPRequestInfo& Request = *X.Request;
  const bool Counted = Request.ContentLength() > 0;
  if (!Counted && !X.BodyToClose) return Dispatch(AContext, AState);
  const int64_t Limit = Counted ? Request.ContentLength() : X.MaxBody + 1;
  std::string& Body = Request.FPostStream;
  for (bool Read = false;; Read = true) {
    const int64_t Left = Limit - static_cast<int64_t>(Body.size());
    const size_t Take = static_cast<size_t>(std::min<int64_t>(Left, static_cast<int64_t>(IO.InputBuffer().size())));
    Body.append(IO.InputBuffer().substr(0, Take));
    IO.ConsumeInput(Take);
    if (static_cast<int64_t>(Body.size()) == Limit) break;
    const TSkFillResult Got = Read && !IO.SourceMayHoldMore() ? TSkFillResult::frTimedOut : IO.TryFillInputBuffer(0);
    if (Got == TSkFillResult::frClosed) {
      if (Counted) IO.FillInputBufferWithin(0);   // shorter than its length: raises, no answer
      break;                                      // the close ends a body without length
    }
    if (Got == TSkFillResult::frTimedOut) {
      if (AWake == TSkWake::TimedOut) return AnswerAndLinger(AContext, AState, 408);
      const int Wait = BodyWait(X.BodyStart, static_cast<int64_t>(Body.size()));
      return WaitFor(TWaitFor::Input, Wait < 0 ? kSkNever : TSkClock::now() + std::chrono::milliseconds(Wait));
    }
    AWake = TSkWake::Ready;
  }
  if (!Counted && static_cast<int64_t>(Body.size()) > X.MaxBody) {
    Body.clear();
    return AnswerAndLinger(AContext, AState, 413);
  }
  return Dispatch(AContext, AState);
}

TSkNextStep TSkCustomHTTPServer::Dispatch(TSkContext& AContext, TSkHTTPConnectionState& AState) {
  TSkHTTPExchange& X = *AState.Exchange;
  // a body that ended with the client's sending side leaves nothing to read the next request from
  if (X.BodyToClose) X.Response->SetCloseConnection(true);
  DecodeRequest(AContext, *X.Request, X.Parser.Target());
  X.Dispatching = true;
  RunAndAnswer(AContext, AState, [&] {
    switch (X.Request->FCommandType) {
      case THTTPCommandType::hcHEAD:
      case THTTPCommandType::hcGET:
      case THTTPCommandType::hcPOST: DoCommandGet(AContext, *X.Request, *X.Response); break;
      default: DoCommandOther(AContext, *X.Request, *X.Response); break;
    }
  });
  X.Dispatching = false;
  if (!X.Parked) return AfterAnswer(AContext, AState);
  AState.Phase = TSkHTTPConnectionState::TPhase::Parked;
  // parked as the server stops: answered at once
  if (!Active()) return AnswerParked(AContext, AState, TSkWake::Woken);
  return WaitFor(TWaitFor::Wake, X.Parked->Deadline());
}

TSkNextStep TSkCustomHTTPServer::AnswerParked(TSkContext& AContext, TSkHTTPConnectionState& AState, TSkWake AWake) {
  TSkHTTPExchange& X = *AState.Exchange;
  TSkAnswerFill Fill;
  switch (X.Parked->Resolve(AWake, !Active(), Fill)) {
    case TSkParkedRequest::TOutcome::Waiting: return WaitFor(TWaitFor::Wake, X.Parked->Deadline());
    case TSkParkedRequest::TOutcome::Gone: return {};
    case TSkParkedRequest::TOutcome::Answer: break;
  }
  X.Parked.reset();
  RunAndAnswer(AContext, AState, [&] {
    if (Fill)
      Fill(AContext, *X.Request, *X.Response);
    else
      X.Response->SetResponseNo(204);
  });
  return AfterAnswer(AContext, AState);
}

void TSkCustomHTTPServer::RunAndAnswer(TSkContext& AContext, TSkHTTPConnectionState& AState,
                                       const std::function<void()>& AFill) {
  TSkHTTPExchange& X = *AState.Exchange;
  TSkHTTPResponseInfo& Response = *X.Response;
  try {
    AFill();
  } catch (const ESkSocketError&) {
    throw;
  } catch (const ESkNotConnected&) {
    throw;
  } catch (const ESkConnClosedGracefully&) {
    throw;
  } catch (const std::exception& E) {
    X.Parked.reset();   // a hook that parks and then fails is answered now (its handle is given up)
    // after a header the client has already framed, the error text can only end the connection
    if (Response.HeaderHasBeenWritten()) Response.SetCloseConnection(true);
    Response.SetResponseNo(500);
    Response.SetContentText(E.what());
    DoCommandError(AContext, *X.Request, Response, E);
  }
  if (X.Parked) return;
  if (!Active()) Response.SetCloseConnection(true);   // stopping: this is the connection's last answer
  const bool HasContent = !Response.ContentText().empty() || Response.ContentStream();
  if (Response.HeaderHasBeenWritten()) {
    if (HasContent) Response.WriteContent();
  } else if (HasContent || !Response.AuthRealm().empty()) {
    // header and content together, in one send when it is small (a realm's page is made with
    // the header)
    Response.WriteContent();
  } else {
    Response.WriteHeader();
  }
}

TSkNextStep TSkCustomHTTPServer::AfterAnswer(TSkContext& AContext, TSkHTTPConnectionState& AState) {
  const bool Close = AState.Exchange->Response->CloseConnection();
  AState.Exchange.reset();
  ++AState.Served;
  if (Close) return {};
  TSkIOHandler& IO = AContext.Connection().IOHandler();
  AState.Phase = TSkHTTPConnectionState::TPhase::Idle;
  AState.Deadline = After(FKeepAliveTimeOut);
  if (!IO.InputBufferIsEmpty()) return AwaitRequest(AContext, AState, TSkWake::Ready);   // pipelined
  IO.ReleaseInputBuffer();
  return WaitFor(TWaitFor::Input, AState.Deadline);
}

TSkNextStep TSkCustomHTTPServer::AnswerAndLinger(TSkContext& AContext, TSkHTTPConnectionState& AState, int AStatus) {
  SendStatusPage(AContext.Connection(), AStatus);
  return StartLinger(AContext, AState);
}

// After an early answer (the body may still be on its way) the server stops sending, throws the
// rest away for a while and then closes, so the client reads the answer instead of a reset.
TSkNextStep TSkCustomHTTPServer::StartLinger(TSkContext& AContext, TSkHTTPConnectionState& AState) {
  TSkTCPConnection& Conn = AContext.Connection();
  ReleaseAddressSlot(AContext);
  AState.Exchange.reset();
  if (!Conn.Connected()) return {};
  if (Conn.Socket()) Conn.Socket()->Binding().Shutdown(false);
  AState.Phase = TSkHTTPConnectionState::TPhase::Linger;
  AState.Deadline = TSkClock::now() + std::chrono::milliseconds(kLingerMs);
  return Linger(AContext, AState, TSkWake::Ready);
}

TSkNextStep TSkCustomHTTPServer::Linger(TSkContext& AContext, TSkHTTPConnectionState& AState, TSkWake AWake) {
  TSkIOHandler& IO = AContext.Connection().IOHandler();
  try {
    for (;;) {
      IO.ConsumeInput(IO.InputBuffer().size());
      if (AWake == TSkWake::TimedOut || TSkClock::now() >= AState.Deadline) return {};
      const TSkFillResult Got = IO.TryFillInputBuffer(0);
      if (Got == TSkFillResult::frClosed) return {};
      if (Got == TSkFillResult::frTimedOut) return WaitFor(TWaitFor::Input, AState.Deadline);
    }
  } catch (const std::exception&) {
    return {};   // closed or failed: nothing more to throw away
  }
}

int TSkCustomHTTPServer::BodyWait(std::chrono::steady_clock::time_point AStart, int64_t AReceived) const {
  using namespace std::chrono;
  if (FReadTimeOut <= 0) return -1;
  if (FMinBodyRate <= 0) return FReadTimeOut;
  const auto Allowed = milliseconds(FReadTimeOut) + milliseconds(AReceived * 1000 / FMinBodyRate);
  const auto Remaining = duration_cast<milliseconds>(AStart + Allowed - steady_clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(Remaining, 0, FReadTimeOut));
}

void TSkCustomHTTPServer::DecodeRequest(TSkContext& AContext, TSkHTTPRequestInfo& ARequest,
                                        const std::string& ATarget) {
  (void)AContext;
  TSkHTTPRequestInfo& R = ARequest;
  R.FFormParams = R.FPostStream;
  R.FUnparsedParams = R.FFormParams;
  std::string Target = ATarget;
  const size_t Q = Target.find('?');
  if (Q != std::string::npos) {
    R.FQueryParams = Target.substr(Q + 1);
    Target.erase(Q);
  }
  if (!R.FQueryParams.empty())
    R.FUnparsedParams = R.FUnparsedParams.empty() ? R.FQueryParams : R.FUnparsedParams + "&" + R.FQueryParams;
  if (FParseParams)
    SplitParamsInto(SameText(R.ContentType(), "application/x-www-form-urlencoded") ? R.FUnparsedParams
                                                                                    : R.FQueryParams,
                    R.FParams);

  for (int I = 0; I < R.RawHeaders().Count(); ++I) {
    if (!SameText(R.RawHeaders().Names(I), "cookie")) continue;
    for (const std::string& Piece : SplitString(R.RawHeaders().ValueFromIndex(I), ';')) {
      const std::string P = Trim(Piece);
      const size_t Eq = P.find('=');
      TSkCookieRFC2109& C = R.FCookies.Add();
      C.SetCookieName(P.substr(0, Eq));
      C.SetValue(Eq == std::string::npos ? std::string() : P.substr(Eq + 1));
    }
  }

  if (Target == "*") {
    R.FDocument = "*";
  } else {
    const TSkURI URI(Target);
    R.FDocument = TSkURI::URLDecode(URI.Path()) + TSkURI::URLDecode(URI.Document());
    if (!URI.Host().empty() && R.Host().empty()) R.SetHost(URI.Host());
  }

  // Only Basic carries credentials here; another scheme (a client's "Bearer" token) is no
  // credentials, left in the raw headers for whoever serves the request.
  const std::string Auth = R.RawHeaders().Values("Authorization");
  const size_t Blank = Auth.find(' ');
  R.FAuthExists = !Auth.empty() && SameText(Auth.substr(0, Blank), "Basic");
  if (R.FAuthExists) {
    const std::string Decoded = Base64Decode(Blank == std::string::npos ? std::string() : Trim(Auth.substr(Blank + 1)));
    const size_t Colon = Decoded.find(':');
    R.FAuthUsername = Decoded.substr(0, Colon);
    R.FAuthPassword = Colon == std::string::npos ? std::string() : Decoded.substr(Colon + 1);
  }
}

void TSkCustomHTTPServer::DoCommandGet(TSkContext& AContext, TSkHTTPRequestInfo& ARequestInfo,
                                       TSkHTTPResponseInfo& AResponseInfo) {
  if (OnCommandGet) OnCommandGet(AContext, ARequestInfo, AResponseInfo);
}

void TSkCustomHTTPServer::DoCommandOther(TSkContext& AContext, TSkHTTPRequestInfo& ARequestInfo,
                                         TSkHTTPResponseInfo& AResponseInfo) {
  if (OnCommandOther)
    OnCommandOther(AContext, ARequestInfo, AResponseInfo);
  else if (ARequestInfo.CommandType() == THTTPCommandType::hcUnknown)
    AResponseInfo.SetResponseNo(501);
}

void TSkCustomHTTPServer::DoCommandError(TSkContext& AContext, TSkHTTPRequestInfo& ARequestInfo,
                                         TSkHTTPResponseInfo& AResponseInfo, const std::exception& AException) {
  if (OnCommandError) OnCommandError(AContext, ARequestInfo, AResponseInfo, AException);
}

bool TSkCustomHTTPServer::DoHeadersAvailable(TSkContext& AContext, const TSkHeaderList& AHeaders) {
  return OnHeadersAvailable ? OnHeadersAvailable(AContext, AHeaders) : true;
}

void TSkCustomHTTPServer::DoHeadersBlocked(TSkContext& AContext, const TSkHeaderList& AHeaders,
                                           std::string& AContentText, std::string& AReasonText, int& AStatus) {
  if (OnHeadersBlocked) OnHeadersBlocked(AContext, AHeaders, AContentText, AReasonText, AStatus);
}

bool TSkCustomHTTPServer::DoHeaderExpectations(TSkContext& AContext, const std::string& AExpect) {
  return OnHeaderExpectations ? OnHeaderExpectations(AContext, AExpect) : SameText(AExpect, "100-continue");
}

bool TSkCustomHTTPServer::DoQuerySSLPort(uint16_t APort) { return OnQuerySSLPort ? OnQuerySSLPort(APort) : true; }
