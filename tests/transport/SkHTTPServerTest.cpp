/*
 * Exercises the custom HTTP server end to end over loopback sockets, once for each serving model
 * that SkServingModels yields. Each test sets a request handler, hooks or limits on the fixture's
 * server, starts it on a port the kernel picks, and then compares the raw bytes a client receives.
 * The fixture routes OnCommandGet to its Handler member, so a test assigns Handler before sending
 * any request. Some state is written on connection threads; tests either guard it with a mutex or
 * read it only after SetActive(false) has stopped the server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "SkCustomHTTPServer.h"
#include "SkServingModel.h"
#include "SkTestClient.h"

namespace {

// A server on a kernel-chosen port of 127.0.0.1.
struct TTestServer {
  TSkCustomHTTPServer Server;
  // Stays zero until Start reads back the port the kernel gave the single binding.
  uint16_t Port = 0;
  void Start() {
    // Clearing first leaves exactly one binding, so index 0 below is the one just added.
    Server.Bindings().Clear();
    TSkSocketHandle& B = Server.Bindings().Add();
    B.SetIP("127.0.0.1");
    // Port 0 asks the kernel for a free port, and the real number is readable only after
    // activation has bound the socket.
    B.SetPort(0);
    Server.SetActive(true);
    Port = Server.Bindings()[0].Port();
  }
  std::string Ask(std::string_view ARequest) { return SkRoundTrip(Port, ARequest); }
};

// Every behaviour holds whether a connection waits on a thread of its own or in the readiness loop.
class SkHTTPServerTest : public ::testing::TestWithParam<TSkServingModel> {
protected:
  void SetUp() override {
    SkUseServingModel(T.Server, GetParam());
    // The lambda looks up Handler on every request, so a test may assign it after SetUp. An empty
    // Handler leaves the response untouched, and the tests expect that as a bare 200 with no body.
    T.Server.OnCommandGet = [this](TSkContext& C, TSkHTTPRequestInfo& Req, TSkHTTPResponseInfo& Resp) {
      if (Handler) Handler(C, Req, Resp);
    };
  }
  void Start() { T.Start(); }
  TTestServer T;
  std::function<void(TSkContext&, TSkHTTPRequestInfo&, TSkHTTPResponseInfo&)> Handler;
};

}  // namespace

// Runs every TEST_P below once per model returned by SkServingModels, naming each instance with
// SkServingModelName.
INSTANTIATE_TEST_SUITE_P(Models, SkHTTPServerTest, SkServingModels(), SkServingModelName);

TEST_P(SkHTTPServerTest, PortZeroIsChosenByTheKernelAndABusyPortIsRefused) {
  Start();
  // A nonzero port shows the kernel's choice was read back after binding.
  EXPECT_NE(T.Port, 0);
  EXPECT_TRUE(T.Server.Active());
  // A second server on the same address and port must fail to activate with the bind exception and
  // must stay inactive.
  TSkCustomHTTPServer Second;
  TSkSocketHandle& B = Second.Bindings().Add();
  B.SetIP("127.0.0.1");
  B.SetPort(T.Port);
  try {
    Second.SetActive(true);
    // Reached only if activation did not throw.
    FAIL() << "bound a port in use";
  } catch (const ESkCouldNotBindSocket& E) {
    EXPECT_STREQ(E.what(), "Could not bind socket. Address and port are already in use.");
  }
  EXPECT_FALSE(Second.Active());
}

// The 48 in Content-Length is the byte count of the HTML body: 6 + 6 + 3 + 15 + 4 + 7 + 7 for the
// tags and the status text.
const char kBadRequest[] =
    "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: 48\r\n\r\n"
    "<HTML><BODY><B>400 Bad Request</B></BODY></HTML>";

TEST_P(SkHTTPServerTest, ExactResponseBytes) {
  // The handler picks one kind of answer for each document. Any other document leaves the response
  // at its defaults, which gives the bare 200 of the empty-answer and other-methods cases.
  Handler = [](TSkContext&, TSkHTTPRequestInfo& Req, TSkHTTPResponseInfo& Resp) {
    if (Req.Document() == "/page") {
      Resp.SetContentType("text/html");
      Resp.SetContentText("<p>hi</p>");
      Resp.SetDate(EncodeDateTime(2026, 12, 8, 9, 5, 3));
      Resp.SetLastModified(EncodeDateTime(2026, 1, 2, 3, 4, 5));
      Resp.SetCacheControl("no-cache");
      Resp.CustomHeaders().AddValue("X-One", "1");
      Resp.Cookies().AddCookie("sid=abc; path=/app/; expires=Tue, 08 Dec 2026 09:05:03 GMT");
    } else if (Req.Document() == "/moved") {
      Resp.Redirect("http://elsewhere/");
    } else if (Req.Document() == "/missing") {
      Resp.SetResponseNo(404);
      Resp.WriteContent();
    } else if (Req.Document() == "/secret") {
      Resp.SetAuthRealm("Kexalo");
    } else if (Req.Document() == "/stream") {
      // The stream's 8 bytes become the Content-Length of the answer.
      Resp.SetContentStream(new std::istringstream("streamed"));
    } else if (Req.Document() == "/fail") {
      // A thrown exception becomes a 500 whose body is the exception text: 15 bytes for this
      // message.
      throw std::runtime_error("Boom in handler");
    }
  };
  Start();
  // The expectations show four things. An HTTP/1.0 request is still answered with HTTP/1.1. HEAD
  // keeps Content-Length 9 but drops the body. A closing 302 or 404 carries no Content-Length. The
  // 401 body of 49 bytes is built from its status text, like the 400 one.
  const struct {
    const char* Name;
    const char* Request;
    std::string Response;
  } Cases[] = {
      {"empty answer", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
      {"full header order", "GET /page HTTP/1.0\r\n\r\n",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: 9\r\n"
       "Cache-control: no-cache\r\nDate: Tue, 08 Dec 2026 09:05:03 GMT\r\nX-One: 1\r\n"
       "Last-Modified: Fri, 02 Jan 2026 03:04:05 GMT\r\n"
       "Set-Cookie: sid=abc; path=/app/; expires=Tue, 08 Dec 2026 09:05:03 GMT\r\n\r\n<p>hi</p>"},
      {"head has no body", "HEAD /page HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: 9\r\n"
       "Cache-control: no-cache\r\nDate: Tue, 08 Dec 2026 09:05:03 GMT\r\nX-One: 1\r\n"
       "Last-Modified: Fri, 02 Jan 2026 03:04:05 GMT\r\n"
       "Set-Cookie: sid=abc; path=/app/; expires=Tue, 08 Dec 2026 09:05:03 GMT\r\n\r\n"},
      {"redirect", "GET /moved HTTP/1.1\r\n\r\n",
       "HTTP/1.1 302 Moved Temporarily\r\nConnection: close\r\nLocation: http://elsewhere/\r\n\r\n"},
      {"404 fallback body", "GET /missing HTTP/1.1\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n<HTML><BODY><B>404 Not Found</B></BODY></HTML>\r\n"},
      {"realm", "GET /secret HTTP/1.1\r\n\r\n",
       "HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nWWW-Authenticate: Basic realm=\"Kexalo\"\r\n"
       "Content-Type: text/html\r\nContent-Length: 49\r\n\r\n<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>"},
      {"stream", "GET /stream HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 8\r\n\r\nstreamed"},
      {"handler exception", "GET /fail HTTP/1.1\r\n\r\n",
       "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Length: 15\r\n\r\nBoom in handler"},
      {"other methods", "DELETE /x HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
      {"unknown method", "BREW /pot HTTP/1.1\r\n\r\n", "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n\r\n"},
      {"bad version", "GET / HTCPCP/1.0\r\n\r\n", kBadRequest},
      {"length not a number", "POST / HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", kBadRequest},
      // framings a proxy in front could read otherwise than this server: refused, never guessed
      {"two lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 12\r\n\r\nab", kBadRequest},
      {"a length list that differs", "POST / HTTP/1.1\r\nContent-Length: 2, 3\r\n\r\nab", kBadRequest},
      {"a blank before the colon", "POST / HTTP/1.1\r\nContent-Length : 2\r\n\r\nab", kBadRequest},
      {"a coding behind a blank", "POST / HTTP/1.1\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n", kBadRequest},
      {"the same length twice", "POST /stream HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 8\r\n\r\nstreamed"},
  };
  // Each case uses a new connection and expects the reply byte for byte. Identical repeated
  // Content-Length headers are accepted, while differing ones get 400. DELETE reaches the handler
  // like GET, and an unknown method gets 501.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(T.Ask(C.Request), C.Response);
  }
}

TEST_P(SkHTTPServerTest, KeepAliveFramesEveryAnswerAndEndsAtCapCloseOrIdle) {
  Handler = [](TSkContext&, TSkHTTPRequestInfo& Req, TSkHTTPResponseInfo& Resp) {
    if (Req.Document() == "/page") Resp.SetContentText("hi");
    if (Req.Document() == "/moved") Resp.Redirect("/page");
    if (Req.Document() == "/refused") {
      Resp.SetResponseNo(403);
      Resp.WriteContent();
    }
    if (Req.Document() == "/fresh") Resp.SetResponseNo(304);
    if (Req.Document() == "/gone") Resp.SetResponseNo(404);
    if (Req.Document() == "/fail") throw std::runtime_error("Boom");
  };
  // Keep-alive allows five requests per connection and 300 ms of idle time between them.
  T.Server.SetKeepAlive(true);
  T.Server.SetMaxKeepAliveRequests(5);
  T.Server.SetKeepAliveTimeOut(300);
  Start();
  // On a kept connection every answer carries a Content-Length, here 2 for the body hi, so the
  // client can tell where the next answer starts.
  const std::string Kept = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nhi";
  {
    // five requests, two of them pipelined in one send: the fifth reaches the cap and closes
    TSkTestClient C(T.Port);
    // The second request arrives in the same send, so the server must parse it from bytes left
    // over after the first. The kept 302 gains a Content-Length: 0 that the closing redirect in
    // ExactResponseBytes lacks.
    C.Send("GET /page HTTP/1.1\r\n\r\nGET /moved HTTP/1.1\r\n\r\n");
    const std::string First = C.ReadUntil("hi", 5000);
    EXPECT_EQ(First + C.ReadUntil("\r\n\r\n", 5000),
              Kept + "HTTP/1.1 302 Moved Temporarily\r\nConnection: keep-alive\r\nContent-Length: 0\r\n"
                     "Location: /page\r\n\r\n");
    // The 403 body is 46 bytes of HTML plus a trailing CRLF, hence 48.
    C.Send("GET /refused HTTP/1.1\r\n\r\n");
    EXPECT_EQ(C.ReadUntil("</HTML>\r\n", 5000),
              "HTTP/1.1 403 Forbidden\r\nConnection: keep-alive\r\nContent-Length: 48\r\n\r\n"
              "<HTML><BODY><B>403 Forbidden</B></BODY></HTML>\r\n");
    C.Send("GET /fresh HTTP/1.1\r\n\r\n");
    // A kept 304 carries no Content-Length at all.
    EXPECT_EQ(C.ReadUntil("\r\n\r\n", 5000), "HTTP/1.1 304 Not Modified\r\nConnection: keep-alive\r\n\r\n");
    C.Send("GET /refused HTTP/1.1\r\n\r\n");   // a closing answer of a keeping server is framed too
    // Connection: close followed by the peer's close confirms that the two pipelined requests were
    // counted separately toward the cap of five.
    EXPECT_EQ(C.ReadAll(5000), "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 48\r\n\r\n"
                               "<HTML><BODY><B>403 Forbidden</B></BODY></HTML>\r\n");
    EXPECT_TRUE(C.ClosedByPeer());
  }
  {
    // a POST without a length on a kept connection has no body: the next request is not taken for it
    TSkTestClient C(T.Port);
    // If the server waited for a body, it would swallow the second request and only one reply
    // would come back.
    C.Send("POST /page HTTP/1.1\r\n\r\nGET /page HTTP/1.1\r\n\r\n");
    EXPECT_EQ(C.ReadUntil("hi", 5000), Kept);
    EXPECT_EQ(C.ReadUntil("hi", 5000), Kept);
  }
  const struct {
    const char* Name;
    const char* Request;
  } Closing[] = {
      {"client asks to close", "GET /page HTTP/1.1\r\nConnection: close\r\n\r\n"},
      {"HTTP/1.0 without keep-alive", "GET /page HTTP/1.0\r\n\r\n"},
      {"404 closes as it always did", "GET /gone HTTP/1.1\r\n\r\n"},
      {"body up to the close when the client closes", "POST /page HTTP/1.1\r\nConnection: close\r\n\r\n"},
  };
  // Each of these must get Connection: close and then see the server close the connection, even
  // though keep-alive is on.
  for (const auto& K : Closing) {
    SCOPED_TRACE(K.Name);
    TSkTestClient C(T.Port);
    C.Send(K.Request);
    // Shutting down the send side lets the server read the length-less POST body up to the end of
    // the stream.
    if (std::string_view(K.Request).starts_with("POST")) C.ShutdownSend();
    EXPECT_NE(C.ReadAll(5000).find("Connection: close\r\n"), std::string::npos);
    EXPECT_TRUE(C.ClosedByPeer());
  }
  {
    // an HTTP/1.0 client that asks to keep the connection gets it, until it falls idle
    TSkTestClient C(T.Port);
    C.Send("GET /page HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_EQ(C.ReadUntil("hi", 5000), Kept);
    // Nothing more is sent, so ReadAll returns empty once the 300 ms idle time-out has closed the
    // connection.
    EXPECT_EQ(C.ReadAll(5000), "");
    EXPECT_TRUE(C.ClosedByPeer());
  }
  {
    // a request begun within the idle time-out has the read time-out to finish in, and the idle
    // time-out holds again for the request after it
    TSkTestClient C(T.Port);
    C.Send("GET /page HTTP/1.1\r\n\r\n");
    EXPECT_EQ(C.ReadUntil("hi", 5000), Kept);
    // The request is split by a 700 ms pause, more than twice the 300 ms idle time-out. It is
    // still answered, because the idle limit covers only the wait before a request begins.
    C.Send("GET /page HT");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    C.Send("TP/1.1\r\n\r\n");
    EXPECT_EQ(C.ReadUntil("hi", 5000), Kept);
    const auto Idle = std::chrono::steady_clock::now();
    EXPECT_EQ(C.ReadAll(5000), "");
    EXPECT_TRUE(C.ClosedByPeer());
    // The close must come within two seconds of the last answer, showing that the 300 ms idle
    // limit applies again after the split request.
    EXPECT_LT(std::chrono::steady_clock::now() - Idle, std::chrono::seconds(2));
  }
  {
    // a handler's failure is framed like any answer; the idle time-out then ends the connection
    TSkTestClient C(T.Port);
    C.Send("GET /fail HTTP/1.1\r\n\r\n");
    // Content-Length 4 is the length of Boom, the exception text. ReadAll returns only when the
    // idle close ends the connection.
    EXPECT_EQ(C.ReadAll(5000), "HTTP/1.1 500 Internal Server Error\r\nConnection: keep-alive\r\nContent-Length: 4\r\n\r\nBoom");
  }
}

// Bytes a client sends while its answer is being made are never read: closing the connection
// then resets it, and that reset must come after the answer, not instead of it.
TEST_P(SkHTTPServerTest, AnAnswerReachesAClientThatSentMoreThanWasRead) {
  Handler = [](TSkContext&, TSkHTTPRequestInfo&, TSkHTTPResponseInfo& Resp) {
    // The 100 ms delay lets the second request, sent 30 ms in, arrive while the first is still
    // being handled.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Resp.SetContentText("done");
  };
  Start();
  TSkTestClient C(T.Port);
  C.Send("GET /slow HTTP/1.1\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  C.Send("GET /next HTTP/1.1\r\n\r\n");
  // Only the first answer is expected, with Connection: close. The second request is never
  // answered.
  EXPECT_EQ(C.ReadAll(5000), "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 4\r\n\r\ndone");
}

TEST_P(SkHTTPServerTest, ASpareConnectionClosedUnusedEndsQuietlyAndACutOffRequestDoesNot) {
  std::mutex Lock;
  std::vector<std::string> Errors;
  // Connection threads call OnException, so each message is recorded under Lock.
  T.Server.OnException = [&](TSkContext&, const std::exception& E) {
    std::lock_guard L(Lock);
    Errors.push_back(E.what());
  };
  Start();
  { TSkTestClient Spare(T.Port); }
  {
    TSkTestClient Cut(T.Port);
    // The header block has not ended when this client closes, and that cut must be reported.
    Cut.Send("GET / HTTP/1.1\r\nHost: x\r\n");
  }
  // Polls up to 400 times 10 ms, four seconds in all, until an error has been recorded and no
  // connection context remains.
  for (int I = 0; I < 400; ++I) {
    {
      std::lock_guard L(Lock);
      if (!Errors.empty() && T.Server.ContextCount() == 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Stopping the server first means no thread can still write Errors. Exactly one message is
  // expected, from the cut connection; the spare one must report nothing.
  T.Server.SetActive(false);
  EXPECT_EQ(Errors, std::vector<std::string>{"Connection Closed Gracefully."});
}

TEST_P(SkHTTPServerTest, RequestRecordFields) {
  TSkHTTPRequestInfo Seen;
  // The handler copies each field into Seen so they can be checked after the round trip returns.
  Handler = [&](TSkContext&, TSkHTTPRequestInfo& Req, TSkHTTPResponseInfo&) {
    Seen.SetDocument(Req.Document());
    Seen.SetCommand(Req.Command());
    Seen.SetVersion(Req.Version());
    Seen.SetUnparsedParams(Req.UnparsedParams());
    Seen.SetQueryParams(Req.QueryParams());
    Seen.SetFormParams(Req.FormParams());
    Seen.SetAuthUsername(Req.AuthUsername());
    Seen.SetAuthPassword(Req.AuthPassword());
    Seen.SetRemoteIP(Req.RemoteIP());
    Seen.SetHost(Req.Host());
    Seen.SetUserAgent(Req.UserAgent());
    Seen.Params() = Req.Params();
    Seen.Cookies() = Req.Cookies();
    Seen.SetCommandType(Req.CommandType());
  };
  Start();
  // One request covers a lowercase method, a %u escape next to a UTF-8 escape, a 7-byte form body,
  // two Cookie headers whose names differ in case, and a credential whose password holds a colon.
  T.Ask("post /dir/caf%u00e9%C3%A9?a=1&b=x+y%21 HTTP/1.1\r\nHost: example:8080\r\nUser-Agent: UA\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n"
        "Authorization: Basic dXNlcjpwYTpzcw==\r\nCookie: one=1; two=2\r\ncookie: three=3\r\n\r\nc=3&d=4");
  EXPECT_EQ(Seen.Command(), "POST");
  EXPECT_EQ(Seen.CommandType(), THTTPCommandType::hcPOST);
  EXPECT_EQ(Seen.Version(), "HTTP/1.1");
  // %u00e9 decodes to one byte, while %C3%A9 decodes to its two bytes.
  EXPECT_EQ(Seen.Document(), "/dir/caf\xe9\xc3\xa9");
  EXPECT_EQ(Seen.FormParams(), "c=3&d=4");
  EXPECT_EQ(Seen.QueryParams(), "a=1&b=x+y%21");
  // The form body comes before the query in the combined parameters, joined by &.
  EXPECT_EQ(Seen.UnparsedParams(), "c=3&d=4&a=1&b=x+y%21");
  // Params holds decoded pieces: + becomes a space and %21 becomes !, while QueryParams above
  // stays raw.
  EXPECT_EQ(Seen.Params().Join("|"), "c=3|d=4|a=1|b=x y!");
  EXPECT_EQ(Seen.AuthUsername(), "user");
  // Only the first colon separates the user name from the password.
  EXPECT_EQ(Seen.AuthPassword(), "pa:ss");
  EXPECT_EQ(Seen.RemoteIP(), "127.0.0.1");
  EXPECT_EQ(Seen.Host(), "example:8080");
  EXPECT_EQ(Seen.UserAgent(), "UA");
  // Both Cookie lines count whatever the case of the header name, which gives three cookies.
  ASSERT_EQ(Seen.Cookies().Count(), 3);
  EXPECT_EQ(Seen.Cookies()[1].CookieName(), "two");
  EXPECT_EQ(Seen.Cookies()[2].Value(), "3");

  T.Ask("GET /a=b HTTP/1.1\r\n\r\n");
  // The document is cut at the first =.
  EXPECT_EQ(Seen.Document(), "/a");
  T.Ask("GET /q?x=1&&y HTTP/1.1\r\n\r\n");   // not a form post: the query alone, empty pieces kept
  EXPECT_EQ(Seen.Params().Join("|"), "x=1||y");
  // No assertion follows: the asterisk target only has to be handled without failing.
  T.Ask("OPTIONS * HTTP/1.1\r\n\r\n");
}

TEST_P(SkHTTPServerTest, PostBodiesWithAndWithoutLength) {
  std::string Body;
  Handler = [&](TSkContext&, TSkHTTPRequestInfo& Req, TSkHTTPResponseInfo& Resp) {
    Body = Req.PostStream();
    Resp.SetContentText("got " + std::to_string(Body.size()));
  };
  Start();
  const std::string Big(100000, 'b');
  EXPECT_NE(T.Ask("POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + Big).find("\r\n\r\ngot 100000"),
            std::string::npos);
  EXPECT_EQ(Body, Big);

  TSkTestClient C(T.Port);
  // An HTTP/1.0 POST with no Content-Length takes its body up to the end of the stream: 9 + 6 = 15
  // bytes over two sends.
  C.Send("POST / HTTP/1.0\r\n\r\nuntil the");
  C.Send(" close");
  // Without this shutdown the server could not tell that the body had ended.
  C.ShutdownSend();
  EXPECT_NE(C.ReadAll().find("got 15"), std::string::npos);
  EXPECT_EQ(Body, "until the close");
}

TEST_P(SkHTTPServerTest, ExpectContinueAndRefusedExpectation) {
  Handler = [](TSkContext&, TSkHTTPRequestInfo& Req, TSkHTTPResponseInfo& Resp) { Resp.SetContentText(Req.PostStream()); };
  Start();
  TSkTestClient C(T.Port);
  C.Send("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  // The interim 100 Continue must arrive before any body is sent, and only then does the client
  // send its 4 bytes.
  EXPECT_EQ(C.ReadUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  C.Send("body");
  EXPECT_EQ(C.ReadAll(), "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 4\r\n\r\nbody");

  // Any expectation other than 100-continue is refused with 417 and an empty reason.
  EXPECT_EQ(T.Ask("POST / HTTP/1.1\r\nExpect: something-else\r\nContent-Length: 4\r\n\r\n"),
            "HTTP/1.1 417 \r\nConnection: close\r\n\r\n");
  // HTTP/1.0 does not know the mechanism: no interim line
  EXPECT_EQ(T.Ask("POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nok"),
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok");
}

// A request line that is not one ends the connection unanswered; a header block over its caps is
// answered 431. Either way the failure is reported.
TEST_P(SkHTTPServerTest, RefusedRequestsAndTheirAnswers) {
  std::vector<std::string> Failures;
  std::mutex FailuresLock;   // guards Failures: written on connection threads
  T.Server.OnException = [&](TSkContext&, const std::exception& E) {
    std::lock_guard L(FailuresLock);
    Failures.push_back(E.what());
  };
  Start();
  // 1025 header lines must still be accepted and 1026 refused.
  std::string Lines1025, Lines1026;
  for (int I = 0; I < 1025; ++I) Lines1025 += "X-" + std::to_string(I) + ": v\r\n";
  Lines1026 = Lines1025 + "X-last: v\r\n";
  EXPECT_EQ(T.Ask("GET / HTTP/1.1\r\n" + Lines1025 + "\r\n").substr(0, 15), "HTTP/1.1 200 OK");
  const std::string k431 = "HTTP/1.1 431 Request Header Fields Too Large\r\n";
  const struct {
    const char* Name;
    std::string Request;
    const char* Message;
    std::string Answer;
  } Cases[] = {
      {"1026 header lines", "GET / HTTP/1.1\r\n" + Lines1026 + "\r\n", "Maximum number of line allowed exceeded", k431},
      {"no blank", "NONSENSE\r\n\r\n", "Error in parsing command.", ""},
      {"over-long request line", std::string(16385, 'G'), "Max line length exceeded.", ""},
      {"over-long header line", "GET / HTTP/1.1\r\nCookie: " + std::string(20000, 'c') + "\r\n\r\n",
       "Max line length exceeded.", k431},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // When Answer is empty, substr(0, 0) is always empty, so those cases are checked only through
    // the reported failure below.
    EXPECT_EQ(T.Ask(C.Request).substr(0, C.Answer.size()), C.Answer);
  }
  T.Server.SetActive(false);   // every connection thread has ended and reported
  // Each case's message must appear among the failures; their order and any extra entries are not
  // checked.
  for (const auto& C : Cases) EXPECT_NE(std::find(Failures.begin(), Failures.end(), C.Message), Failures.end()) << C.Name;
}

TEST_P(SkHTTPServerTest, LimitsAnswerWithTheirStatus) {
  // A 300 ms read time-out, a 1000-byte body cap and a 2000-byte header cap drive the cases below.
  T.Server.SetReadTimeOut(300);
  T.Server.SetMaxBodySize(1000);
  T.Server.SetMaxHeaderSize(2000);
  Start();
  {
    SCOPED_TRACE("stalled mid-request");
    TSkTestClient C(T.Port);
    C.Send("GET / HTTP/1.1\r\nHost: a\r\n");
    // A request whose headers were begun but never ended gets 408 once the read time-out passes.
    EXPECT_EQ(C.ReadAll().substr(0, 30), "HTTP/1.1 408 Request Timeout\r\n");
    EXPECT_TRUE(C.ClosedByPeer());
  }
  {
    SCOPED_TRACE("stalled in the body");
    TSkTestClient C(T.Port);
    C.Send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    EXPECT_EQ(C.ReadAll().substr(0, 30), "HTTP/1.1 408 Request Timeout\r\n");
  }
  {
    SCOPED_TRACE("sends nothing");
    TSkTestClient C(T.Port);
    // A connection that never sends anything is closed without any answer, not with 408.
    EXPECT_EQ(C.ReadAll(), "");
    EXPECT_TRUE(C.ClosedByPeer());
  }
  // The single header line already exceeds the 2000-byte header cap, giving 431.
  EXPECT_EQ(T.Ask("GET / HTTP/1.1\r\nX: " + std::string(2000, 'v') + "\r\n\r\n").substr(0, 46),
            "HTTP/1.1 431 Request Header Fields Too Large\r\n");
  // The declared length alone is refused against the 1000-byte cap, even though it does not fit in
  // 32 bits; no body is sent.
  EXPECT_EQ(T.Ask("POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n").substr(0, 37),
            "HTTP/1.1 413 Request Entity To Long\r\n");
  {
    SCOPED_TRACE("body without length over the cap");
    TSkTestClient C(T.Port);
    // Without a length, the body is counted as it arrives, and 5000 bytes pass the 1000-byte cap.
    C.Send("POST / HTTP/1.1\r\n\r\n" + std::string(5000, 'x'));
    EXPECT_EQ(C.ReadAll().substr(0, 37), "HTTP/1.1 413 Request Entity To Long\r\n");
  }
  // the server still serves after all of that
  EXPECT_EQ(T.Ask("GET / HTTP/1.1\r\n\r\n"), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
}

// A client that keeps sending a byte now and then is cut when its head or its body falls behind,
// not kept for as long as it trickles; one that keeps up the minimum rate is served.
TEST_P(SkHTTPServerTest, TricklingClientsAreCutAtTheirDeadline) {
  T.Server.SetReadTimeOut(500);
  T.Server.SetMinBodyRate(100);
  Handler = [](TSkContext&, TSkHTTPRequestInfo& Req, TSkHTTPResponseInfo& Resp) {
    Resp.SetContentText(std::to_string(Req.PostStream().size()));
  };
  Start();
  using Clock = std::chrono::steady_clock;
  // sends APiece every AEveryMs until the server answers or ALimitMs pass; the answer and when it came
  auto Trickle = [&](const std::string& AHead, const std::string& APiece, int AEveryMs, int ALimitMs) {
    TSkTestClient C(T.Port);
    const auto Begin = Clock::now();
    C.Send(AHead);
    std::string Answer;
    // Loops until a status line arrives or ALimitMs has passed. Each turn sends one piece, then
    // waits up to AEveryMs for a reply.
    while (Answer.empty() && Clock::now() - Begin < std::chrono::milliseconds(ALimitMs)) {
      C.Send(APiece);
      Answer = C.ReadUntil("\r\n", AEveryMs);
    }
    const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Begin).count();
    return std::make_pair(Answer, Ms);
  };
  {
    SCOPED_TRACE("a head that never ends");
    // One byte every 100 ms never completes the head. The cut must come well before 1500 ms, not
    // after the 5000 ms the client would keep trickling.
    const auto [Answer, Ms] = Trickle("GET / HTTP/1.1\r\n", "X", 100, 5000);
    EXPECT_EQ(Answer, "HTTP/1.1 408 Request Timeout\r\n");
    EXPECT_LT(Ms, 1500);
  }
  {
    SCOPED_TRACE("a body at 10 bytes a second");
    // One byte per 100 ms is 10 bytes a second, a tenth of the 100-byte minimum rate.
    const auto [Answer, Ms] = Trickle("POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", "x", 100, 5000);
    EXPECT_EQ(Answer, "HTTP/1.1 408 Request Timeout\r\n");
    EXPECT_LT(Ms, 1500);
  }
  {
    SCOPED_TRACE("a body at the minimum rate and more");
    // 30 bytes per 100 ms is 300 bytes a second, three times the minimum, so the 300-byte body
    // completes in about ten sends.
    const auto [Answer, Ms] = Trickle("POST / HTTP/1.1\r\nContent-Length: 300\r\n\r\n", std::string(30, 'x'), 100, 5000);
    EXPECT_EQ(Answer, "HTTP/1.1 200 OK\r\n");
    (void)Ms;
  }
}

TEST_P(SkHTTPServerTest, HeadersBlockedHookAnswers) {
  // Returning false for a request with an X-Block header routes it to OnHeadersBlocked instead of
  // the handler.
  T.Server.OnHeadersAvailable = [](TSkContext&, const TSkHeaderList& H) { return H.Values("X-Block").empty(); };
  // The hook fills in the body and the reason. The status stays 403 and Content-Length is 2 for
  // the body no, as the expected reply shows.
  T.Server.OnHeadersBlocked = [](TSkContext&, const TSkHeaderList&, std::string& Content, std::string& Reason, int&) {
    Content = "no";
    Reason = "Go away";
  };
  Start();
  EXPECT_EQ(T.Ask("GET / HTTP/1.1\r\nX-Block: 1\r\n\r\n"),
            "HTTP/1.1 403 Go away\r\nConnection: close\r\nContent-Length: 2\r\n\r\nno");
}

namespace {

// Records every block the connection's IO handler sends through the intercept. Sent points at a
// vector owned by the test, which reads it only after stopping the server.
struct TRecordingIntercept : TSkConnectionIntercept {
  std::vector<std::string>* Sent;
  explicit TRecordingIntercept(std::vector<std::string>* ASent) : Sent(ASent) {}
  void Send(std::string& ABytes) override { Sent->push_back(ABytes); }
};

}  // namespace

TEST_P(SkHTTPServerTest, InterceptSeesEveryBlockInOrder) {
  std::vector<std::string> Blocks;   // written by the one connection thread, read after the stop
  // Installed on each connection when it connects, before any answer is written.
  T.Server.OnConnect = [&](TSkContext& C) {
    C.Connection().IOHandler().SetIntercept(std::make_unique<TRecordingIntercept>(&Blocks));
  };
  const std::string Payload(70000, 'z');
  Handler = [&](TSkContext&, TSkHTTPRequestInfo&, TSkHTTPResponseInfo& Resp) {
    Resp.SetContentStream(new std::istringstream(Payload));
  };
  Start();
  const std::string Answer = T.Ask("GET / HTTP/1.1\r\n\r\n");
  T.Server.SetActive(false);
  ASSERT_EQ(Blocks.size(), 4u);   // header block, then 32768 + 32768 + 4464
  EXPECT_EQ(Blocks[0], "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 70000\r\n\r\n");
  EXPECT_EQ(Blocks[1].size(), 32768u);
  EXPECT_EQ(Blocks[2].size(), 32768u);
  EXPECT_EQ(Blocks[3].size(), 70000u - 65536u);
  EXPECT_EQ(Answer, Blocks[0] + Payload);
}

TEST_P(SkHTTPServerTest, HeaderAndModerateBodyLeaveInOneSend) {
  std::vector<std::string> Blocks;   // written by the connection threads one at a time, read after the stop
  T.Server.OnConnect = [&](TSkContext& C) {
    C.Connection().IOHandler().SetIntercept(std::make_unique<TRecordingIntercept>(&Blocks));
  };
  const std::string Payload(6000, 's');
  Handler = [&](TSkContext&, TSkHTTPRequestInfo& Req, TSkHTTPResponseInfo& Resp) {
    if (Req.Document() == "/stream") Resp.SetContentStream(new std::istringstream(Payload));
    if (Req.Document() == "/text") Resp.SetContentText("short");
  };
  Start();
  // Each Ask opens its own connection, so Blocks gets one entry per request, in this order.
  const std::string Streamed = T.Ask("GET /stream HTTP/1.1\r\n\r\n");
  const std::string Text = T.Ask("GET /text HTTP/1.1\r\n\r\n");
  const std::string Page = T.Ask("GET /none HTTP/1.1\r\n\r\n");
  T.Server.SetActive(false);
  ASSERT_EQ(Blocks.size(), 3u);
  // A 6000-byte stream leaves together with its header in one block, unlike the 70000-byte stream
  // of the test above.
  EXPECT_EQ(Blocks[0], "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 6000\r\n\r\n" + Payload);
  EXPECT_EQ(Blocks[1], "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\nshort");
  EXPECT_EQ(Blocks[2], "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");   // nothing to send: no body
  EXPECT_EQ(Streamed, Blocks[0]);
  EXPECT_EQ(Text, Blocks[1]);
  EXPECT_EQ(Page, Blocks[2]);
}

// Another scheme than Basic is no credentials, not a failure: the request is answered.
TEST_P(SkHTTPServerTest, UnknownAuthorizationSchemeIsAnsweredWithoutCredentials) {
  std::string Seen;
  Handler = [&Seen](TSkContext&, TSkHTTPRequestInfo& Req, TSkHTTPResponseInfo& Resp) {
    // Records whether the server saw credentials, followed by the user name, which is empty when
    // there is none.
    Seen = std::string(Req.AuthExists() ? "with " : "without ") + Req.AuthUsername();
    Resp.SetContentText("ok");
  };
  Start();
  for (const char* Scheme : {"Bearer eyJ0.e30.x", "Digest username=\"u\"", "Basic"}) {
    SCOPED_TRACE(Scheme);
    const std::string A = T.Ask(std::string("GET / HTTP/1.1\r\nAuthorization: ") + Scheme + "\r\n\r\n");
    EXPECT_EQ(A.substr(0, 15), "HTTP/1.1 200 OK");
    // Only the bare Basic scheme counts as credentials, with an empty user name. The other schemes
    // are answered as if no Authorization header had been sent.
    EXPECT_EQ(Seen, std::string(Scheme) == "Basic" ? "with " : "without ");
  }
  // The scheme name is matched in lower case too.
  T.Ask("GET / HTTP/1.1\r\nAuthorization: basic dXNlcjpwYXNz\r\n\r\n");
  EXPECT_EQ(Seen, "with user");
}

// Whatever a handler puts in a header, a CR, LF or NUL never ends the line it is written on.
TEST_P(SkHTTPServerTest, HeaderValuesNeverSplitTheHeader) {
  Handler = [](TSkContext&, TSkHTTPRequestInfo&, TSkHTTPResponseInfo& Resp) {
    // The explicit length of 32 keeps the NUL and the b after it, which a plain C string would cut
    // off.
    Resp.Redirect(std::string("http://host/x\r\nSet-Cookie: a=1\0b", 32));
    Resp.CustomHeaders().AddValue("X-Note", "one\ntwo");
    Resp.Cookies().AddCookie("k=v\r\nX-Injected: 1");
    Resp.SetResponseText("Found\r\nX-Reason: 1");
  };
  Start();
  const std::string A = T.Ask("GET / HTTP/1.1\r\n\r\n");
  const std::string Head = A.substr(0, A.find("\r\n\r\n"));
  // A CR must start a CRLF pair and an LF must end one, so any lone CR or LF coming from the
  // handler's values fails here.
  for (size_t I = 0; I < Head.size(); ++I) {
    if (Head[I] == '\r' || Head[I] == '\n') {
      EXPECT_EQ(Head.compare(Head[I] == '\r' ? I : I - 1, 2, "\r\n"), 0) << I;
    }
  }
  // The unsafe bytes are percent-encoded within the value rather than dropped.
  EXPECT_NE(Head.find("Location: http://host/x%0D%0ASet-Cookie: a=1%00b\r\n"), std::string::npos) << Head;
  EXPECT_NE(Head.find("X-Note: one%0Atwo"), std::string::npos) << Head;
  EXPECT_EQ(Head.find("\r\nSet-Cookie: a=1"), std::string::npos) << Head;
  EXPECT_EQ(Head.find("\r\nX-Injected"), std::string::npos) << Head;
  EXPECT_EQ(Head.find("\r\nX-Reason"), std::string::npos) << Head;
  EXPECT_EQ(Head.find('\0'), std::string::npos);
}
