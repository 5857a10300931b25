/*
 * Sends whole requests through the controller's Dispatch using test request and response objects,
 * and checks the status, headers and bodies for ping, internal files, the files folders, session
 * commands, error pages, authentication, the TLS redirect, proxy headers, compression and the
 * escaping of texts on pages. TExchange pairs one request with its response, and ServerTest holds
 * a scoped controller together with its session registry. StartSession opens a session with "/";
 * tests that need one install a main form first with TKXMainFormScope, because without one "/"
 * gives the device-not-supported page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "core/KXException.h"
#include "core/KXLog.h"
#include "core/KXTextEncoding.h"
#include "content/KXContentTypes.h"
#include "content/KXInternalFiles.h"
#include "core/KXResources.h"
#include "server/KXServer.h"
#include "server/KXSessions.h"
#include "KXTestForms.h"
#include "KXTestController.h"
#include "KXTestWebRequest.h"
#include "SkStream.h"
#include "SkStrUtils.h"

namespace fs = std::filesystem;

namespace {

// The user-agent string sent on requests that start or continue sessions in these tests.
const char* const kChrome = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

// One request through a fresh dispatcher, as the transport runs it.
struct TExchange {
  TKXTestWebRequest Request;
  // Built from Request, which is declared above it and so is initialised first.
  TKXTestWebResponse Response{Request};
  TExchange(const std::string& AMethod, const std::string& APath, const std::string& AQuery = "")
      : Request(AMethod, APath, AQuery) {}
  TExchange& Run() {
    // Dispatches through the controller of the scope that is current; returning *this allows
    // construction and running in one expression.
    TKXTestControllerScope::Current().Dispatch(Request, Response);
    return *this;
  }
  // Tests compare with "" to mean that a header was not sent.
  std::string Header(const std::string& AName) const { return Response.SentHeaders().Values(AName); }
  std::string Body() const { return Response.SentBody(); }
  int Status() { return Response.StatusCode(); }
};

struct ServerTest : ::testing::Test {
  TKXTestControllerScope Scope;
  TKXServerControllerBase& C = Scope.Controller();
  TKXSessions& Registry = Scope.Sessions();

  // A session started through the dispatcher, its main form counting what it executes.
  TKXApplication* StartSession() {
    TExchange Start("GET", "/");
    Start.Request.SetHeader("User-Agent", kChrome);
    Start.Run();
    // Returns the session only when exactly one exists, so a failed start shows up as null at the
    // callers' ASSERT_NE.
    return Registry.Count() == 1 ? Registry.Snapshot()[0].get() : nullptr;
  }
};

}  // namespace

TEST_F(ServerTest, PingIsAnEmptyUncachedAnswer) {
  TExchange X("GET", "/PING");
  X.Run();
  EXPECT_EQ(X.Status(), 200);
  EXPECT_EQ(X.Body(), "");
  // Ping is marked no-cache and gets no Expires or Last-Modified headers.
  EXPECT_EQ(X.Header("Pragma"), "no-cache");
  EXPECT_EQ(X.Header("Expires"), "");
  EXPECT_EQ(X.Header("Last-Modified"), "");
}

TEST_F(ServerTest, InternalScriptIsCacheableUntilItsExpiry) {
  TExchange X("GET", "/js/Rico.js_10.0.0");
  X.Run();
  EXPECT_EQ(X.Status(), 200);
  EXPECT_EQ(X.Response.ContentType(), "application/x-javascript");
  EXPECT_FALSE(X.Body().empty());
  EXPECT_EQ(X.Header("Pragma"), "");
  EXPECT_FALSE(X.Header("Expires").empty());
  const std::string LastModified = X.Header("Last-Modified");
  // Internal files count as modified when the controller started, given in GMT form.
  EXPECT_EQ(LastModified, DateTimeToInternetStr(true, C.StartTime()));

  TExchange Again("GET", "/js/Rico.js_10.0.0");
  // Sending back the same Last-Modified gets 304 with an empty body.
  Again.Request.AddHeader("If-Modified-Since", LastModified);
  Again.Run();
  EXPECT_EQ(Again.Status(), 304);
  EXPECT_EQ(Again.Body(), "");
}

TEST_F(ServerTest, ImagesAndTheFavicon) {
  TExchange Gif("GET", "/gfx/Tp.gif");
  Gif.Run();
  EXPECT_EQ(Gif.Status(), 200);
  EXPECT_EQ(Gif.Response.ContentType(), "image/gif");
  EXPECT_EQ(Gif.Body().substr(0, 3), "GIF");

  TExchange Icon("GET", "/favicon.ico");
  Icon.Run();
  EXPECT_EQ(Icon.Status(), 200);
  EXPECT_EQ(Icon.Response.ContentType(), "image/x-ico");
  EXPECT_EQ(Icon.Body().substr(0, 4), std::string("\0\0\1\0", 4));

  fs::create_directories(C.FilesDir());
  // A favicon.ico in the files folder replaces the built-in icon.
  std::ofstream(C.FilesDir() + "favicon.ico") << "mine";
  TExchange Own("GET", "/favicon.ico");
  Own.Run();
  EXPECT_EQ(Own.Body(), "mine");
}

TEST_F(ServerTest, UnknownInternalFileIsAServerError) {
  TExchange X("GET", "/gfx/NoSuchImage.gif");
  X.Run();
  EXPECT_EQ(X.Status(), 500);
  // The resource name is "KX_GFX_" followed by the image's base name.
  EXPECT_NE(X.Body().find("Resource KX_GFX_NoSuchImage not found."), std::string::npos);
  EXPECT_EQ(X.Header("Pragma"), "no-cache");
}

TEST_F(ServerTest, FilesFolderServesAndRefusesEscapes) {
  fs::create_directories(C.FilesDir());
  std::ofstream(C.FilesDir() + "a.txt") << "hello";
  TExchange Ok("GET", "/files/a.txt");
  Ok.Run();
  EXPECT_EQ(Ok.Status(), 200);
  EXPECT_EQ(Ok.Body(), "hello");
  EXPECT_EQ(Ok.Response.ContentType(), "text/plain");
  EXPECT_FALSE(Ok.Header("Expires").empty());

  TExchange NC("GET", "/filesnc/a.txt");
  NC.Run();
  EXPECT_EQ(NC.Body(), "hello");
  EXPECT_EQ(NC.Header("Pragma"), "no-cache");

  // This file sits in the application folder, one level above the files folder; every path below
  // must give 404 and none of its content.
  std::ofstream(Scope.AppFolder() + "/secret.txt") << "secret";
  C.SetAllowSubFolders(true);
  // Covered forms: a raw "..", percent-encoded dots, slashes and backslashes, double encoding, a
  // double slash, and the filesnc and cache folders, plus a missing file for comparison.
  for (const char* Path : {"/files/../secret.txt", "/files/%2e%2e/secret.txt", "/files/..%2fsecret.txt",
                           "/files/..%5csecret.txt", "/files/%252e%252e/secret.txt", "/files//etc/passwd",
                           "/filesnc/../secret.txt", "/cache/../secret.txt", "/files/missing.txt"}) {
    SCOPED_TRACE(Path);
    TExchange X("GET", Path);
    X.Run();
    EXPECT_EQ(X.Status(), 404);
    EXPECT_EQ(X.Body().find("secret"), std::string::npos);
  }
}

TEST_F(ServerTest, FileAccessHandlerCanRefuse) {
  // A handler that leaves the flag untouched refuses access; the answer is 403 even though a.txt
  // does not exist in this test.
  C.OnFileAccess = [](TWebRequest*, const std::string&, const std::string&, const std::string&, bool&) {};
  TExchange X("GET", "/files/a.txt");
  X.Run();
  EXPECT_EQ(X.Status(), 403);
  EXPECT_EQ(X.Body(), "Permission denied");
}

TEST_F(ServerTest, UnknownSessionGivesTheTimeoutPage) {
  TExchange X("POST", "/EXEC/5/nosuchsession");
  X.Run();
  EXPECT_EQ(X.Status(), 500);
  EXPECT_EQ(X.Response.ReasonString(), "Server error");
  EXPECT_NE(X.Body().find("A time-out has occurred"), std::string::npos);
  EXPECT_NE(X.Body().find("KXTop().document.writeln("), std::string::npos);
  EXPECT_EQ(X.Header("Pragma"), "no-cache");

  // With a timeout URL set, the timeout page becomes a partial redirect, and a callback gets an
  // XML instruction to go there.
  C.SessionTimeoutURL().SetURL("http://elsewhere/");
  TExchange Redirected("POST", "/EXEC/5/nosuchsession");
  Redirected.Run();
  EXPECT_EQ(Redirected.Body(), TKXMessagePages::RedirectAsPartial("http://elsewhere/"));

  TExchange Callback("GET", "/CALLBACK/5/nosuchsession");
  Callback.Run();
  EXPECT_EQ(Callback.Body(), "<response><execute><literal>window.location.href=\"http://elsewhere/\"</literal></execute></response>");
}

TEST_F(ServerTest, StartWithoutMainFormIsDeviceNotSupported) {
  TExchange X("GET", "/");
  X.Run();
  EXPECT_NE(X.Body().find("Device not supported"), std::string::npos);
  // Not wrapped in a script: the device may run none.
  EXPECT_EQ(X.Body().find("KXTop().document.writeln"), std::string::npos);
  C.DeviceNotSupported().SetURL("http://plain/");
  TExchange R("GET", "/");
  R.Run();
  EXPECT_EQ(R.Status(), 302);
  EXPECT_EQ(R.Response.Location(), "http://plain/");
}

TEST_F(ServerTest, UnrecognisedCommands) {
  TExchange X("GET", "/NOPE");
  X.Run();
  EXPECT_EQ(X.Status(), 500);
  // The message format is "Unrecognized Command: :" followed by the command word and a closing
  // colon.
  EXPECT_NE(X.Body().find("Unrecognized Command: : NOPE:"), std::string::npos);
  EXPECT_NE(X.Body().find("KXTop().document.writeln("), std::string::npos);

  // The command word comes back as text: no element of the requester's, no end of the script's
  // string, and quotes in the page's own spelling.
  TExchange Hostile("GET", "/<IMG SRC=X ONERROR=alert(1)>'\"5\\");
  Hostile.Run();
  const std::string Body = Hostile.Body();
  EXPECT_EQ(Body.find("<IMG"), std::string::npos) << Body;
  EXPECT_NE(Body.find("&lt;IMG SRC=X ONERROR=ALERT(1)&gt;&#39&#34;5&#92;:"), std::string::npos) << Body;
  // Takes the argument of writeln('...'), and no single quote may remain inside it.
  const size_t Open = Body.find("writeln('") + 9, Close = Body.rfind("');");
  EXPECT_EQ(Body.substr(Open, Close - Open).find('\''), std::string::npos);

  std::string Msg;
  // With a handler installed the message goes to it; a bare CALL has an empty query, giving
  // ":CALL:".
  C.OnInvalidCommand = [&](TWebRequest*, TWebResponse*, const std::string& M) { Msg = M; };
  TExchange Call("GET", "/CALL");
  Call.Run();
  EXPECT_EQ(Msg, "Unrecognized Command: :CALL:");
  C.OnInvalidCommand = nullptr;
  // With the handler removed, an invalid-command URL turns the error into a redirect.
  C.SetInvalidCommandURL("http://x/");
  TExchange R("GET", "/NOPE");
  R.Run();
  EXPECT_EQ(R.Response.Location(), "http://x/");
}

TEST_F(ServerTest, OtherExceptionsGoToOnException) {
  bool Seen = false;
  C.OnException = [&](TKXApplication*, const std::exception& E, bool& Handled) {
    Seen = std::string(E.what()).find("Unrecognized") == 0;
    // A handler that marks the exception handled stops the error page, so the status stays 200.
    Handled = true;
  };
  TExchange X("GET", "/NOPE");
  X.Run();
  EXPECT_TRUE(Seen);
  EXPECT_EQ(X.Status(), 200);
}

TEST_F(ServerTest, SubmitWithTrackZeroIsNotCacheableAndLaterOnesAre) {
  TKXMainFormScope<TKXCountingForm> Main;
  TKXApplication* S = StartSession();
  ASSERT_NE(S, nullptr);
  const std::string ID = S->AppID();
  TExchange Zero("POST", "/EXEC/0/" + ID);
  Zero.Request.SetHeader("User-Agent", kChrome);
  // The size fields of the first post are applied to the session before the form runs.
  Zero.Request.SetBody("KX_width=400&KX_height=300");
  Zero.Request.SetContentType("application/x-www-form-urlencoded");
  Zero.Run();
  EXPECT_EQ(S->FormWidth(), 400);
  EXPECT_EQ(TKXCountingForm::Executed, 1);
  EXPECT_EQ(Zero.Header("Pragma"), "no-cache");

  // Session ids are matched regardless of case, and a track id above 0 gives a cacheable page.
  TExchange One("POST", "/exec/1/" + UpperCase(ID));
  One.Request.SetHeader("User-Agent", kChrome);
  One.Run();
  EXPECT_EQ(TKXCountingForm::Executed, 2);
  EXPECT_NE(One.Body().find("<html>"), std::string::npos);
  EXPECT_EQ(One.Header("Pragma"), "");
  EXPECT_FALSE(One.Header("Expires").empty());
}

TEST_F(ServerTest, TrackIdOutOfRangeIsAServerError) {
  TKXMainFormScope<TKXCountingForm> Main;
  TKXApplication* S = StartSession();
  ASSERT_NE(S, nullptr);
  // 4294967296 is 2^32, one past the 32-bit unsigned range; the request fails before the form
  // runs.
  TExchange X("POST", "/EXEC/4294967296/" + S->AppID());
  X.Request.SetHeader("User-Agent", kChrome);
  X.Run();
  EXPECT_EQ(X.Status(), 500);
  EXPECT_EQ(TKXCountingForm::Executed, 0);
}

// A stop sends the browser on only to the application's address or to an allowed one, scheme,
// host and port alike; anything else, including an address that would split the header or one
// naming the host the request claims, goes to the start address.
TEST_F(ServerTest, StopRedirectsOnlyToThisOrAnAllowedHost) {
  TKXMainFormScope<TKXCountingForm> Main;
  C.Security().ApplicationAddress = "http://myhost:8888";
  C.AllowedRedirectHosts().Add("partner.example");
  C.AllowedRedirectHosts().Add("_s_.secure.example");
  C.AllowedRedirectHosts().Add("https://other.example:8443");
  const struct {
    const char* Rest;
    const char* Location;
  } Cases[] = {
      {"myhost:8888/after?x=1", "http://myhost:8888/after?x=1"},
      {"MYHOST:8888/after", "http://MYHOST:8888/after"},
      {"MYHOST/after", "/"},
      {"_s_.myhost:8888/after", "/"},
      {"partner.example/x", "http://partner.example/x"},
      {"partner.example:81/x", "/"},
      {"_s_.secure.example/x", "https://_s_.secure.example/x"},
      {"other.example:8443/x", "/"},
      {"evil.invalid/x", "/"},
      {"_s_.elsewhere.example/x", "/"},
      {"elsewhere.example", "/"},
      {"myhost@elsewhere.example/", "/"},
      {"elsewhere.example\\@myhost/", "/"},
      {"x\r\nSet-Cookie: a=1", "/"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Rest);
    TKXApplication* S = StartSession();
    ASSERT_NE(S, nullptr);
    TExchange Stop("GET", "/STOP/" + S->AppID() + "/" + Case.Rest);
    Stop.Request.SetHeader("User-Agent", kChrome);
    // Refused cases claim a foreign Host, so refusal cannot rely on the Host matching.
    Stop.Request.SetHeader("Host", Case.Location == std::string("/") ? "evil.invalid" : "myhost:8888");
    Stop.Run();
    EXPECT_EQ(Stop.Response.Location(), Case.Location);
    // Every stop ends its session, whether or not the redirect was allowed.
    EXPECT_EQ(Registry.Count(), 0);
  }
  TKXApplication* S = StartSession();
  ASSERT_NE(S, nullptr);
  // With a start word configured, refused stops go to "/go" instead of "/".
  C.SetStartCmd("go");
  TExchange Stop("GET", "/STOP/" + S->AppID() + "/elsewhere.example");
  Stop.Request.SetHeader("User-Agent", kChrome);
  Stop.Run();
  EXPECT_EQ(Stop.Response.Location(), "/go");
}

// An API client's token is no Basic credentials: the request goes on without any, and where
// credentials are needed gets the Basic challenge; one log line names the scheme, not the token.
TEST_F(ServerTest, UnknownAuthorizationSchemeIsNoCredentials) {
  TKXMainFormScope<TKXCountingForm> Main;
  std::vector<std::string> Log;
  TSyncLog& Sink = Scope.Environment().Log();
  // Log lines are collected in Log while the sink is active; both settings are undone before the
  // asserts.
  Sink.SetSinks([&Log](const std::string& ALine) { Log.push_back(ALine); }, nullptr);
  Sink.SetActive(true);
  TExchange Open("GET", "/");
  Open.Request.SetHeader("User-Agent", kChrome);
  Open.Request.AddHeader("Authorization", "Bearer eyJsecret.token");
  Open.Run();
  EXPECT_EQ(Open.Status(), 200);
  EXPECT_EQ(Registry.Count(), 1);

  C.AuthList().Add("user=pass");
  C.SetAuthBeforeNewSession(true);
  TExchange Guarded("GET", "/");
  Guarded.Request.AddHeader("Authorization", "Bearer eyJsecret.token");
  Guarded.Run();
  Sink.SetActive(false);
  Sink.SetSinks(nullptr, nullptr);
  EXPECT_EQ(Guarded.Status(), 401);
  EXPECT_EQ(Guarded.Response.WWWAuthenticate(), "Basic");
  const auto Lines = std::count_if(Log.begin(), Log.end(), [](const std::string& L) {
    return L.find("Authorization scheme not supported") != std::string::npos;
  });
  // One line for each of the two requests that carried the Bearer token.
  EXPECT_EQ(Lines, 2);
  for (const std::string& L : Log) EXPECT_EQ(L.find("secret"), std::string::npos) << L;
  // The session's line carries the local time as "dd Mmm yyyy hh:nn:ss".
  const std::regex NewSession("\\d{2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} \\d{2}:\\d{2}:\\d{2} "
                              "New session: [0-9a-z]{28}");
  EXPECT_TRUE(std::any_of(Log.begin(), Log.end(), [&](const std::string& L) { return std::regex_match(L, NewSession); }));
}

TEST_F(ServerTest, BasicAuthenticationChallenge) {
  C.AuthList().Add("user=pass");
  C.SetAuthBeforeNewSession(true);
  TExchange None("GET", "/");
  None.Run();
  EXPECT_EQ(None.Status(), 401);
  EXPECT_EQ(None.Body(), "Authentication Failed.");
  EXPECT_EQ(None.Response.WWWAuthenticate(), "Basic");
  EXPECT_EQ(None.Response.Realm(), "MyApplication");
  EXPECT_EQ(None.Header("Expires"), "");   // a refused request gets no caching headers

  TExchange Wrong("GET", "/");
  Wrong.Request.AddHeader("Authorization", "Basic " + std::string("dXNlcjpub3Bl"));   // user:nope
  Wrong.Run();
  EXPECT_EQ(Wrong.Status(), 401);
  TExchange Right("GET", "/");
  // The scheme word is matched regardless of case.
  Right.Request.AddHeader("Authorization", "basic dXNlcjpwYXNz");   // user:pass
  Right.Run();
  EXPECT_NE(Right.Status(), 401);   // admitted: the start then finds no main form
}

TEST_F(ServerTest, SSLRedirectPage) {
  // Appended to every expected redirect page after the target address.
  const std::string Tail =
      "/\">\r\n<meta http-equiv=\"cache-control\" content=\"no-cache\">\r\n<meta http-equiv=\"pragma\" "
      "content=\"no-cache\">";
  const struct {
    const char* Name;
    int SSLPort, ServerPort;
    const char* Host;
    const char* Expected;   // empty: no redirect
  } Cases[] = {
      {"plain port: to the TLS port, the plain port dropped", 8443, 8888, "example.org:8888",
       "<META HTTP-EQUIV=\"Refresh\"CONTENT=\"0;URL=https://example.org:8443"},
      {"a host that would leave the attribute is escaped", 8443, 8888, "a\"><script>x</script>",
       "<META HTTP-EQUIV=\"Refresh\"CONTENT=\"0;URL=https://a&quot;&gt;&lt;script&gt;x&lt;/script&gt;:8443"},
      {"already on the TLS port", 8443, 8443, "example.org:8443", ""},
      {"no TLS port: nowhere to go", 0, 8888, "example.org:8888", ""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    C.SSLOptions().NonSSLRequest = nsRedirect;
    C.SSLOptions().Port = Case.SSLPort;
    TExchange X("GET", "/PING");
    X.Request.AddHeader("Host", Case.Host);
    X.Request.SetServerPort(Case.ServerPort);
    X.Run();
    if (*Case.Expected) {
      EXPECT_EQ(X.Body(), Case.Expected + Tail);
      EXPECT_EQ(X.Header("Pragma"), "");
    } else {
      EXPECT_EQ(X.Body(), "") << "the empty ping answer, as usual";
    }
  }
}

TEST_F(ServerTest, ClientAddressAndSchemeComeFromForwardingHeadersOnlyThroughATrustedProxy) {
  TKXMainFormScope<TKXCountingForm> Main;
  C.SetRestrictIPs(true);
  auto StartFrom = [&](const std::string& APeer, const std::string& AHeader, const std::string& AValue) {
    // Each start begins with an empty registry, so the single remaining session is the one just
    // made.
    Registry.Clear();
    TExchange Start("GET", "/");
    Start.Request.SetHeader("User-Agent", kChrome);
    Start.Request.SetRemoteAddr(APeer);
    Start.Request.AddHeader(AHeader, AValue);
    Start.Run();
    return Registry.Count() == 1 ? Registry.Snapshot()[0]->IP() : std::string("no session");
  };
  // The peer is not a trusted proxy, so the forwarding headers are ignored and the peer's own
  // address is used.
  EXPECT_EQ(StartFrom("192.0.2.1", "HTTP_X_FORWARDED_FOR", "10.0.0.1"), "192.0.2.1");
  EXPECT_EQ(StartFrom("192.0.2.1", "HTTP_CLIENT_IP", "10.0.0.1"), "192.0.2.1");
  EXPECT_EQ(StartFrom("127.0.0.1", "X-Forwarded-For", "198.51.100.7"), "127.0.0.1") << "no proxy trusted yet";
  C.SetTrustedProxies("127.0.0.1");
  ASSERT_EQ(StartFrom("127.0.0.1", "X-Forwarded-For", "6.6.6.6, 198.51.100.7"), "198.51.100.7");
  const std::string ID = Registry.Snapshot()[0]->AppID();
  // RestrictIPs compares that address: the same browser through the proxy goes on, another is refused
  for (const char* Client : {"198.51.100.7", "198.51.100.8"}) {
    TExchange Ping("GET", "/RESIZE/1/" + ID);
    Ping.Request.SetHeader("User-Agent", kChrome);
    Ping.Request.SetRemoteAddr("127.0.0.1");
    Ping.Request.AddHeader("X-Forwarded-For", Client);
    Ping.Run();
    EXPECT_EQ(Ping.Body().find("Security Exception") == std::string::npos, std::string(Client) == "198.51.100.7")
        << Client;
  }

  // nsRedirect leaves alone what the proxy already received over TLS, and it is not marked no-cache
  C.SSLOptions().NonSSLRequest = nsRedirect;
  C.SSLOptions().Port = 8443;
  TExchange X("GET", "/PING");
  X.Request.SetRemoteAddr("127.0.0.1");
  X.Request.AddHeader("X-Forwarded-Proto", "https");
  X.Run();
  EXPECT_EQ(X.Body(), "");
  EXPECT_EQ(X.Header("Pragma"), "");
  // Cleared so that later tests do not trust the loopback peer.
  C.SetTrustedProxies("");
}

TEST_F(ServerTest, AnswersAreCompressedAfterDispatchWhileCompressionIsOn) {
  for (bool On : {false, true}) {
    SCOPED_TRACE(On);
    C.Compression().SetEnabled(On);
    TExchange X("GET", "/js/KXCommon.js_10.0.0");
    X.Request.AddHeader("Accept-Encoding", "gzip");
    X.Request.AddHeader("User-Agent", "Opera/6.0 (Windows 2000; U) [en]");   // the row that compresses scripts
    X.Run();
    EXPECT_EQ(X.Status(), 200);
    EXPECT_EQ(X.Response.ContentEncoding(), On ? "gzip" : "");
    EXPECT_EQ(X.Header("Vary"), On ? "Accept-Encoding" : "");
    // "\x1f\x8b" is the gzip magic number, so the body is compressed only while compression is on.
    EXPECT_EQ(X.Body().substr(0, 2) == "\x1f\x8b", On);
    // The content length matches the bytes actually sent, compressed or not.
    EXPECT_EQ(X.Response.ContentLength(), static_cast<int>(X.Body().size()));
  }
}

TEST_F(ServerTest, UndecodableQueryIsAnErrorPage) {
  TExchange X("GET", "/PING", "x=%zz");
  X.Run();
  EXPECT_EQ(X.Status(), 500);
  // The error names the bad escape and its position within the query.
  EXPECT_NE(X.Body().find("Invalid URL encoded character (%zz) at position 3"), std::string::npos);
}

TEST_F(ServerTest, MessagePageQuotesTheContent) {
  TKXTestWebRequest Request;
  const std::string Page = TKXMessagePages(C).Message(Request, "Error", nullptr, "", "it's \"x\"");
  // Quotes in the content are written as numeric entities.
  EXPECT_NE(Page.find("it&#39s &#34x&#34"), std::string::npos);
  // The page names the application by its default description.
  EXPECT_NE(Page.find("Pellora Application"), std::string::npos);
  // The first line break after writeln is the one just before the closing script tag, so the
  // written text spans a single line.
  EXPECT_EQ(Page.find('\n', Page.find("writeln")), Page.find("\r\n</script>") + 1);
}

TEST_F(ServerTest, ImageInASubFolderMapsToItsResource) {
  // An image in a sub-folder maps to a resource name with its folders joined by underscores:
  // "/gfx/a/b.gif" gives KX_GFX_a_b.
  KXRegisterResource("KX_GFX_a_b", "GIF89a-sub");
  AddInternalFile("KX_GFX_a_b", "/gfx/a/b.gif");
  TExchange X("GET", "/gfx/a/b.gif");
  X.Run();
  EXPECT_EQ(X.Status(), 200);
  EXPECT_EQ(X.Body(), "GIF89a-sub");
  EXPECT_EQ(X.Response.ContentType(), "image/gif");
}

TEST_F(ServerTest, EveryInternalFileIsServedWithItsTypeAndRevalidates) {
  for (const std::string& Line : InternalFileLines()) {
    const std::string Name = Line.substr(0, Line.find('='));
    const std::string Path = Line.substr(Line.find('=') + 1);
    // Lines are "Name=/path"; entries with no leading '/' have no address and are skipped.
    if (Path.empty() || Path[0] != '/') continue;
    SCOPED_TRACE(Line);
    // The address that names the resource (pages ask for scripts with the version suffix).
    std::string Asked = Path;
    // The prefixes "KX_GFX_" and "KX_CSS_" are 7 characters long and "KX_JS_" is 6, so for example
    // KX_JS_X is requested as "/js/X.js_10.0.0".
    if (StartsText("KX_GFX_", Name)) Asked = "/gfx/" + Name.substr(7) + ExtractFileExtension(Path);
    if (StartsText("KX_JS_", Name)) Asked = "/js/" + Name.substr(6) + ".js_10.0.0";
    if (StartsText("KX_CSS_", Name)) Asked = "/css/" + Name.substr(7) + ".css";
    TExchange X("GET", Asked);
    X.Run();
    ASSERT_EQ(X.Status(), 200);
    EXPECT_EQ(X.Body(), std::string(InternalFileBytes(Name)));
    EXPECT_FALSE(X.Response.ContentType().empty());
    const std::string LastModified = X.Header("Last-Modified");
    EXPECT_EQ(LastModified, DateTimeToInternetStr(true, C.StartTime()));
    TExchange Again("GET", Asked);
    Again.Request.AddHeader("If-Modified-Since", LastModified);
    Again.Run();
    // Each internal file, and not only scripts, answers a matching If-Modified-Since with 304.
    EXPECT_EQ(Again.Status(), 304);
  }
}

TEST_F(ServerTest, ReEntryIntoAGoneSessionStartsANewOne) {
  TKXMainFormScope<TKXCountingForm> Main;
  int ReEntries = 0;
  C.OnReEntry = [&ReEntries](TKXApplication*) { ++ReEntries; };
  C.ReEntryOptions().Cmd = "again";
  // With AutoCreateSession on, re-entry with an unknown session id opens a new session and calls
  // OnReEntry once.
  C.ReEntryOptions().AutoCreateSession = true;
  TExchange X("GET", "/again/3", "KX_SessionID_=gone");
  X.Request.SetHeader("User-Agent", kChrome);
  X.Run();
  EXPECT_EQ(Registry.Count(), 1);
  EXPECT_EQ(ReEntries, 1);
  EXPECT_NE(X.Body().find("<html>"), std::string::npos);
  EXPECT_EQ(X.Header("Pragma"), "no-cache");

  // With it off the same request fails with 500 and no session is added.
  C.ReEntryOptions().AutoCreateSession = false;
  TExchange Refused("GET", "/again/3", "KX_SessionID_=gone");
  Refused.Request.SetHeader("User-Agent", kChrome);
  Refused.Run();
  EXPECT_EQ(Refused.Status(), 500);
  EXPECT_EQ(Registry.Count(), 1);
  C.OnReEntry = nullptr;
}

// "/<form>.html" starts a session that shows that form once the size probe posts back, under URL
// and under cookie tracking; the re-entry it uses with cookies leaves the configured options alone.
TEST_F(ServerTest, PageModeShowsTheNamedForm) {
  TKXMainFormScope<TKXCountingForm> Main;
  KXRegisterClass<TKXPageModeForm>();
  // The fields that the size probe posts back; the session id is appended for each run.
  const std::string Probe = "KX_width=640&KX_height=480&KX_TrackID_=0&KX_SessionID_=";
  {
    SCOPED_TRACE("URL tracking");
    TExchange Open("GET", "/KXPageModeForm.html");
    Open.Request.SetHeader("User-Agent", kChrome);
    Open.Run();
    ASSERT_EQ(Registry.Count(), 1);
    const std::string ID = Registry.Snapshot()[0]->AppID();
    EXPECT_NE(Open.Body().find("<form method=post action=\"/EXEC/0/" + ID + "\">"), std::string::npos) << Open.Body();
    TExchange Post("POST", "/EXEC/0/" + ID);
    Post.Request.SetHeader("User-Agent", kChrome);
    Post.Request.SetFormBody(Probe + ID);
    Post.Run();
    EXPECT_NE(Post.Body().find("Opened by address"), std::string::npos) << Post.Body();
    // The named page form is shown instead of the main form, so the main form has not executed.
    EXPECT_EQ(TKXCountingForm::Executed, 0);
    Registry.Clear();
  }
  SCOPED_TRACE("cookie tracking");
  C.SetSessionTrackingMethod(tmCookie);
  TExchange Open("GET", "/KXPageModeForm.html", "lang=pl");
  Open.Request.SetHeader("User-Agent", kChrome);
  Open.Run();
  ASSERT_EQ(Registry.Count(), 1);
  const std::string ID = Registry.Snapshot()[0]->AppID();
  // Under cookie tracking the probe posts to the re-entry word and keeps the original query.
  EXPECT_NE(Open.Body().find("<form method=post action=\"/REENTRY?lang=pl\">"), std::string::npos) << Open.Body();
  TExchange Post("POST", "/REENTRY", "lang=pl");
  Post.Request.SetHeader("User-Agent", kChrome);
  // The session cookie holds the id followed by "_0"; the cookie-check cookie shows that cookies
  // work.
  Post.Request.AddCookie("Kexalo_" + C.AppNameNoBlanks(), ID + "_0");
  Post.Request.AddCookie("KX_CookieCheck_", "Enabled");
  Post.Request.SetFormBody(Probe + ID);
  Post.Run();
  EXPECT_NE(Post.Body().find("Opened by address"), std::string::npos) << Post.Body();
  EXPECT_EQ(Registry.Count(), 1);
  EXPECT_EQ(Registry.Snapshot()[0]->FormWidth(), 640);
  EXPECT_EQ(C.ReEntryOptions().Cmd, "");
  EXPECT_FALSE(C.ReEntryOptions().AutoCreateSession);
}

// Texts of settings and requests reach pages and scripts encoded for where they stand: none can
// end its string, attribute or script block.
TEST_F(ServerTest, SettingsAndRequestTextsCannotLeaveTheirPlaceInAPage) {
  const std::string Hostile = "x\"</script><img src=x onerror=alert(1)>'\\";
  C.SetDescription(Hostile);   // the application's name on message pages
  C.SessionTimeoutURL().SetURL(Hostile);
  TExchange Gone("POST", "/EXEC/5/nosuchsession");
  Gone.Run();
  // The timeout URL is written as a JavaScript string literal inside the redirect script.
  EXPECT_NE(Gone.Body().find("href = \"" + TextToJSStringLiteral(Hostile) + "\";</script>"), std::string::npos)
      << Gone.Body();
  TExchange Callback("GET", "/CALLBACK/5/nosuchsession");
  Callback.Run();
  EXPECT_EQ(Callback.Body().find("<img"), std::string::npos) << Callback.Body();
  // In the callback's XML the URL is both escaped as a string and entity-encoded.
  EXPECT_NE(Callback.Body().find("href=\"x\\&quot;\\&lt;\\/script\\&gt;"), std::string::npos) << Callback.Body();

  TExchange Error("GET", "/NOPE");
  Error.Run();
  const std::string Page = Error.Body();
  // Takes the argument of writeln('...') and checks that no tag, closing script or single quote
  // survives inside it.
  const size_t Open = Page.find("writeln('") + 9, Close = Page.rfind("');");
  const std::string Written = Page.substr(Open, Close - Open);
  EXPECT_EQ(Written.find("<img src=x"), std::string::npos) << Written;
  EXPECT_EQ(Written.find("</script"), std::string::npos) << Written;
  EXPECT_EQ(Written.find('\''), std::string::npos) << Written;

  // The query of a page-mode start under cookie tracking goes into the probe's form address.
  TKXMainFormScope<TKXCountingForm> Main;
  KXRegisterClass<TKXPageModeForm>();
  C.SetSessionTrackingMethod(tmCookie);
  TExchange Start("GET", "/KXPageModeForm.html", "a=\"><script>alert(1)</script>");
  Start.Request.SetHeader("User-Agent", kChrome);
  Start.Run();
  // The query is entity-encoded inside the action attribute of the probe's form.
  EXPECT_NE(Start.Body().find("action=\"/REENTRY?a=&quot;&gt;&lt;script&gt;"), std::string::npos) << Start.Body();
}
