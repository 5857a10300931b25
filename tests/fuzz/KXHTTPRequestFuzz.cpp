// libFuzzer target for the HTTP server's reading of a request. The first byte picks the size of
// the chunks the rest arrives in (or one piece). The head parser must give the same account of the head whether
// it gets the bytes whole or chunked; then the whole server serves the bytes over an in-memory
// connection through the bridge, whose handler reads every field a dispatcher may read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "SkHTTPRequestParser.h"
#include "SkHTTPWebBrokerBridge.h"
#include "SkMemoryIOHandler.h"
#include "content/KXFileParser.h"
#include "core/KXEnvironment.h"

namespace {

std::string HeadAccount(std::string_view AInput, size_t AStep) {
  TSkHTTPRequestParser P;
  P.SetMaxLineLength(2048);
  P.SetMaxHeaderLines(64);
  P.SetMaxHeaderSize(8192);
  size_t Offset = 0;
  TSkFeedResult R = TSkFeedResult::NeedMore;
  while (Offset < AInput.size() && R == TSkFeedResult::NeedMore) {
    const std::string_view Chunk = AInput.substr(Offset, AStep);
    R = P.Feed(Chunk);
    if (P.Consumed() > Chunk.size()) std::abort();
    Offset += P.Consumed();
  }
  std::string A = std::to_string(static_cast<int>(R)) + "|" + std::to_string(static_cast<int>(P.Reject()));
  if (R == TSkFeedResult::Rejected) return A + "|" + P.RejectMessage();
  if (R == TSkFeedResult::Complete) A += "|" + std::to_string(Offset);
  A += "|" + P.Method() + "|" + P.Target() + "|" + P.Version();
  for (const std::string& H : P.Headers()) A += "|" + H;
  return A;
}

// The parsers a server reads bodies with: multipart uploads go to the system's temporary folder.
const TContentParsers& Parsers() {
  static const TKXEnvironment Environment;
  static const TContentParsers P = [] {
    TContentParsers R;
    KXAddFileParser(R, Environment);
    return R;
  }();
  return P;
}

// Reads what a dispatcher reads, then answers with a page that echoes some of it.
class TEchoDispatcher : public IWebDispatcher {
public:
  bool HandleRequest(TWebRequest& ARequest, TWebResponse& AResponse) override {
    ARequest.SetContentParsers(&Parsers());
    std::string Echo = ARequest.Method() + ARequest.PathInfo() + ARequest.Query() + ARequest.Host();
    for (int I = TWebRequest::kMethod; I < TWebRequest::kVariableCount; ++I) {
      if (I == TWebRequest::kDate || I == TWebRequest::kIfModifiedSince || I == TWebRequest::kExpires)
        ARequest.GetDateVariable(I);
      else if (I == TWebRequest::kContentLength || I == TWebRequest::kServerPort)
        ARequest.GetIntegerVariable(I);
      else
        Echo += ARequest.GetStringVariable(I);
    }
    for (const std::string& F : ARequest.QueryFields()) Echo += F;
    for (const std::string& F : ARequest.CookieFields()) Echo += F;
    for (const std::string& F : ARequest.ContentFields()) Echo += F;
    for (int I = 0; I < ARequest.Files().Count(); ++I) ARequest.Files().Item(I);
    AResponse.SetRawContent(Echo.substr(0, 256));
    return true;
  }
};

class TFuzzServer : public TSkHTTPWebBrokerBridge {
public:
  TFuzzServer() {
    SetReadTimeOut(1000);
    SetMaxHeaderSize(8192);
    SetMaxBodySize(65536);
    RegisterWebModuleClass<TEchoDispatcher>();
  }
  std::string Serve(std::string_view AInput, size_t AStep) {
    auto IO = std::make_unique<TSkMemoryIOHandler>(AInput, AStep);
    TSkMemoryIOHandler& Raw = *IO;
    TSkContext Context(*this, std::make_unique<TSkTCPConnection>(std::move(IO)));
    try {
      ConnectionOpened(Context);
      ServeConnection(Context);
    } catch (const std::exception&) {
      // refused requests end the connection with an exception, as the connection thread expects
    }
    return Raw.Output();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  if (ASize == 0) return 0;
  const std::string_view Input(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
  // a quarter of the inputs arrive in small chunks; each read costs the server a receive block
  const size_t Step = AData[0] < 64 ? AData[0] % 16 + 1 : Input.size() + 1;
  if (HeadAccount(Input, Input.size() + 1) != HeadAccount(Input, Step)) std::abort();
  static TFuzzServer Server;
  const std::string Answer = Server.Serve(Input, Step);
  // whatever came in, anything written starts with a status line
  if (!Answer.empty() && Answer.compare(0, 5, "HTTP/") != 0) std::abort();
  return 0;
}
