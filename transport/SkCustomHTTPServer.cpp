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
const char kErrorParsingCommand[] = "Error in parsing command.";

// After an early answer (the body may still be on its way) the server stops sending, throws the
// rest away for at most this long and then closes, so the client reads the answer instead of a reset.
constexpr int kLingerMs = 2000;
// Memory set aside for a body before its bytes arrive.
constexpr int64_t kBodyReserve = 1 << 20;

bool IsQuietSocketError(int ACode) {
  return ACode == ECONNRESET || ACode == EPIPE || ACode == ENOTCONN || ACode == EBADF || ACode == ESHUTDOWN;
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

TSkCustomHTTPServer::TSkCustomHTTPServer() {
  SetName("TSkCustomHTTPServer");
  SetDefaultPort(80);
  SetDeferAccept(1);   // an HTTP client speaks first
}

// Stopped here, not in the base: connection threads call this class's overrides until they end.
TSkCustomHTTPServer::~TSkCustomHTTPServer() { StopServer(); }

void TSkCustomHTTPServer::SetSessionState(bool AValue) {
  if (Active()) throw ESkException(kCannotChangeSessionState);
  FSessionState = AValue;
}

void TSkCustomHTTPServer::ConnectionOpened(TSkContext& AContext) {
  TSkIOHandler& IO = AContext.Connection().IOHandler();
  // the handshake gets the time a request head gets, so a silent client cannot hold the thread
  IO.SetReadTimeOut(FReadTimeOut > 0 ? FReadTimeOut : -1);
  if (IO.IsSSL()) IO.SetPassThrough(!DoQuerySSLPort(AContext.Binding().Port()));
  TSkCustomTCPServer::ConnectionOpened(AContext);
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
  // runs on the listener thread: throw away only what has already arrived, never wait
  if (AConnection.Socket()) AConnection.Socket()->Binding().Shutdown(false);
  AConnection.IOHandler().DiscardInput(0);
}

bool TSkCustomHTTPServer::ServeConnection(TSkContext& AContext) {
  TSkTCPConnection& Conn = AContext.Connection();
  TSkServeEnd End = TSkServeEnd::Done;
  try {
    for (int Served = 1;; ++Served) {
      const bool MayKeepOpen = FKeepAlive && (FMaxKeepAliveRequests <= 0 || Served < FMaxKeepAliveRequests);
      End = ServeRequest(AContext, MayKeepOpen);
      if (End != TSkServeEnd::KeepOpen || !AwaitNextRequest(Conn.IOHandler())) break;
    }
  } catch (const ESkSocketError& E) {
    if (!IsQuietSocketError(E.ErrorCode())) {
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
  ReleaseAddressSlot(AContext);
  if (End == TSkServeEnd::Linger && Conn.Connected()) {
    if (Conn.Socket()) Conn.Socket()->Binding().Shutdown(false);
    Conn.IOHandler().DiscardInput(kLingerMs);
  }
  Conn.Disconnect();
  return false;
}

bool TSkCustomHTTPServer::AwaitNextRequest(TSkIOHandler& AIO) {
  if (!AIO.InputBufferIsEmpty()) return true;   // pipelined
  // false also when the client closes: it is done with the connection
  return AIO.TryFillInputBuffer(FKeepAliveTimeOut > 0 ? FKeepAliveTimeOut : -1) == TSkFillResult::frData;
}

TSkCustomHTTPServer::TSkServeEnd TSkCustomHTTPServer::ServeRequest(TSkContext& AContext, bool AMayKeepOpen) {
  TSkTCPConnection& Conn = AContext.Connection();
  TSkIOHandler& IO = Conn.IOHandler();
  IO.SetMaxCapturedLines(FMaximumHeaderLineCount);
  IO.SetReadTimeOut(FReadTimeOut > 0 ? FReadTimeOut : -1);

  TSkHTTPRequestParser Parser;
  Parser.SetMaxLineLength(IO.MaxLineLength());
  Parser.SetMaxHeaderLines(FMaximumHeaderLineCount);
  Parser.SetMaxHeaderSize(FMaxHeaderSize);
  // the whole head must arrive within the time-out, so a client trickling bytes cannot hold the thread
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FReadTimeOut);
  for (;;) {
    if (IO.InputBufferIsEmpty()) {
      int Wait = -1;
      if (FReadTimeOut > 0)
        Wait = static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count()));
      const TSkFillResult Got = IO.TryFillInputBuffer(Wait);
      if (Got == TSkFillResult::frClosed) {
        if (!Parser.Started()) return TSkServeEnd::Done;   // a spare connection closed unused
        IO.FillInputBufferWithin(0);   // raises "Connection Closed Gracefully." for the cut-off request
      }
      if (Got == TSkFillResult::frTimedOut) {
        if (!Parser.Started()) return TSkServeEnd::Done;   // an idle connection is just closed
        SendStatusPage(Conn, 408);
        return TSkServeEnd::Linger;
      }
    }
    const TSkFeedResult R = Parser.Feed(IO.InputBuffer());
    IO.ConsumeInput(Parser.Consumed());
    if (R == TSkFeedResult::Complete) break;
    if (R == TSkFeedResult::NeedMore) continue;
    return RefuseHead(AContext, Parser);
  }

  TSkHTTPRequestInfo Request;
  TSkHTTPResponseInfo Response(&Conn, this);
  Response.SetServer(Trim(FServerSoftware));
  Request.FRawHeaders = std::move(Parser.Headers());
  Request.ProcessHeaders();
  Request.FVersion = Parser.Version();
  Response.SetCloseConnection(!AMayKeepOpen || !ClientKeepsAlive(Request));
  Request.FCommand = UpperCase(Parser.Method());
  Request.FRawHTTPCommand = Parser.RequestLine();
  Request.FRemoteIP = Conn.Socket() ? Conn.Socket()->Binding().PeerIP() : std::string();
  Request.FCommandType = SkCommandType(Request.FCommand);
  Response.SetHeadRequest(Request.FCommandType == THTTPCommandType::hcHEAD);

  // A length that is not a number, two lengths that differ, or a coded body cannot be framed:
  // refuse instead of guessing (a proxy in front may have framed it by the other length).
  if (!LengthIsSound(Request)) {
    SendStatusPage(Conn, 400);
    return TSkServeEnd::Linger;
  }
  const std::string Coding = Request.RawHeaders().Values("Transfer-Encoding");
  if (!Coding.empty() && !SameText(Coding, "identity")) {
    SendStatusPage(Conn, 411);
    return TSkServeEnd::Linger;
  }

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
    return TSkServeEnd::Linger;
  }
  if (Request.ContentLength() > FMaxBodySize) {
    SendStatusPage(Conn, 413);
    return TSkServeEnd::Linger;
  }
  if (IO.InputBufferIsEmpty() && VersionAtLeast11(Request.FVersion) && !Request.Expect().empty()) {
    if (DoHeaderExpectations(AContext, Request.Expect())) {
      if (ContainsText(Request.Expect(), "100-continue")) IO.Write(Request.FVersion + " 100 Continue\r\n\r\n");
    } else {
      Response.SetResponseNo(417);
      Response.SetResponseText("");
      Response.SetCloseConnection(true);
      Response.WriteHeader();
      return TSkServeEnd::Linger;
    }
  }

  // Without a length a POST's body runs to the close, unless the connection is to be kept: then it
  // has none, as HTTP/1.1 says, so the next request is never taken for its body.
  const bool BodyToClose = !Request.HasContentLength() && Request.FCommandType == THTTPCommandType::hcPOST &&
                           !(FKeepAlive && ClientKeepsAlive(Request));
  if (ReadBody(AContext, Request, BodyToClose) == TSkServeEnd::Linger) return TSkServeEnd::Linger;
  // a body that ended with the client's sending side leaves nothing to read the next request from
  if (BodyToClose) Response.SetCloseConnection(true);
  DecodeRequest(AContext, Request, Parser.Target());

  try {
    switch (Request.FCommandType) {
      case THTTPCommandType::hcHEAD:
      case THTTPCommandType::hcGET:
      case THTTPCommandType::hcPOST: DoCommandGet(AContext, Request, Response); break;
      default: DoCommandOther(AContext, Request, Response); break;
    }
  } catch (const ESkSocketError&) {
    throw;
  } catch (const ESkNotConnected&) {
    throw;
  } catch (const ESkConnClosedGracefully&) {
    throw;
  } catch (const std::exception& E) {
    // after a header the client has already framed, the error text can only end the connection
    if (Response.HeaderHasBeenWritten()) Response.SetCloseConnection(true);
    Response.SetResponseNo(500);
    Response.SetContentText(E.what());
    DoCommandError(AContext, Request, Response, E);
  }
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
  return Response.CloseConnection() ? TSkServeEnd::Done : TSkServeEnd::KeepOpen;
}

TSkCustomHTTPServer::TSkServeEnd TSkCustomHTTPServer::ReadBody(TSkContext& AContext, TSkHTTPRequestInfo& ARequest,
                                                                bool AToClose) {
  TSkTCPConnection& Conn = AContext.Connection();
  TSkIOHandler& IO = Conn.IOHandler();
  const bool Counted = ARequest.ContentLength() > 0;
  if (!Counted && !AToClose) return TSkServeEnd::Done;
  const int64_t Limit = Counted ? ARequest.ContentLength() : FMaxBodySize + 1;
  std::string& Body = ARequest.FPostStream;
  // only what has arrived takes memory: a length alone must not reserve a large body
  Body.reserve(static_cast<size_t>(std::min<int64_t>(Limit, kBodyReserve)));
  const auto Start = std::chrono::steady_clock::now();
  for (;;) {
    const int64_t Left = Limit - static_cast<int64_t>(Body.size());
    const size_t Take = static_cast<size_t>(std::min<int64_t>(Left, static_cast<int64_t>(IO.InputBuffer().size())));
    Body.append(IO.InputBuffer().substr(0, Take));
    IO.ConsumeInput(Take);
    if (static_cast<int64_t>(Body.size()) == Limit) break;
    bool Arrived = false;
    try {
      Arrived = IO.FillInputBufferWithin(BodyWait(Start, static_cast<int64_t>(Body.size())));
    } catch (const ESkConnClosedGracefully&) {
      if (Counted) throw;   // shorter than its length: no answer
      return TSkServeEnd::Done;
    }
    if (!Arrived) {
      SendStatusPage(Conn, 408);
      return TSkServeEnd::Linger;
    }
  }
  if (Counted) return TSkServeEnd::Done;
  Body.clear();
  SendStatusPage(Conn, 413);
  return TSkServeEnd::Linger;
}

// The answer to a head the parser refused: a status page, or for a request line that is not one
// (or too long) no answer at all. Header lines over their caps are reported as well.
TSkCustomHTTPServer::TSkServeEnd TSkCustomHTTPServer::RefuseHead(TSkContext& AContext,
                                                                  const TSkHTTPRequestParser& AParser) {
  const char* Message = AParser.RejectMessage();
  switch (AParser.Reject()) {
    case TSkRequestReject::ErrorParsingCommand: throw ESkHTTPErrorParsingCommand(Message);
    case TSkRequestReject::MaxLineLength:
      if (AParser.RejectStatus() == 0) throw ESkMaxLineLengthExceeded(Message);
      ConnectionFailed(AContext, ESkMaxLineLengthExceeded(Message));
      break;
    case TSkRequestReject::MaxHeaderLines: ConnectionFailed(AContext, ESkMaxCapturedLinesExceeded(Message)); break;
    default: break;
  }
  SendStatusPage(AContext.Connection(), AParser.RejectStatus());
  return TSkServeEnd::Linger;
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
