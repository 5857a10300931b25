/*
 * Keeps a parked request's state under FLock. Complete moves it from Waiting to Completed and
 * wakes the connection. Detach gives up a request that is still waiting. Resolve, run by the
 * connection's step, turns the state and the kind of wake into one of three outcomes: an answer, a
 * close or a further wait. Any state other than Waiting stays as it is.
 */
#include "SkParkedRequest.h"

#include "SkCustomHTTPServer.h"

TSkParkedRequest::TSkParkedRequest(TSkCustomHTTPServer& AServer, TSkContext& AContext, TSkClock::time_point ADeadline,
                                   TSkAnswerFill AOnExpiry)
    : FServer(AServer), FDeadline(ADeadline), FContext(&AContext), FOnExpiry(std::move(AOnExpiry)) {}

bool TSkParkedRequest::Complete(TSkAnswerFill AFill) {
  std::lock_guard Lock(FLock);
  if (FState != TState::Waiting) return false;
  FState = TState::Completed;
  FFill = std::move(AFill);
  FServer.WakeConnection(*FContext);
  return true;
}

bool TSkParkedRequest::Pending() const {
  std::lock_guard Lock(FLock);
  return FState == TState::Waiting;
}

TSkParkedRequest::TOutcome TSkParkedRequest::Resolve(TSkWake AWake, bool AStopping, TSkAnswerFill& AFill) {
  std::lock_guard Lock(FLock);
  if (FState == TState::Waiting) {
    // Ready while waiting for a wake: the loop saw the client hang up
    if (AWake == TSkWake::Ready) {
      FState = TState::Gone;
      return TOutcome::Gone;
    }
    // A wake meant for something else, while the server is not stopping, leaves the request
    // parked. A time-out or a stop falls through and expires it.
    if (AWake == TSkWake::Woken && !AStopping) return TOutcome::Waiting;
    FState = TState::Expired;
  }
  // Every path from here stops waiting, so the context is dropped.
  FContext = nullptr;
  if (FState == TState::Gone) return TOutcome::Gone;
  // A completed request answers with the completion's fill, an expired one with the expiry's.
  AFill = std::move(FState == TState::Completed ? FFill : FOnExpiry);
  return TOutcome::Answer;
}

void TSkParkedRequest::Detach() {
  std::lock_guard Lock(FLock);
  if (FState == TState::Waiting) FState = TState::Gone;
  FContext = nullptr;
}
