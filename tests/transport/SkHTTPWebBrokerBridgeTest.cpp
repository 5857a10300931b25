/*
 * Tests the bridge that lets web-broker dispatchers answer requests received by the HTTP server.
 * The fixture registers a factory that makes TTestDispatcher objects forwarding to its Handler
 * member, then binds the bridge to a port the kernel picks on loopback. Tests assign Handler, send
 * raw requests, and check either what the handler captured from TWebRequest or the reply bytes. A
 * global count of live dispatchers must be back at zero after each request, including one whose
 * handler throws.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>

#include "SkHTTPWebBrokerBridge.h"
#include "SkStream.h"
#include "SkStringList.h"
#include "SkTestClient.h"

namespace {

using THandler = std::function<bool(TWebRequest&, TWebResponse&)>;

// Raised by each TTestDispatcher constructor and lowered by its destructor, so zero means every
// dispatcher made so far has been destroyed.
std::atomic<int> GDispatchersAlive{0};

class TTestDispatcher : public IWebDispatcher {
public:
  explicit TTestDispatcher(THandler* AHandler) : FHandler(AHandler) { ++GDispatchersAlive; }
  ~TTestDispatcher() override { --GDispatchersAlive; }
  bool HandleRequest(TWebRequest& ARequest, TWebResponse& AResponse) override {
    return (*FHandler)(ARequest, AResponse);
  }

private:
  // Points at the fixture's Handler, so whatever Handler holds when a request arrives is what
  // runs. The fixture must outlive every dispatcher.
  THandler* FHandler;
};

class SkHTTPWebBrokerBridgeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The factory captures this and gives each new dispatcher the address of Handler.
    Bridge.RegisterWebModuleClass([this] { return std::unique_ptr<IWebDispatcher>(new TTestDispatcher(&Handler)); });
    TSkSocketHandle& B = Bridge.Bindings().Add();
    B.SetIP("127.0.0.1");
    B.SetPort(0);
    Bridge.SetActive(true);
    Port = Bridge.Bindings()[0].Port();
  }
  std::string Ask(std::string_view ARequest) { return SkRoundTrip(Port, ARequest); }
  // Returns everything after the first blank line, or an empty string when the reply has none.
  static std::string Body(const std::string& AAnswer) {
    const size_t P = AAnswer.find("\r\n\r\n");
    return P == std::string::npos ? std::string() : AAnswer.substr(P + 4);
  }

  TSkHTTPWebBrokerBridge Bridge;
  uint16_t Port = 0;
  THandler Handler;
};

// Every string variable of the request, captured on the connection's thread.
struct TCapture {
  // Keyed by variable index, so indices past the valid range can be stored and compared as well.
  std::map<int, std::string> Vars;
  std::string QueryFields, ContentFields, CookieFields, Read;
  // -2 marks a value that was never written, distinct from every value the tests expect.
  int ContentLength = -2, ServerPort = -2;
  TMethodType Method = mtAny;
};

THandler Capturing(TCapture& C) {
  return [&C](TWebRequest& R, TWebResponse&) {
    // Also reads two indices past kVariableCount; the expectations show these come back empty
    // rather than raising.
    for (int I = 0; I < TWebRequest::kVariableCount + 2; ++I) C.Vars[I] = R.GetStringVariable(I);
    C.QueryFields = R.QueryFields().Text();
    C.ContentFields = R.ContentFields().Text();
    C.CookieFields = R.CookieFields().Text();
    C.ContentLength = R.ContentLength();
    C.ServerPort = R.ServerPort();
    C.Method = R.MethodType();
    char Buf[3];
    // A 3-byte buffer forces several ReadClient calls; the loop stops at the first result of zero
    // or less.
    for (int N; (N = R.ReadClient(Buf, sizeof Buf)) > 0;) C.Read.append(Buf, static_cast<size_t>(N));
    return true;
  };
}

}  // namespace

TEST_F(SkHTTPWebBrokerBridgeTest, RequestVariablesComeFromTheRecords) {
  TCapture C;
  Handler = Capturing(C);
  // The underscore header names such as CACHE_CONTROL feed the variables, so the value ignored
  // from Cache-Control must not appear.
  Ask("post /x%20y?a=1 HTTP/1.1\r\n"
      "Host: example:8080\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 3\r\n"
      "CACHE_CONTROL: no\r\n"
      "Cache-Control: ignored\r\n"
      "DATE: Tue, 08 Dec 2026 09:05:03 GMT\r\n"
      "Accept: text/*\r\n"
      "From: me@example\r\n"
      "IF_MODIFIED_SINCE: ims\r\n"
      "Referer: http://r/\r\n"
      "User-Agent: UA/1.0\r\n"
      "Content-Encoding: identity\r\n"
      "CONTENT_VERSION: cv\r\n"
      "DERIVED_FROM: df\r\n"
      "EXPIRES: ex\r\n"
      "TITLE: ti\r\n"
      "REMOTE_HOST: rh\r\n"
      "CONNECTION: cn\r\n"
      "AUTHORIZATION: Basic dTpw\r\n"
      "Cookie: s=1; t=two\r\n"
      "\r\n"
      "b=2");
  // The body b=2 and the query a=1 are joined as b=2&a=1, so the content length is 7, not the
  // declared 3. Host example:8080 splits into host example and server port 8080. kCookie stays
  // empty, while the cookies reach CookieFields.
  const struct {
    int Index;
    const char* Value;
  } Expected[] = {
      {TWebRequest::kMethod, "POST"}, {TWebRequest::kProtocolVersion, "HTTP/1.1"}, {TWebRequest::kURL, "/x y"},
      {TWebRequest::kQuery, "b=2&a=1"}, {TWebRequest::kPathInfo, "/x y"}, {TWebRequest::kPathTranslated, "/x y"},
      {TWebRequest::kCacheControl, "no"}, {TWebRequest::kDate, "Tue, 08 Dec 2026 09:05:03 GMT"},
      {TWebRequest::kAccept, "text/*"}, {TWebRequest::kFrom, "me@example"}, {TWebRequest::kHost, "example"},
      {TWebRequest::kIfModifiedSince, "ims"}, {TWebRequest::kReferer, "http://r/"},
      {TWebRequest::kUserAgent, "UA/1.0"}, {TWebRequest::kContentEncoding, "identity"},
      {TWebRequest::kContentType, "application/x-www-form-urlencoded"}, {TWebRequest::kContentLength, "7"},
      {TWebRequest::kContentVersion, "cv"}, {TWebRequest::kDerivedFrom, "df"}, {TWebRequest::kExpires, "ex"},
      {TWebRequest::kTitle, "ti"}, {TWebRequest::kRemoteAddr, "127.0.0.1"}, {TWebRequest::kRemoteHost, "rh"},
      {TWebRequest::kScriptName, ""}, {TWebRequest::kServerPort, "8080"}, {TWebRequest::kRawContent, "b=2&a=1"},
      {TWebRequest::kConnection, "cn"}, {TWebRequest::kCookie, ""}, {TWebRequest::kAuthorization, "Basic dTpw"},
      {TWebRequest::kVariableCount, ""}, {TWebRequest::kVariableCount + 1, ""},
  };
  for (const auto& E : Expected) {
    SCOPED_TRACE(E.Index);
    EXPECT_EQ(C.Vars[E.Index], E.Value);
  }
  EXPECT_EQ(C.Method, mtPost);
  EXPECT_EQ(C.ContentLength, 7);
  EXPECT_EQ(C.ServerPort, 8080);
  EXPECT_EQ(C.QueryFields, "b=2\r\na=1\r\n");
  EXPECT_EQ(C.ContentFields, "b=2\r\na=1\r\n");
  EXPECT_EQ(C.CookieFields, "s=1\r\nt=two\r\n");
  EXPECT_EQ(C.Read, "b=2&a=1");   // read in 3-byte steps up to the end
}

TEST_F(SkHTTPWebBrokerBridgeTest, QueryHostAndPortVariants) {
  // A missing port in Host means the bridge's own bound port, marked <local>. A GET's content
  // length is its query's length, 3 for a=1. An IPv6 host keeps its brackets.
  const struct {
    const char* Name;
    std::string Raw;
    std::string Query, Host, ServerPort;
    int ContentLength;
  } Cases[] = {
      {"GET without query", "GET / HTTP/1.0\r\nHost: example\r\n\r\n", "", "example", "<local>", 0},
      {"GET with query", "GET /x?a=1 HTTP/1.0\r\nHost: h:81\r\n\r\n", "a=1", "h", "81", 3},
      {"no Host header", "GET / HTTP/1.0\r\n\r\n", "", "", "<local>", 0},
      {"bracketed IPv6 host", "GET / HTTP/1.0\r\nHost: [::1]:8081\r\n\r\n", "", "[::1]", "8081", 0},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TCapture C;
    Handler = Capturing(C);
    Ask(Case.Raw);
    EXPECT_EQ(C.Vars[TWebRequest::kQuery], Case.Query);
    EXPECT_EQ(C.Vars[TWebRequest::kRawContent], Case.Query);
    EXPECT_EQ(C.Vars[TWebRequest::kHost], Case.Host);
    EXPECT_EQ(C.ContentLength, Case.ContentLength);
    EXPECT_EQ(C.Vars[TWebRequest::kServerPort], Case.ServerPort == "<local>" ? std::to_string(Port) : Case.ServerPort);
    EXPECT_EQ(C.QueryFields.empty(), Case.Query.empty());
  }
}

TEST_F(SkHTTPWebBrokerBridgeTest, ResponseFraming) {
  const struct {
    const char* Name;
    THandler Handle;
    std::string StatusLine;
    std::vector<std::string> Headers;   // lines that must be present
    std::string Body;
  } Cases[] = {
      {"404 without content gets the status page",
       [](TWebRequest&, TWebResponse& R) { R.SetStatusCode(404); return true; }, "HTTP/1.1 404 Not Found",
       {"Content-Type: text/html"}, "<HTML><BODY><B>404 Not Found</B></BODY></HTML>\r\n"},
      {"unhandled requests keep the server's defaults", [](TWebRequest&, TWebResponse&) { return false; },
       "HTTP/1.1 200 OK", {"Connection: close"}, ""},
      {"UTF-8 content is sent as its bytes",
       [](TWebRequest&, TWebResponse& R) {
         R.SetContentType("text/html; charset=utf-8");
         // Za plus three two-byte characters makes 8 bytes, sent unchanged because the content
         // type names utf-8.
         R.SetContent("Za\xc5\x82\xc3\xb3\xc5\xbc");
         return true;
       },
       "HTTP/1.1 200 OK", {"Content-Length: 8", "Content-Type: text/html; charset=utf-8"}, "Za\xc5\x82\xc3\xb3\xc5\xbc"},
      {"8-bit content type sends ISO 8859-1",
       [](TWebRequest&, TWebResponse& R) {
         // With no charset, this two-byte sequence is sent as a single byte, so Content-Length is
         // 1.
         R.SetContent("\xc3\xa9");
         return true;
       },
       "HTTP/1.1 200 OK", {"Content-Length: 1"}, "\xe9"},
      {"a redirect is written by the server after the bridge",
       [](TWebRequest&, TWebResponse& R) {
         R.SendRedirect("/elsewhere");
         return true;
       },
       "HTTP/1.1 302 Moved Temporarily", {"Location: /elsewhere"}, ""},
      {"content stream, custom headers, cookies and reason",
       [](TWebRequest&, TWebResponse& R) {
         R.SetContentStream(std::make_unique<TSkMemoryStream>(std::string(40000, 'x')));
         R.SetCustomHeader("X-One", "1");
         // Setting X-One twice keeps only the second value.
         R.SetCustomHeader("X-One", "2");
         TCookie& K = R.Cookies().Add();
         K.SetName("k");
         K.SetValue("v");
         K.SetPath("/");
         R.SetStatusCode(201);
         R.SetReasonString("Made");
         // The status line stays HTTP/1.1 whatever version is set here.
         R.SetVersion("HTTP/0.9");
         return true;
       },
       "HTTP/1.1 201 Made", {"Content-Length: 40000", "X-One: 2", "Set-Cookie: k=v; path=/"}, std::string(40000, 'x')},
      {"a stream left with a redirect is still sent",
       [](TWebRequest&, TWebResponse& R) {
         R.SetContentStream(std::make_unique<TSkMemoryStream>(std::string("moved")));
         R.SendRedirect("/s");
         return true;
       },
       "HTTP/1.1 302 Moved Temporarily", {"Location: /s"}, "moved"},
      {"a dispatcher failure is answered 500 by the server",
       [](TWebRequest&, TWebResponse&) -> bool { throw std::runtime_error("boom"); }, "HTTP/1.1 500 Internal Server Error",
       {}, "boom"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Handler = Case.Handle;
    const std::string A = Ask("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(A.substr(0, A.find("\r\n")), Case.StatusLine);
    const std::string Head = A.substr(0, A.find("\r\n\r\n") + 2);
    for (const std::string& H : Case.Headers) EXPECT_NE(Head.find("\r\n" + H + "\r\n"), std::string::npos) << H << "\n" << Head;
    // No reply may carry a Server header.
    EXPECT_EQ(Head.find("\r\nServer:"), std::string::npos);
    EXPECT_EQ(Body(A), Case.Body);
    EXPECT_EQ(GDispatchersAlive.load(), 0);   // freed also when it raised
  }
}

TEST_F(SkHTTPWebBrokerBridgeTest, SentResponsesAreNotSentAgainAndVersionIsReadOnly) {
  int Sends = 0;
  std::string Version;
  // The version set here is ignored, and Version reports the request's HTTP/1.0. After
  // SendResponse inside the handler, the bridge must not send a second answer once the handler
  // returns.
  Handler = [&](TWebRequest&, TWebResponse& R) {
    R.SetVersion("HTTP/9.9");
    Version = R.Version();
    R.SetContent("once");
    R.SendResponse();
    ++Sends;
    return true;
  };
  const std::string A = Ask("GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Version, "HTTP/1.0");
  EXPECT_EQ(Sends, 1);
  EXPECT_EQ(Body(A), "once");
}

TEST_F(SkHTTPWebBrokerBridgeTest, ResponseIndexErrorsNameTheOperation) {
  std::vector<std::string> Messages;
  Handler = [&](TWebRequest&, TWebResponse& R) {
    // Each call uses an index out of range for its kind and must raise EWBBException naming the
    // response class and the method; a call that does not raise records no exception instead.
    const std::function<void()> Calls[] = {
        [&] { R.GetDateVariable(3); },       [&] { R.SetDateVariable(-1, 0); },
        [&] { R.GetIntegerVariable(1); },    [&] { R.SetIntegerVariable(2, 0); },
        [&] { R.GetStringVariable(12); },    [&] { R.SetStringVariable(99, ""); },
    };
    for (const auto& Call : Calls) {
      try {
        Call();
        Messages.push_back("no exception");
      } catch (const EWBBException& E) {
        Messages.push_back(E.what());
      }
    }
    return true;
  };
  Ask("GET / HTTP/1.0\r\n\r\n");
  const std::vector<std::string> Expected = {
      "Invalid Index 3 in TSkHTTPAppResponse.GetDateVariable",
      "Invalid Index -1 in TSkHTTPAppResponse.SetDateVariable",
      "Invalid Index 1 in TSkHTTPAppResponse.GetIntegerVariable",
      "Invalid Index 2 in TSkHTTPAppResponse.SetIntegerVariable",
      "Invalid Index 12 in TSkHTTPAppResponse.GetStringVariable",
      "Invalid Index 99 in TSkHTTPAppResponse.SetStringVariable",
  };
  EXPECT_EQ(Messages, Expected);
}

TEST_F(SkHTTPWebBrokerBridgeTest, TheRecordReadsTheStreamByteWiseAndInBlocksAlike) {
  std::string Data(10000, ' ');
  // Data cycles through a to z, so Data[8999] is d, because 8999 mod 26 is 3.
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<char>('a' + I % 26);
  std::string Read;
  std::streamoff AfterBlock = -1;
  int SteppedBackTo = -1;
  Handler = [&](TWebRequest&, TWebResponse& R) {
    R.SetContentStream(std::make_unique<TSkMemoryStream>(Data));
    // Reads the response info's content stream directly, before the server sends the same stream.
    std::istream& In = *static_cast<TSkHTTPAppResponse&>(R).ResponseInfo().ContentStream();
    Read += static_cast<char>(In.get());   // one byte fills the buffer
    std::string Block(8999, '\0');         // the rest of the buffer, then straight from the stream
    In.read(Block.data(), static_cast<std::streamsize>(Block.size()));
    Read += Block.substr(0, static_cast<size_t>(In.gcount()));
    AfterBlock = In.tellg();
    In.unget();   // refused or right, never another byte
    if (In.good()) SteppedBackTo = In.get();
    In.clear();
    for (char C; In.get(C);) Read += C;
    return true;
  };
  const std::string A = Ask("GET / HTTP/1.0\r\n\r\n");
  // One byte plus 8999 leaves the stream at position 9000.
  EXPECT_EQ(AfterBlock, 9000);
  EXPECT_TRUE(SteppedBackTo == -1 || SteppedBackTo == Data[8999]) << static_cast<char>(SteppedBackTo);
  EXPECT_EQ(Read, Data);
  EXPECT_EQ(Body(A), Data);   // sent from its start all the same
}

TEST_F(SkHTTPWebBrokerBridgeTest, SendStreamWritesTheWholeStreamWithoutHeaders) {
  Handler = [](TWebRequest& Req, TWebResponse& R) {
    // WriteHeaders writes the status line with the given reason and the extra header lines, and
    // the reply shows both are kept.
    Req.WriteHeaders(200, "Fine", "X-A: 1\r\nX-B: 2");
    TSkMemoryStream S(std::string(70000, 'y'));
    S.SetPosition(500);   // written from its start whatever the position
    R.SendStream(S);
    // Returning false after the stream was sent adds no default answer: the body is exactly the
    // 70000 bytes.
    return false;
  };
  const std::string A = Ask("GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(A.substr(0, A.find("\r\n")), "HTTP/1.1 200 Fine");
  EXPECT_NE(A.find("\r\nX-A: 1\r\nX-B: 2\r\n"), std::string::npos);
  EXPECT_EQ(Body(A), std::string(70000, 'y'));
}
