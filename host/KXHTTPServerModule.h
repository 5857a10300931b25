#pragma once
// The listening side of the standalone server: the plain HTTP bridge (and the HTTPS one when a
// TLS port is configured), their bindings from the controller's Port and BoundIP, the limits
// against misbehaving clients, and the per-connection speed throttle.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class IKXSessionDispatch;
class TKXServerControllerBase;
class TSkContext;
class TSkHTTPWebBrokerBridge;

// Limits of the transport; each answered with its own status (408, 431, 413, 503), or, for a
// client that stops reading, the connection is cut.
struct TKXServerLimits {
  int ReadTimeOutMs = 30000;                 // whole request head, and each body read
  int WriteTimeOutMs = 30000;                // each wait for a client to take answer bytes (cut beyond it)
  int64_t MaxHeaderSize = 64 * 1024;         // request line plus headers
  int64_t MaxBodySize = 64 * 1024 * 1024;
  int MaxConnections = 1024;                 // simultaneous connections per listener set
  int MaxConnectionsPerAddress = 64;         // of those, from one client address (a browser opens about 6)
  int MinBodyRate = 500;                     // bytes per second a body keeps up after the read time-out (408)
};

// How connections are served: pooled threads over the readiness loop, several requests per connection.
struct TKXConnectionReuse {
  int ThreadPool = -1;              // threads kept; -1: the controller's ThreadPoolSize; 0: a thread per connection, no loop
  int KeepAlive = -1;               // -1: the controller's KeepAlive (port.ini); 0: off; 1: on
  int KeepAliveTimeOutMs = 5000;    // idle time allowed between two requests of a kept connection
  int MaxKeepAliveRequests = 100;   // requests one connection may carry; 0: no cap
};

class TKXHTTPServerModule {
public:
  // Starts listening at once; a failure is appended to the error file and raised. Every request
  // gets a dispatcher of its own over AController and ASessions, which outlive the module.
  TKXHTTPServerModule(TKXServerControllerBase& AController, IKXSessionDispatch& ASessions,
                      const TKXServerLimits& ALimits = {}, const TKXConnectionReuse& AReuse = {});
  ~TKXHTTPServerModule();
  TKXHTTPServerModule(const TKXHTTPServerModule&) = delete;
  TKXHTTPServerModule& operator=(const TKXHTTPServerModule&) = delete;

  // Simulated link speed; 0 = unlimited. Written by the console, read as each connection starts.
  int32_t BitsPerSec() const { return FBitsPerSec.load(); }
  void SetBitsPerSec(int32_t AValue) { FBitsPerSec = AValue; }
  const TKXServerLimits& Limits() const { return FLimits; }
  const TKXConnectionReuse& Reuse() const { return FReuse; }

  TSkHTTPWebBrokerBridge& HTTP() { return *FHTTP; }
  TSkHTTPWebBrokerBridge* HTTPS() { return FHTTPS.get(); }

  // Restarts the HTTP server, then the HTTPS server, with the current settings.
  void ForcePortRefresh();
  void StartHTTP();
  void StartHTTPS();

private:
  std::unique_ptr<TSkHTTPWebBrokerBridge> MakeBridge();
  // Lines for the log and error files beside the application.
  void AppendToLog(const std::string& AMessage) const;
  void AppendToErr(const std::string& AMessage) const;
  void ApplyLimits(TSkHTTPWebBrokerBridge& AServer);
  void InstallThrottler(TSkContext& AContext);

  TKXServerControllerBase& FController;
  IKXSessionDispatch& FSessions;
  std::atomic<int32_t> FBitsPerSec{0};
  TKXServerLimits FLimits;
  TKXConnectionReuse FReuse;   // with the controller's values in place of the -1s
  std::unique_ptr<TSkHTTPWebBrokerBridge> FHTTP;
  std::unique_ptr<TSkHTTPWebBrokerBridge> FHTTPS;
};
