#pragma once
// The metrics endpoint: a listener of its own (never the application's port), by default on
// 127.0.0.1 only, that answers GET /metrics with one server's counters in the Prometheus text
// format; and the dispatcher wrapper that times and counts every application request.
#include <memory>
#include <string>

#include "SkWebResponse.h"

class TKXMetrics;
class TSkHTTPWebBrokerBridge;

// Times the wrapped dispatcher and records the answer's status class and content bytes.
class TKXMeteredDispatcher : public IWebDispatcher {
public:
  TKXMeteredDispatcher(std::unique_ptr<IWebDispatcher> AInner, TKXMetrics& AMetrics)
      : FInner(std::move(AInner)), FMetrics(AMetrics) {}
  bool HandleRequest(TWebRequest& ARequest, TWebResponse& AResponse) override;

private:
  std::unique_ptr<IWebDispatcher> FInner;
  TKXMetrics& FMetrics;
};

class TKXMetricsServer {
public:
  // Listens at once on AAddress:APort (0: a port the system chooses) and shows AMetrics, which
  // outlive it; raises what binding raised.
  TKXMetricsServer(const TKXMetrics& AMetrics, const std::string& AAddress, int APort);
  ~TKXMetricsServer();
  TKXMetricsServer(const TKXMetricsServer&) = delete;
  TKXMetricsServer& operator=(const TKXMetricsServer&) = delete;

  const std::string& Address() const { return FAddress; }
  int Port() const { return FPort; }

private:
  std::string FAddress;
  int FPort = 0;
  std::unique_ptr<TSkHTTPWebBrokerBridge> FServer;
};
