#pragma once
// The socket server: listens on its bindings, counts every accepted connection in, and serves it
// through the layer above in steps (ServeStep), each ending with what the connection waits for
// next. With a scheduler that keeps threads, waiting connections and the listening sockets sit in
// one readiness loop without a thread, and the pooled threads that wait in the loop take whatever
// becomes ready and serve it; a thread is held only while a step runs. With a thread-per-connection
// scheduler, a listener thread per binding accepts and every connection gets a thread of its own
// that waits between the steps itself. Stopping wakes connections waiting for a later answer,
// closes every other live connection and waits for every thread to end.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "SkIOHandler.h"
#include "SkReadinessLoop.h"
#include "SkScheduler.h"
#include "SkSocket.h"

class TSkCustomTCPServer;

class TSkTCPConnection {
public:
  explicit TSkTCPConnection(std::unique_ptr<TSkIOHandler> AIOHandler);
  ~TSkTCPConnection();
  TSkTCPConnection(const TSkTCPConnection&) = delete;
  TSkTCPConnection& operator=(const TSkTCPConnection&) = delete;

  TSkIOHandler& IOHandler() { return *FIOHandler; }
  // The socket view of the handler; none for a handler that is not socket-based.
  TSkIOHandlerStack* Socket() { return FSocket; }
  bool Connected() const { return FIOHandler && FIOHandler->Connected(); }
  // Closes the handler's socket, then raises OnDisconnected.
  void Disconnect();
  std::function<void(TSkTCPConnection&)> OnDisconnected;

private:
  std::unique_ptr<TSkIOHandler> FIOHandler;
  TSkIOHandlerStack* FSocket = nullptr;
};

// What the layer above keeps for a connection between two steps of serving it.
class TSkConnectionState {
public:
  virtual ~TSkConnectionState() = default;
};

// What a connection waits for once a serving step is over, and until when. Wake: only a call to
// WakeConnection (a later answer), or the deadline; a peer that hangs up meanwhile ends the wait
// too (seen at once in the readiness loop).
struct TSkNextStep {
  enum class TWaitFor { Input, Output, Wake, Close };
  TWaitFor WaitFor = TWaitFor::Close;
  TSkClock::time_point Deadline = kSkNever;
};

// One accepted connection. Made by the accepting thread and freed by the thread that ends it;
// between, exactly one thread serves it at a time.
class TSkContext {
public:
  TSkContext(TSkCustomTCPServer& AServer, std::unique_ptr<TSkTCPConnection> AConnection);
  ~TSkContext();
  TSkCustomTCPServer& Server() { return FServer; }
  TSkTCPConnection& Connection() { return *FConnection; }
  // Local IP/Port and PeerIP/PeerPort of the connection; throws "Not Connected" for a non-socket handler.
  TSkSocketHandle& Binding();
  // Free for the layers above (the HTTP server keeps nothing here).
  void* Data = nullptr;
  // The serving layer's own state; freed as the connection ends, before the context.
  TSkConnectionState* State() const { return FState.get(); }
  void SetState(std::unique_ptr<TSkConnectionState> AState) { FState = std::move(AState); }

private:
  friend class TSkCustomTCPServer;
  TSkCustomTCPServer& FServer;
  std::unique_ptr<TSkTCPConnection> FConnection;
  std::string FPeerIP;   // counted against the per-address cap until the connection ends
  bool FAddressCounted = false;
  bool FOpened = false;   // OnConnect has run: OnDisconnect pairs with it
  TSkLoopItem FLoopItem;
  bool FWoken = false;     // thread-per-connection: WakeConnection came (under the server's FWakeLock)
  bool FAwaiting = false;  // thread-per-connection: waits, or waited last, for a wake (written under FWakeLock)
  std::unique_ptr<TSkConnectionState> FState;   // last: gone before the rest of the context
};

// Yields a connection intercept for every accepted connection.
class TSkServerIntercept {
public:
  virtual ~TSkServerIntercept() = default;
  virtual std::unique_ptr<TSkConnectionIntercept> Accept(TSkTCPConnection& AConnection) = 0;
};

enum class TSkReuseSocket { rsOSDependent, rsTrue };

class TSkCustomTCPServer {
public:
  TSkCustomTCPServer();
  virtual ~TSkCustomTCPServer();
  TSkCustomTCPServer(const TSkCustomTCPServer&) = delete;
  TSkCustomTCPServer& operator=(const TSkCustomTCPServer&) = delete;

  bool Active() const { return FActive.load(); }
  void SetActive(bool AValue);
  TSkSocketHandles& Bindings() { return FBindings; }
  uint16_t DefaultPort() const { return FBindings.DefaultPort(); }
  void SetDefaultPort(uint16_t APort) { FBindings.SetDefaultPort(APort); }
  const std::string& Name() const { return FName; }
  void SetName(std::string AName) { FName = std::move(AName); }
  int ListenQueue() const { return FListenQueue; }
  void SetListenQueue(int AValue) { FListenQueue = AValue; }
  // Simultaneous connections; one beyond it is handed to ConnectionLimitReached and closed. 0: no cap.
  int MaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int AValue) { FMaxConnections = AValue; }
  // Simultaneous connections from one peer address, so one client cannot take every thread;
  // one beyond it is refused as over MaxConnections is. 0: no cap.
  int MaxConnectionsPerAddress() const { return FMaxConnectionsPerAddress; }
  void SetMaxConnectionsPerAddress(int AValue) { FMaxConnectionsPerAddress = AValue; }
  // Nagle's algorithm on accepted sockets; set before the server starts (off: set once on the
  // listening socket, which its connections inherit).
  bool UseNagle() const { return FUseNagle; }
  void SetUseNagle(bool AValue) { FUseNagle = AValue; }
  // For protocols where the client speaks first: seconds a new connection may wait in the
  // kernel for its first bytes before a thread accepts it. A thread then wakes once per
  // connection, with the request ready to read, instead of once to accept and again when the
  // request arrives; a connection that stays silent is accepted when the time is up. 0: accept
  // every connection as it opens. Set before the server starts.
  int DeferAccept() const { return FDeferAccept; }
  void SetDeferAccept(int ASeconds) { FDeferAccept = ASeconds; }
  // Milliseconds a send may wait for the peer to take bytes, after which the connection is cut
  // (a client that stops reading); 0: no limit. Set before the server starts.
  int WriteTimeOut() const { return FWriteTimeOut; }
  void SetWriteTimeOut(int AMs) { FWriteTimeOut = AMs; }
  TSkReuseSocket ReuseSocket() const { return FReuseSocket; }
  void SetReuseSocket(TSkReuseSocket AValue) { FReuseSocket = AValue; }
  int TerminateWaitTime() const { return FTerminateWaitTime; }
  void SetTerminateWaitTime(int AValue) { FTerminateWaitTime = AValue; }
  // The server IO handler; none means a plain one is made at start. Not owned.
  TSkServerIOHandler* IOHandler() const { return FIOHandler; }
  void SetIOHandler(TSkServerIOHandler* AValue);
  void SetIOHandler(std::unique_ptr<TSkServerIOHandler> AValue);   // owned from then on
  // Provides the serving threads; none means a thread-per-connection one is made at start.
  // One that keeps threads (AcceptingThreads above 0) serves through the readiness loop.
  TSkScheduler* Scheduler() const { return FScheduler; }
  void SetScheduler(TSkScheduler* AValue);                    // not owned
  void SetScheduler(std::unique_ptr<TSkScheduler> AValue);    // owned from then on
  TSkServerIntercept* Intercept() const { return FIntercept; }
  void SetIntercept(TSkServerIntercept* AValue) { FIntercept = AValue; }   // not owned
  int ContextCount() const;
  // Ends a connection's wait for a wake (TSkNextStep::Wake) from any thread: its next step runs
  // with TSkWake::Woken. A connection being served at the moment gets it as soon as it waits for
  // one. False when it waits for something else. The caller makes sure the context lives.
  bool WakeConnection(TSkContext& AContext);

  // Events; raised on the thread named in each comment. The serving thread is the connection's
  // own, or in the loop whichever pooled thread serves it at the moment (one at a time).
  std::function<void(TSkContext&)> OnConnect;                                  // serving thread
  std::function<void(TSkContext&)> OnDisconnect;                               // serving thread
  std::function<bool(TSkContext&)> OnExecute;                                  // serving thread
  std::function<void(TSkContext&, const std::exception&)> OnException;         // serving thread
  std::function<void(const std::exception&)> OnListenException;               // accepting thread
  std::function<void(TSkSocketHandle&)> OnBeforeBind;                          // SetActive's thread
  std::function<void()> OnAfterBind;                                           // SetActive's thread
  std::function<void()> OnBeforeListenerRun;                                   // each accepting thread

protected:
  // One step of serving a connection: reads what has arrived, serves what it can without waiting
  // for the peer, and says what to wait for next. AWake tells why it runs. The default runs
  // ServeConnection until it answers false, waiting on the thread itself, then closes.
  virtual TSkNextStep ServeStep(TSkContext& AContext, TSkWake AWake);
  // The blocking request loop of a layer that serves without steps; true: call again.
  virtual bool ServeConnection(TSkContext& AContext);
  // Runs the steps of a connection on this thread, waiting between them here, until one closes.
  void ServeBlocking(TSkContext& AContext);
  // As the connection is counted in: intercept, then OnConnect. The override of a layer that
  // sets the connection up first (a TLS handshake) calls this one once that is done.
  virtual void ConnectionOpened(TSkContext& AContext);
  virtual void ConnectionClosed(TSkContext& AContext);
  virtual void ConnectionFailed(TSkContext& AContext, const std::exception& AException);
  virtual void ListenerFailed(const std::exception& AException);
  // Runs on the accepting thread for a connection over the cap, before it is closed.
  virtual void ConnectionLimitReached(TSkTCPConnection& AConnection) { (void)AConnection; }
  virtual void ContextReady(TSkContext& AContext) { (void)AContext; }
  // Stop without raising virtual calls into a half-destroyed subclass: call from its destructor.
  void StopServer();
  // The connection stops counting against its address's cap. Called before the connection is
  // closed, so a client that reconnects as soon as it sees the close finds its place free; the
  // end of the connection calls it too (once is enough).
  void ReleaseAddressSlot(TSkContext& AContext);

  void DoConnect(TSkContext& AContext);
  void DoDisconnect(TSkContext& AContext);
  bool DoExecute(TSkContext& AContext);
  void DoException(TSkContext& AContext, const std::exception& AException);
  void DoListenException(const std::exception& AException);

private:
  // A listening binding: its listener thread (thread per connection), or its place in the loop.
  struct TSkListener {
    TSkSocketHandle* Binding = nullptr;
    std::atomic<bool> Stopped{false};
    std::thread Thread;
    TSkLoopItem Item;
  };

  void Startup();
  void StartListening();
  // Marks every listener stopped and takes it out of the loop, or ends what waits in accept and
  // joins the listener threads; the listening sockets stay open until every thread that may
  // accept on them has ended.
  void StopListening();
  void CloseListeners();
  void CloseConnectionsForStop();
  bool SparedByStop(TSkContext& AContext);   // under FContextsLock
  void ListenerRun(TSkListener& AListener);
  // The readiness loop's threads: each waits for one item, serves it, and waits again while the
  // loop needs it (as many wait as AcceptingThreads); the rest park in the scheduler.
  void StartLoopThread();
  void LoopThreadRun();
  bool RejoinLoop();
  void AcceptFromLoop(TSkListener& AListener, TSkWake AWake);
  void ArmListener(TSkListener& AListener, TSkInterest AInterest, TSkClock::time_point ADeadline = kSkNever);
  // Runs a step of a connection the loop handed over and gives it back to the loop, or ends it.
  void ServeFromLoop(TSkContext& AContext, TSkWake AWake);
  std::unique_ptr<TSkContext> MakeContext(std::unique_ptr<TSkIOHandler> AIO);
  // Counts the connection in, or refuses it (false, already closed).
  bool Admit(TSkContext& AContext);
  void Refuse(TSkContext& AContext);
  // Opens, serves and ends a connection on this thread (thread per connection).
  void ConnectionRun(TSkContext* AContext);
  void StartConnection(std::unique_ptr<TSkContext> AContext);
  void ReportFailure(TSkContext& AContext, const std::exception& AException);
  // Counts the connection out and frees it, on the thread that has it.
  void EndConnection(TSkContext& AContext);
  TSkWake AwaitOnThread(TSkContext& AContext, const TSkNextStep& ANext);
  TSkWake AwaitWakeOnThread(TSkContext& AContext, TSkClock::time_point ADeadline);
  void CheckSchedulerChange() const;
  bool OverLimit(const std::string& APeerIP) const;   // under FContextsLock

  std::atomic<bool> FActive{false};
  std::string FName = "TSkCustomTCPServer";
  TSkSocketHandles FBindings;
  TSkServerIOHandler* FIOHandler = nullptr;
  std::unique_ptr<TSkServerIOHandler> FOwnedIOHandler;
  bool FImplicitIOHandler = false;
  TSkScheduler* FScheduler = nullptr;
  std::unique_ptr<TSkScheduler> FOwnedScheduler;
  bool FImplicitScheduler = false;
  TSkServerIntercept* FIntercept = nullptr;
  int FListenQueue = 15;
  int FMaxConnections = 1024;
  int FMaxConnectionsPerAddress = 64;
  TSkReuseSocket FReuseSocket = TSkReuseSocket::rsOSDependent;
  int FTerminateWaitTime = 5000;
  bool FUseNagle = true;
  int FDeferAccept = 0;
  int FWriteTimeOut = 0;
  std::unique_ptr<TSkReadinessLoop> FLoop;   // while active, when the scheduler keeps threads
  std::atomic<int> FLoopWaiting{0};          // threads waiting in the loop

  // Guards FListeners and their arming in the loop, so a stopped listener is never armed again;
  // held while listeners start or stop, never with the others except the loop's own lock.
  std::mutex FListenersLock;
  std::vector<std::unique_ptr<TSkListener>> FListeners;
  // Thread per connection: guards every context's FWoken and FAwaiting; never held with another.
  std::mutex FWakeLock;
  std::condition_variable FWakeSignal;

  // Guards FContexts; held to add, remove or walk, never across I/O or a join.
  mutable std::mutex FContextsLock;
  std::condition_variable FContextsChanged;   // signalled when a context leaves FContexts
  std::vector<TSkContext*> FContexts;
  std::unordered_map<std::string, int> FAddressCounts;   // live contexts per peer address
};
