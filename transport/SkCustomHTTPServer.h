#pragma once
// HTTP/1.x on the TCP server: reads a request, fills the request and response records, hands
// both to the command handler and writes whatever the handler left unwritten. A connection is
// served in steps that never wait for the peer (a TLS handshake, a request head, a body, a later
// answer, the lingering close each wait between steps), so the same code serves a connection
// waiting in the readiness loop and one with a thread of its own. With keep-alive off every
// response closes its connection; with it on, a connection carries requests until the client asks
// to close, falls idle, or reaches the per-connection cap.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "SkHTTPInfo.h"
#include "SkParkedRequest.h"
#include "SkTCPServer.h"

class TSkHTTPRequestParser;
struct TSkHTTPConnectionState;

class TSkCustomHTTPServer : public TSkCustomTCPServer {
public:
  TSkCustomHTTPServer();
  ~TSkCustomHTTPServer() override;

  bool KeepAlive() const { return FKeepAlive; }
  void SetKeepAlive(bool AValue) { FKeepAlive = AValue; }
  // Idle time allowed between two requests on a kept connection (ms; 0 or less: none).
  int KeepAliveTimeOut() const { return FKeepAliveTimeOut; }
  void SetKeepAliveTimeOut(int AValue) { FKeepAliveTimeOut = AValue; }
  // Requests one connection may carry; the last is answered with "Connection: close". 0: no cap.
  int MaxKeepAliveRequests() const { return FMaxKeepAliveRequests; }
  void SetMaxKeepAliveRequests(int AValue) { FMaxKeepAliveRequests = AValue; }
  bool ParseParams() const { return FParseParams; }
  void SetParseParams(bool AValue) { FParseParams = AValue; }
  const std::string& ServerSoftware() const { return FServerSoftware; }
  void SetServerSoftware(std::string AValue) { FServerSoftware = std::move(AValue); }
  bool SessionState() const { return FSessionState; }
  void SetSessionState(bool AValue);   // refused while active
  int MaximumHeaderLineCount() const { return FMaximumHeaderLineCount; }
  void SetMaximumHeaderLineCount(int AValue) { FMaximumHeaderLineCount = AValue; }
  // Limits against clients that stall or send too much; each answered with its status.
  // ReadTimeOut (ms, 0 or less: none) bounds the wait for the whole header block and for each
  // read of the body (408); MaxHeaderSize caps request line plus headers (431); MaxBodySize
  // caps the body (413). MaxConnections of the TCP server answers 503 beyond it.
  int ReadTimeOut() const { return FReadTimeOut; }
  void SetReadTimeOut(int AValue) { FReadTimeOut = AValue; }
  int64_t MaxHeaderSize() const { return FMaxHeaderSize; }
  void SetMaxHeaderSize(int64_t AValue) { FMaxHeaderSize = AValue; }
  int64_t MaxBodySize() const { return FMaxBodySize; }
  void SetMaxBodySize(int64_t AValue) { FMaxBodySize = AValue; }
  // Bytes per second a body must keep up after the first ReadTimeOut: a body of N bytes gets
  // ReadTimeOut plus N / MinBodyRate seconds in all (408 beyond it), so a client trickling a
  // byte now and then cannot hold its thread. 0: only each read is bounded.
  int MinBodyRate() const { return FMinBodyRate; }
  void SetMinBodyRate(int AValue) { FMinBodyRate = AValue; }

  // Hooks (all on the thread serving the connection at the moment).
  // Continue with the request? Default: yes.
  std::function<bool(TSkContext&, const TSkHeaderList&)> OnHeadersAvailable;
  // For a request refused there: the content text, the reason text and the status (preset 403).
  std::function<void(TSkContext&, const TSkHeaderList&, std::string& AContentText, std::string& AReasonText,
                     int& AStatus)> OnHeadersBlocked;
  // The most body bytes the request with this target (as on its request line) may send; below 0:
  // MaxBodySize. Asked once the head is read: a larger body is refused (413) before it is read.
  std::function<int64_t(const std::string& ATarget)> OnBodyLimit;
  // Accept this Expect value? Default: it equals "100-continue" without regard to case.
  std::function<bool(TSkContext&, const std::string&)> OnHeaderExpectations;
  std::function<void(TSkContext&, TSkHTTPRequestInfo&, TSkHTTPResponseInfo&)> OnCommandGet;
  std::function<void(TSkContext&, TSkHTTPRequestInfo&, TSkHTTPResponseInfo&)> OnCommandOther;
  std::function<void(TSkContext&, TSkHTTPRequestInfo&, TSkHTTPResponseInfo&, const std::exception&)> OnCommandError;
  // Run TLS on a connection to this local port? Default: yes. Only asked for TLS handlers.
  std::function<bool(uint16_t)> OnQuerySSLPort;

  // From a command hook, before anything is written: the request is answered later. The hook
  // returns without answering and the connection waits (in the readiness loop, without a thread)
  // until the handle is completed from any thread, or ATimeOutMs pass or the server stops (both
  // answered with AOnExpiry, or "204 No Content" without one), or the client goes away (the
  // connection closes). A client that does not read its answer is cut by the write time-out.
  std::shared_ptr<TSkParkedRequest> Park(TSkContext& AContext, int ATimeOutMs, TSkAnswerFill AOnExpiry = nullptr);

protected:
  // The command handler for HEAD, GET and POST; subclasses override it.
  virtual void DoCommandGet(TSkContext& AContext, TSkHTTPRequestInfo& ARequestInfo, TSkHTTPResponseInfo& AResponseInfo);
  // Every other method. Without OnCommandOther a method outside the known table gets 501.
  virtual void DoCommandOther(TSkContext& AContext, TSkHTTPRequestInfo& ARequestInfo,
                              TSkHTTPResponseInfo& AResponseInfo);
  void DoCommandError(TSkContext& AContext, TSkHTTPRequestInfo& ARequestInfo, TSkHTTPResponseInfo& AResponseInfo,
                      const std::exception& AException);
  bool DoHeadersAvailable(TSkContext& AContext, const TSkHeaderList& AHeaders);
  void DoHeadersBlocked(TSkContext& AContext, const TSkHeaderList& AHeaders, std::string& AContentText,
                        std::string& AReasonText, int& AStatus);
  bool DoHeaderExpectations(TSkContext& AContext, const std::string& AExpect);
  bool DoQuerySSLPort(uint16_t APort);

  TSkNextStep ServeStep(TSkContext& AContext, TSkWake AWake) override;
  // Serves the connection on this thread to its end (waiting between steps here); false.
  bool ServeConnection(TSkContext& AContext) override;
  // Before the first request; for a TLS connection the handshake comes first, and the TCP
  // server's part (intercept, OnConnect) runs once it is done.
  void ConnectionOpened(TSkContext& AContext) override;
  void ConnectionLimitReached(TSkTCPConnection& AConnection) override;

private:
  TSkHTTPConnectionState& StateOf(TSkContext& AContext);
  // The step itself; exceptions go to ServeStep, which ends the connection for them.
  TSkNextStep Advance(TSkContext& AContext, TSkHTTPConnectionState& AState, TSkWake AWake);
  TSkNextStep Handshake(TSkContext& AContext, TSkHTTPConnectionState& AState, TSkWake AWake);
  TSkNextStep AwaitRequest(TSkContext& AContext, TSkHTTPConnectionState& AState, TSkWake AWake);
  TSkNextStep ReadHead(TSkContext& AContext, TSkHTTPConnectionState& AState, TSkWake AWake);
  TSkNextStep ReadBody(TSkContext& AContext, TSkHTTPConnectionState& AState, TSkWake AWake);
  TSkNextStep AnswerParked(TSkContext& AContext, TSkHTTPConnectionState& AState, TSkWake AWake);
  TSkNextStep Linger(TSkContext& AContext, TSkHTTPConnectionState& AState, TSkWake AWake);
  // Checks a complete head and begins the body (or answers at once: refused, blocked, too large).
  TSkNextStep BeginRequest(TSkContext& AContext, TSkHTTPConnectionState& AState);
  TSkNextStep RefuseHead(TSkContext& AContext, TSkHTTPConnectionState& AState);
  TSkNextStep Dispatch(TSkContext& AContext, TSkHTTPConnectionState& AState);
  // Runs AFill (a command hook, or a parked request's answer) and writes what it left unwritten.
  void RunAndAnswer(TSkContext& AContext, TSkHTTPConnectionState& AState,
                    const std::function<void()>& AFill);
  TSkNextStep AfterAnswer(TSkContext& AContext, TSkHTTPConnectionState& AState);
  // An early answer: the rest of the request may still be on its way, so the connection lingers.
  TSkNextStep AnswerAndLinger(TSkContext& AContext, TSkHTTPConnectionState& AState, int AStatus);
  TSkNextStep StartLinger(TSkContext& AContext, TSkHTTPConnectionState& AState);
  // The wait allowed for the next read of a body begun at AStart.
  int BodyWait(std::chrono::steady_clock::time_point AStart, int64_t AReceived) const;
  TSkClock::time_point After(int AMs) const;   // kSkNever for 0 or less
  void DecodeRequest(TSkContext& AContext, TSkHTTPRequestInfo& ARequest, const std::string& ATarget);
  void SendStatusPage(TSkTCPConnection& AConnection, int ACode);

  bool FKeepAlive = false;
  int FKeepAliveTimeOut = 5000;
  int FMaxKeepAliveRequests = 100;
  bool FParseParams = true;
  std::string FServerSoftware;
  bool FSessionState = false;
  int FMaximumHeaderLineCount = 1024;
  int FReadTimeOut = 30000;
  int64_t FMaxHeaderSize = 65536;
  int64_t FMaxBodySize = 64 * 1024 * 1024;
  int FMinBodyRate = 500;
};
