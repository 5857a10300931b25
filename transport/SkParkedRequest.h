#pragma once
// A request whose answer comes later. A command hook parks it (TSkCustomHTTPServer::Park) and
// returns without answering; the connection then waits, without a thread when it waits in the
// readiness loop, until some thread completes the request, its time runs out, the server stops,
// or the client goes away.
#include <functional>
#include <mutex>

#include "SkReadinessLoop.h"

class TSkContext;
class TSkCustomHTTPServer;
class TSkHTTPRequestInfo;
class TSkHTTPResponseInfo;

// Fills an answer's response record (status, headers, content), as a command hook does. Runs on
// a pooled thread, which then writes the answer; an exception is answered 500, as a hook's is.
using TSkAnswerFill = std::function<void(TSkContext&, TSkHTTPRequestInfo&, TSkHTTPResponseInfo&)>;

class TSkParkedRequest {
public:
  // Any thread, once: the request is answered with what AFill puts in its response record. False
  // when it has been answered already, has expired, or its client has gone; AFill then never runs.
  bool Complete(TSkAnswerFill AFill);
  // Not yet completed, expired or given up by its client.
  bool Pending() const;
  TSkClock::time_point Deadline() const { return FDeadline; }

private:
  friend class TSkCustomHTTPServer;
  friend struct TSkHTTPExchange;   // gives it up when the request ends unanswered
  enum class TState { Waiting, Completed, Expired, Gone };
  enum class TOutcome { Answer, Gone, Waiting };

  TSkParkedRequest(TSkCustomHTTPServer& AServer, TSkContext& AContext, TSkClock::time_point ADeadline,
                   TSkAnswerFill AOnExpiry);
  // The connection's step decides: answer (with AFill: the completion's or the expiry's), close
  // (the client hung up), or wait on (a wake that was not for this request).
  TOutcome Resolve(TSkWake AWake, bool AStopping, TSkAnswerFill& AFill);
  // The connection ends: a request still waiting is given up.
  void Detach();

  TSkCustomHTTPServer& FServer;
  const TSkClock::time_point FDeadline;
  // Guards the fields below. Held while Complete wakes the connection, so the connection cannot
  // end meanwhile (Detach waits for it); never held while an answer is filled or written.
  mutable std::mutex FLock;
  TState FState = TState::Waiting;
  TSkContext* FContext;   // while waiting
  TSkAnswerFill FFill;
  TSkAnswerFill FOnExpiry;
};
