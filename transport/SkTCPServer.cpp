#include "SkTCPServer.h"

#include <algorithm>
#include <chrono>

namespace {

const char kNotConnected[] = "Not Connected";
const char kCannotChangeScheduler[] = "Cannot change the scheduler while the server is Active.";
// The stop procedure re-checks the live connections this often; there is no overall limit.
constexpr auto kStopPollInterval = std::chrono::milliseconds(500);
constexpr auto kFailedPassPause = std::chrono::milliseconds(100);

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
  try {
    StartListening();
  } catch (...) {
    StopListening();
    FScheduler->Shutdown();
    CloseListeners();
    FIOHandler->Shutdown();
    throw;
  }
  FActive = true;
}

void TSkCustomTCPServer::StartListening() {
  std::lock_guard Lock(FListenerThreadsLock);
  std::vector<TSkSocketHandle*> Bound;
  for (int I = 0; I < FBindings.Count(); ++I) {
    TSkSocketHandle& B = FBindings[I];
    const bool HasListener = std::any_of(FListenerThreads.begin(), FListenerThreads.end(),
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
    auto L = std::make_unique<TSkListenerThread>();
    L->Binding = B;
    TSkListenerThread& Ref = *L;
    FListenerThreads.push_back(std::move(L));
    Ref.Thread = std::thread(&TSkCustomTCPServer::ListenerRun, this, std::ref(Ref));
  }
}

void TSkCustomTCPServer::StopListening() {
  std::lock_guard Lock(FListenerThreadsLock);
  for (auto& L : FListenerThreads) {
    {
      std::lock_guard StopLock(L->StopLock);
      L->Stopped = true;
    }
    L->StopSignal.notify_all();
    L->Binding->Shutdown(true);   // every thread waiting in accept returns
  }
  for (auto& L : FListenerThreads)
    if (L->Thread.joinable()) L->Thread.join();
}

void TSkCustomTCPServer::CloseListeners() {
  std::lock_guard Lock(FListenerThreadsLock);
  FListenerThreads.clear();
  // bindings whose bind failed part-way have a socket but no listener
  for (int I = 0; I < FBindings.Count(); ++I) FBindings[I].CloseSocket();
}

void TSkCustomTCPServer::StopServer() {
  if (!FActive) return;
  FActive = false;
  StopListening();
  {
    std::unique_lock Lock(FContextsLock);
    for (;;) {
      for (TSkContext* C : FContexts) C->Connection().IOHandler().Abort();
      if (FContexts.empty()) break;
      FContextsChanged.wait_for(Lock, kStopPollInterval);
    }
  }
  // every context is gone, but its thread may still be on its way out of ConnectionRun
  if (FScheduler) FScheduler->Shutdown();
  // no thread accepts any more: the listening sockets may go (and their numbers be reused)
  CloseListeners();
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

void TSkCustomTCPServer::ListenerRun(TSkListenerThread& AListener) {
  if (OnBeforeListenerRun) OnBeforeListenerRun();
  if (FScheduler->AcceptingThreads() > 0) return SuperviseAcceptors(AListener);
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

// The threads that accept start one another as they take connections; the listener only steps in
// when none waits (a thread could not be had), and retries until one can.
void TSkCustomTCPServer::SuperviseAcceptors(TSkListenerThread& AListener) {
  std::unique_lock Lock(AListener.StopLock);
  while (!AListener.Stopped) {
    if (AListener.Waiting.load() == 0) {
      Lock.unlock();
      StartAcceptor(AListener);
      Lock.lock();
    }
    AListener.StopSignal.wait_for(Lock, kFailedPassPause, [&] { return AListener.Stopped.load(); });
  }
}

void TSkCustomTCPServer::StartAcceptor(TSkListenerThread& AListener) {
  ++AListener.Waiting;
  ++FWaitingAcceptors;
  try {
    FScheduler->Start([this, &AListener] { AcceptorRun(AListener); });
  } catch (const std::exception& E) {
    --AListener.Waiting;
    --FWaitingAcceptors;
    ListenerFailed(E);
  }
}

void TSkCustomTCPServer::AcceptorRun(TSkListenerThread& AListener) {
  for (;;) {
    std::unique_ptr<TSkIOHandler> IO;
    try {
      IO = FIOHandler->Accept(*AListener.Binding, AListener.Stopped);
    } catch (const std::exception& E) {
      ListenerFailed(E);
      std::this_thread::sleep_for(kFailedPassPause);
      if (!AListener.Stopped) continue;
    }
    --FWaitingAcceptors;
    const bool LastWaiting = --AListener.Waiting == 0;
    if (!IO) return;
    // a binding is never left without a thread in accept while this one serves
    if (LastWaiting) StartAcceptor(AListener);
    try {
      std::unique_ptr<TSkContext> Ctx = MakeContext(std::move(IO));
      if (Admit(*Ctx)) ConnectionRun(Ctx.release());
    } catch (const std::exception& E) {
      ListenerFailed(E);
    }
    if (!RejoinAccept(AListener)) return;   // the thread parks (reset by the scheduler), or ends beyond the pool
    FScheduler->ResetThread();
  }
}

// Back to accept unless enough threads wait already; a binding nobody waits on always takes it back.
bool TSkCustomTCPServer::RejoinAccept(TSkListenerThread& AListener) {
  if (AListener.Stopped) return false;
  int Waiting = FWaitingAcceptors.load();
  do {
    if (Waiting >= FScheduler->AcceptingThreads() && AListener.Waiting.load() > 0) return false;
  } while (!FWaitingAcceptors.compare_exchange_weak(Waiting, Waiting + 1));
  ++AListener.Waiting;
  return true;
}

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
    while (ServeConnection(*AContext)) {
    }
  } catch (const std::exception& E) {
    try {
      ConnectionFailed(*AContext, E);
    } catch (...) {
    }
  } catch (...) {
  }
  ReleaseAddressSlot(*AContext);
  try {
    ConnectionClosed(*AContext);
  } catch (...) {
  }
  std::unique_ptr<TSkContext> Own(AContext);
  {
    std::lock_guard Lock(FContextsLock);
    FContexts.erase(std::find(FContexts.begin(), FContexts.end(), AContext));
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
