#pragma once
// Live updates: work any thread hands to a session, and what a session keeps for the page's
// waiting request. The work runs under the session's lock; what it changes on the active form
// reaches the page as a callback answer does, through one request the page keeps waiting.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "SkParkedRequest.h"

class TKXApplication;

// Work for one session; runs with the session locked and current.
using TKXSessionWork = std::function<void(TKXApplication&)>;

// Where sessions post their work and subscribe to topics (the server's hub).
class IKXLiveHub {
public:
  virtual ~IKXLiveHub() = default;
  // Queues AWork for the session; a session that has ended (or never was) drops it.
  virtual void Post(const std::string& ASessionID, TKXSessionWork AWork) = 0;
  virtual void Subscribe(const std::string& ATopic, const std::string& ASessionID) = 0;
  virtual void Unsubscribe(const std::string& ATopic, const std::string& ASessionID) = 0;
};

// A copyable way to post to one session that stays harmless after the session has ended: what a
// background thread keeps instead of the session itself.
class TKXSessionPoster {
public:
  TKXSessionPoster() = default;
  TKXSessionPoster(IKXLiveHub* AHub, std::string ASessionID) : FHub(AHub), FSessionID(std::move(ASessionID)) {}
  void Post(std::function<void()> AWork) const;
  void Post(TKXSessionWork AWork) const;
  const std::string& SessionID() const { return FSessionID; }

private:
  IKXLiveHub* FHub = nullptr;
  std::string FSessionID;
};

// An answer sent to the page's waiting request that the page has not yet said it applied.
struct TKXLiveAnswer {
  uint64_t Seq = 0;
  std::string Document;
};

// The answer documents' texts: the content type, an answer with nothing in it (the page asks
// again) and the one a request that another one replaced gets (the page stops asking).
extern const char* const kKXLiveContentType;
std::string KXLiveEmptyAnswer();
std::string KXLiveReplacedAnswer();
// Fills a parked request's answer with ADocument.
TSkAnswerFill KXLiveFill(std::string ADocument);

// A session's side of live updates. Everything but Enabled is guarded by the session's lock.
class TKXLiveState {
public:
  TKXLiveState() = default;
  // A session that ends answers its page's waiting request: the page asks again and is told the
  // session is gone.
  ~TKXLiveState();
  TKXLiveState(const TKXLiveState&) = delete;
  TKXLiveState& operator=(const TKXLiveState&) = delete;

  // The page keeps a request waiting (set by the first post, subscription or EnableLiveUpdates).
  bool Enabled() const { return FEnabled.load(std::memory_order_acquire); }
  void Enable() { FEnabled.store(true, std::memory_order_release); }

  // The number of the last answer made; pages start from the number they were rendered with.
  uint64_t LastSeq = 0;
  std::optional<TKXLiveAnswer> Unacknowledged;
  // Posted work changed controls that no answer has carried yet: the next request of the page
  // keeps their marks, so its answer carries them.
  bool ChangesPending = false;
  // Posted work showed another form: the page reloads onto it.
  bool FormChanged = false;
  bool FormChangedFromPartial = false;

  // Parks AWaiting as the page's request, answering the one it replaces.
  void Wait(std::shared_ptr<TSkParkedRequest> AWaiting);
  bool Waiting() const { return FWaiting && FWaiting->Pending(); }
  // Answers the waiting request with ADocument; false when none waits any more.
  bool Answer(const std::string& ADocument);
  // A new page: nothing sent before concerns it.
  void PageRendered();

private:
  std::atomic<bool> FEnabled{false};
  std::shared_ptr<TSkParkedRequest> FWaiting;
};
