/*
 * Serves one server's counters on a listener of its own, and times every application request.
 * TKXMetricsServer sets up the HTTP bridge and registers a factory that gives each request a
 * dispatcher answering only /metrics from TKXMetrics::Text. Its constructor binds one socket and
 * starts listening, and the destructor stops it. TKXMeteredDispatcher runs the inner dispatcher
 * first, then reports the status, content bytes and elapsed seconds.
 */
#include "KXMetricsServer.h"

#include <chrono>

#include "core/KXException.h"
#include "core/KXMetrics.h"
#include "SkHTTPWebBrokerBridge.h"
#include "SkStream.h"

namespace {

constexpr int kMetricsConnections = 16;   // a scraper or two; never a load the server notices

// Serves /metrics; everything else is 404 and anything but GET or HEAD 405.
class TKXMetricsDispatcher : public IWebDispatcher {
public:
  explicit TKXMetricsDispatcher(const TKXMetrics& AMetrics) : FMetrics(AMetrics) {}
  bool HandleRequest(TWebRequest& ARequest, TWebResponse& AResponse) override {
    if (ARequest.PathInfo() != "/metrics") {
      AResponse.SetStatusCode(404);
      AResponse.SetContent("Not found");
    } else if (ARequest.Method() != "GET" && ARequest.Method() != "HEAD") {
      AResponse.SetStatusCode(405);
      AResponse.SetContent("Method not allowed");
    } else {
      AResponse.SetContentType("text/plain; version=0.0.4; charset=utf-8");
      AResponse.SetContent(FMetrics.Text());
    }
    // Every branch returns true, so each request counts as handled here.
    return true;
  }

private:
  const TKXMetrics& FMetrics;
};

}  // namespace

bool TKXMeteredDispatcher::HandleRequest(TWebRequest& ARequest, TWebResponse& AResponse) {
  const auto Started = std::chrono::steady_clock::now();
  const bool Handled = FInner->HandleRequest(ARequest, AResponse);
  TSkStream* Stream = AResponse.ContentStream();
  // A streamed answer is measured by its stream's size, and any other by the content length it was
  // given.
  const int64_t Bytes = Stream ? Stream->Size() : AResponse.ContentLength();
  FMetrics.RequestServed(AResponse.StatusCode(), Bytes,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count());
  return Handled;
}

TKXMetricsServer::TKXMetricsServer(const TKXMetrics& AMetrics, const std::string& AAddress, int APort)
    : FAddress(AAddress) {
  if (APort < 0 || APort > 65535) throw ERangeError();
  FServer = std::make_unique<TSkHTTPWebBrokerBridge>();
  FServer->SetKeepAlive(false);
  FServer->SetMaxConnections(kMetricsConnections);
  FServer->SetReadTimeOut(5000);   // a scrape is one short request
  FServer->RegisterWebModuleClass(
      [&AMetrics] { return std::unique_ptr<IWebDispatcher>(new TKXMetricsDispatcher(AMetrics)); });
  TSkSocketHandle& B = FServer->Bindings().Add();
  B.SetIP(AAddress);
  B.SetPort(static_cast<uint16_t>(APort));
  FServer->SetActive(true);
  // The port is read back from the binding after activation, so with APort 0 Port() reports the
  // port the system chose.
  FPort = FServer->Bindings()[0].Port();
}

TKXMetricsServer::~TKXMetricsServer() {
  if (FServer) FServer->SetActive(false);
}
