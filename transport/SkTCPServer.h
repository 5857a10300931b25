#pragma once
// The socket server: listens on its bindings (one listener thread each), gives every accepted
// connection a thread of its own (from its scheduler) and calls ServeConnection on it until it
// answers false. With a scheduler that keeps threads, those threads wait in accept themselves and
// serve what they accept, so no connection is handed from thread to thread; the listener thread
// then only sees that a thread always waits. Stopping closes every live connection and waits for
// every connection thread to end.
#include <atomic>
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

// One accepted connection and the thread that serves it. Made by the listener, freed by its own
// thread when the connection ends.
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

private:
  friend class TSkCustomTCPServer;
  TSkCustomTCPServer& FServer;
  std::unique_ptr<TSkTCPConnection> FConnection;
  std::string FPeerIP;   // counted against the per-address cap until the connection ends
  bool FAddressCounted = false;
  bool FOpened = false;   // OnConnect has run: OnDisconnect pairs with it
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

  bool Active() const { return FActive; }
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
  TSkReuseSocket ReuseSocket() const { return FReuseSocket; }
  void SetReuseSocket(TSkReuseSocket AValue) { FReuseSocket = AValue; }
  int TerminateWaitTime() const { return FTerminateWaitTime; }
  void SetTerminateWaitTime(int AValue) { FTerminateWaitTime = AValue; }
  // The server IO handler; none means a plain one is made at start. Not owned.
  TSkServerIOHandler* IOHandler() const { return FIOHandler; }
  void SetIOHandler(TSkServerIOHandler* AValue);
  void SetIOHandler(std::unique_ptr<TSkServerIOHandler> AValue);   // owned from then on
  // Provides the connection threads; none means a thread-per-connection one is made at start.
  TSkScheduler* Scheduler() const { return FScheduler; }
  void SetScheduler(TSkScheduler* AValue);                    // not owned
  void SetScheduler(std::unique_ptr<TSkScheduler> AValue);    // owned from then on
  TSkServerIntercept* Intercept() const { return FIntercept; }
  void SetIntercept(TSkServerIntercept* AValue) { FIntercept = AValue; }   // not owned
  int ContextCount() const;

  // Events; raised on the thread named in each comment.
  std::function<void(TSkContext&)> OnConnect;                                  // connection thread
  std::function<void(TSkContext&)> OnDisconnect;                               // connection thread
  std::function<bool(TSkContext&)> OnExecute;                                  // connection thread
  std::function<void(TSkContext&, const std::exception&)> OnException;         // connection thread
  std::function<void(const std::exception&)> OnListenException;               // listener thread
  std::function<void(TSkSocketHandle&)> OnBeforeBind;                          // SetActive's thread
  std::function<void()> OnAfterBind;                                           // SetActive's thread
  std::function<void()> OnBeforeListenerRun;                                   // listener thread

protected:
  // The request loop of the layer above; true: call again on the same connection.
  virtual bool ServeConnection(TSkContext& AContext);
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
  // end of the connection's thread calls it too (once is enough).
  void ReleaseAddressSlot(TSkContext& AContext);

  void DoConnect(TSkContext& AContext);
  void DoDisconnect(TSkContext& AContext);
  bool DoExecute(TSkContext& AContext);
  void DoException(TSkContext& AContext, const std::exception& AException);
  void DoListenException(const std::exception& AException);

private:
  struct TSkListenerThread {
    TSkSocketHandle* Binding = nullptr;
    std::atomic<bool> Stopped{false};
    std::thread Thread;
    std::atomic<int> Waiting{0};   // threads waiting in accept on this binding
    std::mutex StopLock;
    std::condition_variable StopSignal;
  };

  void Startup();
  void StartListening();
  // Marks every listener stopped, wakes what waits in accept and joins the listener threads;
  // the listening sockets stay open until every thread that may accept on them has ended.
  void StopListening();
  void CloseListeners();
  void ListenerRun(TSkListenerThread& AListener);
  void SuperviseAcceptors(TSkListenerThread& AListener);
  void StartAcceptor(TSkListenerThread& AListener);
  void AcceptorRun(TSkListenerThread& AListener);
  bool RejoinAccept(TSkListenerThread& AListener);
  std::unique_ptr<TSkContext> MakeContext(std::unique_ptr<TSkIOHandler> AIO);
  // Counts the connection in, or refuses it (false, already closed).
  bool Admit(TSkContext& AContext);
  void Refuse(TSkContext& AContext);
  void ConnectionRun(TSkContext* AContext);
  void StartConnection(std::unique_ptr<TSkContext> AContext);
  void CheckSchedulerChange() const;
  bool OverLimit(const std::string& APeerIP) const;   // under FContextsLock

  bool FActive = false;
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
  std::atomic<int> FWaitingAcceptors{0};   // threads waiting in accept, over every binding

  std::mutex FListenerThreadsLock;   // guards FListenerThreads; held while listeners start or stop, never with the others
  std::vector<std::unique_ptr<TSkListenerThread>> FListenerThreads;

  // Guards FContexts; held to add, remove or walk, never across I/O or a join.
  mutable std::mutex FContextsLock;
  std::condition_variable FContextsChanged;   // signalled when a context leaves FContexts
  std::vector<TSkContext*> FContexts;
  std::unordered_map<std::string, int> FAddressCounts;   // live contexts per peer address
};
