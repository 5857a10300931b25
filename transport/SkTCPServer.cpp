#include "SkTCPServer.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace {

const char kNotConnected[] = "Not Connected";
const char kCannotChangeScheduler[] = "Cannot change the scheduler while the server is Active.";
// The stop procedure re-checks the live connections this often; there is no overall limit.
constexpr auto kStopPollInterval = std::chrono::milliseconds(500);
constexpr auto kFailedPassPause = std::chrono::milliseconds(100);
// What a loop item is: a connection's (the default) or a listening socket's.
constexpr int kListenerItem = 1;

}  // namespace

// ---- connection and context ----

TSkTCPConnection::TSkTCPConnection(std::unique_ptr<TSkIOHandler> AIOHandler)
    : FIOHandler(std::move(AIOHandler)), FSocket(dynamic_cast<TSkIOHandlerStack*>(FIOHandler.get())) {}

TSkTCPConnection::~TSkTCPConnection() = default;

void TSkTCPConnection::Disconnect() {
  if (FIOHandler) FIOHandler->Close();
  if (OnDisconnected) OnDisconnected(*this);
}

TSkContext::TSkContext(TSkCustomTCPServer& AServer, std::unique_ptr<TSkTCPConnection> AConnection)
    : FServer(AServer), FConnection(std::move(AConnection)) {}

TSkContext::~TSkContext() = default;

TSkSocketHandle& TSkContext::Binding() {
  TSkIOHandlerStack* S = FConnection->Socket();
  if (!S) throw ESkNotConnected(kNotConnected);
  return S->Binding();
}

// ---- server ----

TSkCustomTCPServer::TSkCustomTCPServer() = default;

TSkCustomTCPServer::~TSkCustomTCPServer() { StopServer(); }

void TSkCustomTCPServer::SetIOHandler(TSkServerIOHandler* AValue) {
  FIOHandler = AValue;
  FOwnedIOHandler.reset();
  FImplicitIOHandler = false;
}

void TSkCustomTCPServer::SetIOHandler(std::unique_ptr<TSkServerIOHandler> AValue) {
  FOwnedIOHandler = std::move(AValue);
  FIOHandler = FOwnedIOHandler.get();
  FImplicitIOHandler = false;
}

void TSkCustomTCPServer::CheckSchedulerChange() const {
  if (FActive) throw ESkException(kCannotChangeScheduler);
}

void TSkCustomTCPServer::SetScheduler(TSkScheduler* AValue) {
  CheckSchedulerChange();
  FScheduler = AValue;
  FOwnedScheduler.reset();
  FImplicitScheduler = false;
}

void TSkCustomTCPServer::SetScheduler(std::unique_ptr<TSkScheduler> AValue) {
  CheckSchedulerChange();
  FOwnedScheduler = std::move(AValue);
  FScheduler = FOwnedScheduler.get();
  FImplicitScheduler = false;
}

int TSkCustomTCPServer::ContextCount() const {
  std::lock_guard Lock(FContextsLock);
  return static_cast<int>(FContexts.size());
}

void TSkCustomTCPServer::SetActive(bool AValue) {
  if (AValue == FActive) return;
  if (AValue)
    Startup();
  else
    StopServer();
}

void TSkCustomTCPServer::Startup() {
  if (FBindings.Count() == 0) {
    FBindings.Add().SetIP("0.0.0.0");
    if (SkIPv6Available()) {
      TSkSocketHandle& B = FBindings.Add();
      B.SetIP("::");
      B.SetIPVersion(TSkIPVersion::Id_IPv6);
    }
  }
  if (!FIOHandler) {
    FOwnedIOHandler = std::make_unique<TSkServerIOHandlerStack>();
    FIOHandler = FOwnedIOHandler.get();
    FImplicitIOHandler = true;
  }
  FIOHandler->Init();
  if (!FScheduler) {
    FOwnedScheduler = std::make_unique<TSkSchedulerOfThreadDefault>();
    FOwnedScheduler->SetName(FName + "Scheduler");
    FScheduler = FOwnedScheduler.get();
    FImplicitScheduler = true;
  }
  FScheduler->Init();
  FActive = true;   // before any thread runs: a step reads it to tell a stop
  try {
    if (FScheduler->AcceptingThreads() > 0) FLoop = std::make_unique<TSkReadinessLoop>();
    StartListening();
    if (FLoop) StartLoopThread();
  } catch (...) {
    FActive = false;
    StopListening();
    if (FLoop) FLoop->Quit();
    FScheduler->Shutdown();
    CloseListeners();
    FLoop.reset();
    FIOHandler->Shutdown();
    throw;
  }
}

void TSkCustomTCPServer::StartListening() {
  std::lock_guard Lock(FListenersLock);
  std::vector<TSkSocketHandle*> Bound;
  for (int I = 0; I < FBindings.Count(); ++I) {
    TSkSocketHandle& B = FBindings[I];
    const bool HasListener = std::any_of(FListeners.begin(), FListeners.end(),
                                         [&](const auto& L) { return L->Binding == &B; });
    if (HasListener) continue;
    try {
      B.AllocateSocket();
      // Either setting reuses the address here: a restart must not fail on the TIME_WAIT entries
      // that closing every connection leaves behind, and this platform still refuses a second
      // listener on a port in use.
      B.SetReuseAddress();
      if (!FUseNagle) B.SetNoDelay();
      if (OnBeforeBind) OnBeforeBind(B);
      B.Bind();
    } catch (...) {
      B.CloseSocket();
      for (TSkSocketHandle* P : Bound) P->CloseSocket();
      throw;
    }
    Bound.push_back(&B);
  }
  if (!Bound.empty() && OnAfterBind) OnAfterBind();
  for (TSkSocketHandle* B : Bound) {
    B->Listen(FListenQueue);
    if (FDeferAccept > 0) B->SetDeferAccept(FDeferAccept);
    if (FWriteTimeOut > 0) B->SetSendTimeOut(FWriteTimeOut);   // accepted sockets inherit it
    auto L = std::make_unique<TSkListener>();
    L->Binding = B;
    TSkListener& Ref = *L;
    FListeners.push_back(std::move(L));
    if (FLoop) {
      B->SetNonBlocking();   // a thread the loop woke for it must not wait when another took the connection
      Ref.Item.Fd = B->Handle();
      Ref.Item.Owner = &Ref;
      Ref.Item.Kind = kListenerItem;
      FLoop->Arm(Ref.Item, TSkInterest::Input);
    } else {
      Ref.Thread = std::thread(&TSkCustomTCPServer::ListenerRun, this, std::ref(Ref));
    }
  }
}

void TSkCustomTCPServer::StopListening() {
  std::lock_guard Lock(FListenersLock);
  for (auto& L : FListeners) {
    L->Stopped = true;
    if (FLoop)
      FLoop->Forget(L->Item, true);
    else
      L->Binding->Shutdown(true);   // the thread waiting in accept returns
  }
  for (auto& L : FListeners)
    if (L->Thread.joinable()) L->Thread.join();
}

void TSkCustomTCPServer::CloseListeners() {
  std::lock_guard Lock(FListenersLock);
  FListeners.clear();
  // bindings whose bind failed part-way have a socket but no listener
  for (int I = 0; I < FBindings.Count(); ++I) FBindings[I].CloseSocket();
}

void TSkCustomTCPServer::StopServer() {
  if (!FActive) return;
  FActive = false;
  StopListening();
  CloseConnectionsForStop();
  // every context is gone; the loop's threads (or a connection's, on its way out) end now
  if (FLoop) FLoop->Quit();
  if (FScheduler) FScheduler->Shutdown();
  // no thread accepts any more: the listening sockets may go (and their numbers be reused)
  CloseListeners();
  FLoop.reset();
  if (FImplicitScheduler) {
    FOwnedScheduler.reset();
    FScheduler = nullptr;
    FImplicitScheduler = false;
  }
  if (FIOHandler) FIOHandler->Shutdown();
  if (FImplicitIOHandler) {
    FOwnedIOHandler.reset();
    FIOHandler = nullptr;
    FImplicitIOHandler = false;
  }
}

// For a while a connection waiting for a later answer is spared (and woken, so that its answer
// still goes out), and so, in the loop, is one being served (it finishes its step); every other
// one is aborted, which ends its wait. Past that, whatever is still open is aborted.
void TSkCustomTCPServer::CloseConnectionsForStop() {
  {
    std::lock_guard Wake(FWakeLock);
    FWakeSignal.notify_all();
  }
  const auto SpareUntil = TSkClock::now() + kStopPollInterval;
  std::unique_lock Lock(FContextsLock);
  for (;;) {
    const bool Sparing = TSkClock::now() < SpareUntil;
    for (TSkContext* C : FContexts)
      if (!Sparing || !SparedByStop(*C)) C->Connection().IOHandler().Abort();
    if (FContexts.empty()) break;
    FContextsChanged.wait_for(Lock, kStopPollInterval);
  }
}

bool TSkCustomTCPServer::SparedByStop(TSkContext& AContext) {
  if (FLoop) return !FLoop->Armed(AContext.FLoopItem) || FLoop->Wake(AContext.FLoopItem);
  std::lock_guard Wake(FWakeLock);
  return AContext.FAwaiting;
}

void TSkCustomTCPServer::ListenerRun(TSkListener& AListener) {
  if (OnBeforeListenerRun) OnBeforeListenerRun();
  while (!AListener.Stopped) {
    try {
      std::unique_ptr<TSkIOHandler> IO = FIOHandler->Accept(*AListener.Binding, AListener.Stopped);
      if (!IO) break;
      StartConnection(MakeContext(std::move(IO)));
    } catch (const std::exception& E) {
      ListenerFailed(E);
      // an accept that fails for want of descriptors or memory fails again at once: wait for some
      // to be freed instead of spinning on it
      std::this_thread::sleep_for(kFailedPassPause);
    }
  }
}

// ---- the readiness loop's threads ----

void TSkCustomTCPServer::StartLoopThread() {
  ++FLoopWaiting;
  try {
    FScheduler->Start([this] { LoopThreadRun(); });
  } catch (...) {
    --FLoopWaiting;
    throw;
  }
}

void TSkCustomTCPServer::LoopThreadRun() {
  if (OnBeforeListenerRun) OnBeforeListenerRun();   // these threads accept, as listener threads do
  for (;;) {
    TSkReadinessLoop::TEvent E;
    try {
      E = FLoop->Wait();
    } catch (const std::exception& X) {
      ListenerFailed(X);
    }
    // the loop is never left without a thread while this one serves
    if (--FLoopWaiting == 0 && E.Item) {
      try {
        StartLoopThread();
      } catch (const std::exception& X) {
        ListenerFailed(X);   // this thread comes back to the loop when it is done
      }
    }
    if (!E.Item) return;
    if (E.Item->Kind == kListenerItem)
      AcceptFromLoop(*static_cast<TSkListener*>(E.Item->Owner), E.Wake);
    else
      ServeFromLoop(*static_cast<TSkContext*>(E.Item->Owner), E.Wake);
    if (!RejoinLoop()) return;   // the thread parks (reset by the scheduler), or ends beyond the pool
    FScheduler->ResetThread();
  }
}

// Back to the loop unless enough threads wait there already; a loop nobody waits on always takes it.
bool TSkCustomTCPServer::RejoinLoop() {
  int Waiting = FLoopWaiting.load();
  do {
    if (Waiting >= FScheduler->AcceptingThreads()) return false;
  } while (!FLoopWaiting.compare_exchange_weak(Waiting, Waiting + 1));
  return true;
}

void TSkCustomTCPServer::ArmListener(TSkListener& AListener, TSkInterest AInterest, TSkClock::time_point ADeadline) {
  std::lock_guard Lock(FListenersLock);
  if (!AListener.Stopped) FLoop->Arm(AListener.Item, AInterest, ADeadline);
}

void TSkCustomTCPServer::AcceptFromLoop(TSkListener& AListener, TSkWake AWake) {
  std::unique_ptr<TSkIOHandler> IO;
  try {
    if (AWake != TSkWake::TimedOut) IO = FIOHandler->AcceptNow(*AListener.Binding);
    // the next connection may be accepted by another thread while this one serves
    ArmListener(AListener, TSkInterest::Input);
  } catch (const std::exception& E) {
    ListenerFailed(E);
    // an accept that fails for want of descriptors or memory fails again at once: the listener
    // rests instead of spinning on it
    ArmListener(AListener, TSkInterest::None, TSkClock::now() + kFailedPassPause);
    return;
  }
  if (!IO) return;
  TSkContext* C = nullptr;
  try {
    std::unique_ptr<TSkContext> Ctx = MakeContext(std::move(IO));
    if (!Admit(*Ctx)) return;
    C = Ctx.release();
    C->FLoopItem.Fd = C->Connection().Socket() ? C->Connection().Socket()->Binding().Handle() : -1;
    C->FLoopItem.Owner = C;
    ConnectionOpened(*C);
  } catch (const std::exception& E) {
    if (!C) return ListenerFailed(E);
    ReportFailure(*C, E);
    return EndConnection(*C);
  }
  ServeFromLoop(*C, TSkWake::Ready);
}

void TSkCustomTCPServer::ServeFromLoop(TSkContext& AContext, TSkWake AWake) {
  TSkNextStep Next;
  for (;;) {
    try {
      Next = ServeStep(AContext, AWake);
    } catch (const std::exception& E) {
      ReportFailure(AContext, E);
      Next = {};
    } catch (...) {
      Next = {};
    }
    // stopping: what waits for input ends now, what waits for an answer gets it at once
    if (Next.WaitFor == TSkNextStep::TWaitFor::Close || FActive || Next.WaitFor != TSkNextStep::TWaitFor::Wake) break;
    AWake = TSkWake::Woken;
  }
  if (Next.WaitFor == TSkNextStep::TWaitFor::Close || !FActive) return EndConnection(AContext);
  const TSkInterest Interest = Next.WaitFor == TSkNextStep::TWaitFor::Input    ? TSkInterest::Input
                               : Next.WaitFor == TSkNextStep::TWaitFor::Output ? TSkInterest::Output
                                                                                : TSkInterest::Wake;
  try {
    FLoop->Arm(AContext.FLoopItem, Interest, Next.Deadline);
  } catch (const std::exception& E) {
    ReportFailure(AContext, E);
    EndConnection(AContext);
  }
}

// ---- thread per connection ----

std::unique_ptr<TSkContext> TSkCustomTCPServer::MakeContext(std::unique_ptr<TSkIOHandler> AIO) {
  auto Ctx = std::make_unique<TSkContext>(*this, std::make_unique<TSkTCPConnection>(std::move(AIO)));
  if (Ctx->Connection().Socket()) Ctx->FPeerIP = Ctx->Connection().Socket()->Binding().PeerIP();
  return Ctx;
}

bool TSkCustomTCPServer::Admit(TSkContext& AContext) {
  {
    std::lock_guard Lock(FContextsLock);
    if (!OverLimit(AContext.FPeerIP)) {
      ContextReady(AContext);
      FContexts.push_back(&AContext);
      ++FAddressCounts[AContext.FPeerIP];
      AContext.FAddressCounted = true;
      return true;
    }
  }
  Refuse(AContext);
  return false;
}

void TSkCustomTCPServer::Refuse(TSkContext& AContext) {
  try {
    ConnectionLimitReached(AContext.Connection());
  } catch (const std::exception&) {
    // the refused client may already be gone
  }
  AContext.Connection().Disconnect();
}

void TSkCustomTCPServer::StartConnection(std::unique_ptr<TSkContext> AContext) {
  if (!Admit(*AContext)) return;
  try {
    TSkContext* C = AContext.get();
    FScheduler->Start([this, C] { ConnectionRun(C); });
  } catch (...) {
    ReleaseAddressSlot(*AContext);
    std::lock_guard Lock(FContextsLock);
    FContexts.erase(std::find(FContexts.begin(), FContexts.end(), AContext.get()));
    throw;
  }
  AContext.release();   // the connection thread frees it
}

void TSkCustomTCPServer::ConnectionRun(TSkContext* AContext) {
  try {
    ConnectionOpened(*AContext);
    ServeBlocking(*AContext);
  } catch (const std::exception& E) {
    ReportFailure(*AContext, E);
  } catch (...) {
  }
  EndConnection(*AContext);
}

void TSkCustomTCPServer::ServeBlocking(TSkContext& AContext) {
  TSkWake Wake = TSkWake::Ready;
  for (;;) {
    const TSkNextStep Next = ServeStep(AContext, Wake);
    if (Next.WaitFor == TSkNextStep::TWaitFor::Close) return;
    Wake = AwaitOnThread(AContext, Next);
  }
}

TSkWake TSkCustomTCPServer::AwaitOnThread(TSkContext& AContext, const TSkNextStep& ANext) {
  if (ANext.WaitFor == TSkNextStep::TWaitFor::Wake) return AwaitWakeOnThread(AContext, ANext.Deadline);
  if (AContext.FAwaiting) {   // written only by this thread: read here without the lock
    std::lock_guard Lock(FWakeLock);
    AContext.FAwaiting = false;
  }
  int Ms = -1;
  if (ANext.Deadline != kSkNever)
    Ms = static_cast<int>(std::clamp<int64_t>(
        std::chrono::ceil<std::chrono::milliseconds>(ANext.Deadline - TSkClock::now()).count(), 0, INT32_MAX));
  TSkIOHandler& IO = AContext.Connection().IOHandler();
  if (ANext.WaitFor == TSkNextStep::TWaitFor::Input) return IO.WaitForData(Ms) ? TSkWake::Ready : TSkWake::TimedOut;
  return IO.WaitForSpace(Ms) ? TSkWake::Ready : TSkWake::TimedOut;
}

// A peer that hangs up meanwhile is seen only when the answer goes out.
TSkWake TSkCustomTCPServer::AwaitWakeOnThread(TSkContext& AContext, TSkClock::time_point ADeadline) {
  std::unique_lock Lock(FWakeLock);
  AContext.FAwaiting = true;
  const auto Done = [&] { return AContext.FWoken || !FActive; };
  bool Woken = true;
  if (ADeadline == kSkNever)
    FWakeSignal.wait(Lock, Done);
  else
    Woken = FWakeSignal.wait_until(Lock, ADeadline, Done);
  AContext.FWoken = false;   // FAwaiting stays: a stop spares the answer that follows
  return Woken ? TSkWake::Woken : TSkWake::TimedOut;
}

bool TSkCustomTCPServer::WakeConnection(TSkContext& AContext) {
  if (FLoop) return FLoop->Wake(AContext.FLoopItem);
  std::lock_guard Lock(FWakeLock);
  AContext.FWoken = true;
  FWakeSignal.notify_all();
  return true;
}

TSkNextStep TSkCustomTCPServer::ServeStep(TSkContext& AContext, TSkWake AWake) {
  (void)AWake;
  while (ServeConnection(AContext)) {
  }
  return {};
}

void TSkCustomTCPServer::ReportFailure(TSkContext& AContext, const std::exception& AException) {
  try {
    ConnectionFailed(AContext, AException);
  } catch (...) {
  }
}

void TSkCustomTCPServer::EndConnection(TSkContext& AContext) {
  ReleaseAddressSlot(AContext);
  try {
    ConnectionClosed(AContext);
  } catch (...) {
  }
  AContext.FState.reset();   // nothing may wake it from here on
  if (FLoop) FLoop->Forget(AContext.FLoopItem);
  std::unique_ptr<TSkContext> Own(&AContext);
  {
    std::lock_guard Lock(FContextsLock);
    FContexts.erase(std::find(FContexts.begin(), FContexts.end(), &AContext));
  }
  Own.reset();   // closes the socket; out of the list first, so the stop procedure never sees it freed
  FContextsChanged.notify_all();
}

void TSkCustomTCPServer::ReleaseAddressSlot(TSkContext& AContext) {
  std::lock_guard Lock(FContextsLock);
  if (!AContext.FAddressCounted) return;
  AContext.FAddressCounted = false;
  const auto Count = FAddressCounts.find(AContext.FPeerIP);
  if (Count != FAddressCounts.end() && --Count->second == 0) FAddressCounts.erase(Count);
}

bool TSkCustomTCPServer::OverLimit(const std::string& APeerIP) const {
  if (FMaxConnections > 0 && static_cast<int>(FContexts.size()) >= FMaxConnections) return true;
  if (FMaxConnectionsPerAddress <= 0) return false;
  const auto Count = FAddressCounts.find(APeerIP);
  return Count != FAddressCounts.end() && Count->second >= FMaxConnectionsPerAddress;
}

bool TSkCustomTCPServer::ServeConnection(TSkContext& AContext) { return DoExecute(AContext); }

void TSkCustomTCPServer::ConnectionOpened(TSkContext& AContext) {
  if (FIntercept) {
    TSkTCPConnection& C = AContext.Connection();
    C.IOHandler().SetIntercept(FIntercept->Accept(C));
    if (C.IOHandler().Intercept()) C.IOHandler().Intercept()->Connect(C);
  }
  DoConnect(AContext);
  AContext.FOpened = true;
}

void TSkCustomTCPServer::ConnectionClosed(TSkContext& AContext) {
  // only a connection counted in by OnConnect is counted out (a failed TLS handshake never was)
  if (AContext.FOpened) DoDisconnect(AContext);
  AContext.FOpened = false;
  TSkIOHandler& IO = AContext.Connection().IOHandler();
  if (IO.Intercept()) {
    IO.Intercept()->Disconnect();
    IO.SetIntercept(nullptr);
  }
}

void TSkCustomTCPServer::ConnectionFailed(TSkContext& AContext, const std::exception& AException) {
  DoException(AContext, AException);
}

void TSkCustomTCPServer::ListenerFailed(const std::exception& AException) { DoListenException(AException); }

void TSkCustomTCPServer::DoConnect(TSkContext& AContext) {
  if (OnConnect) OnConnect(AContext);
}

void TSkCustomTCPServer::DoDisconnect(TSkContext& AContext) {
  if (OnDisconnect) OnDisconnect(AContext);
}

bool TSkCustomTCPServer::DoExecute(TSkContext& AContext) { return OnExecute ? OnExecute(AContext) : false; }

void TSkCustomTCPServer::DoException(TSkContext& AContext, const std::exception& AException) {
  if (OnException) OnException(AContext, AException);
}

void TSkCustomTCPServer::DoListenException(const std::exception& AException) {
  if (OnListenException) OnListenException(AException);
}
