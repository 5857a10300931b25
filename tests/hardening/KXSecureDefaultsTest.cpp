// Attacks a browser or another site could make on a server left with its defaults: posts built to
// cost time or memory, actions sent from other sites, answers other sites could frame or sniff.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "KXDemoBrowser.h"
#include "KXLiveServer.h"
#include "server/KXSessions.h"
#include "session/KXApplication.h"
#include "SkTestClient.h"

namespace {

const char kLoginTitle[] = "<title>To jest test</title>";

std::string ManyFields(int ACount) {
  std::string Body;
  Body.reserve(static_cast<size_t>(ACount) * 10);
  for (int I = 0; I < ACount; ++I) Body += "f" + std::to_string(I) + "=1&";
  return Body;
}

double MillisecondsSince(std::chrono::steady_clock::time_point AStart) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - AStart).count();
}

}  // namespace

TEST(KXSecureDefaults, PostsOfManyOrLargeFieldsCostLittle) {
  TKXLiveServer Server;
  TKXDemoBrowser Browser(Server.Port());
  std::string Page = Browser.Start();
  ASSERT_NE(Page.find(kLoginTitle), std::string::npos);

  for (const int N : {1001, 50000}) EXPECT_EQ(KXStatusOf(Browser.PostForm(Browser.NextExec(Page), ManyFields(N))), 413);
  const std::string Flood = ManyFields(500000);
  const std::string Post = "POST " + Browser.NextExec(Page) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                           "application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(Flood.size()) +
                           "\r\n\r\n" + Flood;
  // A machine busy with something else can spoil one measurement: the best of three counts.
  double Best = 1e9;
  for (int Try = 0; Try < 3 && Best >= 100; ++Try) {
    TSkTestClient Client(Server.Port());
    const auto Begin = std::chrono::steady_clock::now();
    Client.Send(Post);
    std::string Refused = Client.ReadUntil("\r\n\r\n");   // the answer has come: sending and reading are done
    const double Ms = MillisecondsSince(Begin);
    Best = std::min(Best, Ms);
    Refused += Client.ReadAll();
    std::printf("500,000 fields (%zu bytes) sent and answered in %.1f ms\n", Flood.size(), Ms);
    EXPECT_EQ(KXStatusOf(Refused), 413) << Refused.substr(0, 300);
    EXPECT_NE(Refused.find("Too many fields: a request may carry at most 1000."), std::string::npos);
  }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(Best, 100);
#endif

  const std::string Huge = Browser.PostForm(Browser.NextExec(Page), "KXEDIT2=" + std::string(2 * 1024 * 1024, 'a'));
  EXPECT_EQ(KXStatusOf(Huge), 413);
  EXPECT_NE(Huge.find("A field is too large"), std::string::npos);

  // a post at the cap is a post like any other, and the session goes on
  Page = Browser.PostForm(Browser.NextExec(Page), ManyFields(990) + "KX_width=800&KX_height=600");
  EXPECT_NE(Page.find(kLoginTitle), std::string::npos) << Page.substr(0, 300);
}

// Without the cap the cost still grows with the post, not with its square.
TEST(KXSecureDefaults, FieldsAreMatchedInTimeProportionalToThePost) {
  TKXLiveServer Server({}, [](TKXTestController& C) { C.Security().MaxFields = 0; });
  TKXDemoBrowser Browser(Server.Port());
  std::string Page = Browser.Start();
  const auto Begin = std::chrono::steady_clock::now();
  Page = Browser.PostForm(Browser.NextExec(Page), ManyFields(100000) + "KX_Action=&KX_ActionParam=x");
  const double Ms = MillisecondsSince(Begin);
  std::printf("100,000 distinct fields applied in %.1f ms\n", Ms);
  EXPECT_NE(Page.find(kLoginTitle), std::string::npos) << Page.substr(0, 300);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(Ms, 8000);   // quadratic matching took about a minute; a busy machine may take a few seconds
#endif
}

// Addresses that read no body refuse a large one before it arrives: it takes no memory.
TEST(KXSecureDefaults, AddressesWithoutBodyRefuseLargeOnes) {
  TKXLiveServer Server;
  const TKXProcessState Before = TKXProcessState::Settled();
  for (const char* Target : {"/PING", "/files/x.txt", "/js/KXCore.js_10.0.0", "/32/gfx/x.gif", "/favicon.ico"}) {
    SCOPED_TRACE(Target);
    const std::string Head = std::string("POST ") + Target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                             std::to_string(60 * 1024 * 1024) + "\r\n\r\n";
    EXPECT_EQ(KXStatusOf(Server.Ask(Head + std::string(64 * 1024, 'x'))), 413);
  }
  const TKXProcessState After = TKXProcessState::Settled();
  std::printf("60 MB bodies to addresses without body: %lld KiB resident before, %lld KiB after\n",
              static_cast<long long>(Before.ResidentKiB), static_cast<long long>(After.ResidentKiB));
  EXPECT_LT(After.ResidentKiB - Before.ResidentKiB, 8 * 1024);
  // a small body there is still taken
  EXPECT_EQ(KXStatusOf(Server.Ask("POST /PING HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc")), 200);
}

namespace {

const char kSecondForm[] = "value=\"Powr\xc3\xb3t\" name=\"KXBUTTON1\"";
const char kLogin[] = "KXEDIT2=kqzv&KXEDIT3=kqzv&KX_Action=KXBUTTON3&KX_ActionParam=";

// The browser the demonstration's sessions are started with: a session answers only its own.
const std::string kChrome = "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                            "Chrome/131.0.0.0 Safari/537.36\r\n";

std::string PostWith(const TKXLiveServer& AServer, const std::string& APath, const std::string& ABody,
                     const std::string& AHeaders) {
  return AServer.Ask("POST " + APath + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(AServer.Port()) +
                     "\r\nContent-Type: application/x-www-form-urlencoded\r\n" + kChrome + AHeaders +
                     "Content-Length: " + std::to_string(ABody.size()) + "\r\n\r\n" + ABody);
}

std::string GetWith(const TKXLiveServer& AServer, const std::string& ATarget, const std::string& AHeaders) {
  return AServer.Ask("GET " + ATarget + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(AServer.Port()) + "\r\n" +
                     kChrome + AHeaders + "\r\n");
}

std::string Head(const std::string& AAnswer) { return AAnswer.substr(0, AAnswer.find("\r\n\r\n") + 2); }

bool HasHeader(const std::string& AAnswer, const std::string& ALine) {
  return Head(AAnswer).find("\r\n" + ALine + "\r\n") != std::string::npos;
}

}  // namespace

TEST(KXSecureDefaults, OnlyTheApplicationsOwnPagesActOnASession) {
  TKXLiveServer Server({}, [](TKXTestController& C) { C.Security().TrustedOrigins.Add("https://partner.invalid"); });
  TKXDemoBrowser Browser(Server.Port());
  const std::string Page = Browser.Start();
  const std::string Exec = Browser.NextExec(Page);
  const std::string Own = "http://127.0.0.1:" + std::to_string(Server.Port());

  // a link from anywhere (or an image) can only show the page: the action it names runs nothing
  const std::string Shown = GetWith(Server, Exec + "?" + kLogin, "");
  EXPECT_NE(Shown.find(kLoginTitle), std::string::npos) << Shown.substr(0, 300);
  EXPECT_EQ(Shown.find(kSecondForm), std::string::npos);

  const std::string Foreign[] = {"Origin: http://evil.invalid\r\n", "Sec-Fetch-Site: cross-site\r\n",
                                 "Origin: null\r\n", "Origin: " + Own + "\r\nSec-Fetch-Site: cross-site\r\n",
                                 "Origin: http://127.0.0.1:" + std::to_string(Server.Port() + 1) + "\r\n",
                                 "Origin: http://localhost:" + std::to_string(Server.Port()) + "\r\n"};
  for (const std::string& From : Foreign) {
    SCOPED_TRACE(From);
    const std::string Answer = PostWith(Server, Exec, kLogin, From);
    EXPECT_EQ(KXStatusOf(Answer), 403);
    EXPECT_NE(Answer.find("Refused: a request from another site"), std::string::npos);
    EXPECT_EQ(KXStatusOf(GetWith(Server, "/callback/1/" + Browser.Sid() + "?callback=x", From)), 403);
    EXPECT_EQ(KXStatusOf(GetWith(Server, "/STOP/" + Browser.Sid(), From)), 403);
  }
  EXPECT_EQ(Server.Sessions().Count(), 1);   // no stop was carried out

  // the application's own pages, a trusted site's and an old browser's (saying neither) act
  const std::string Same = PostWith(Server, Browser.NextExec(Shown), kLogin, "Origin: " + Own + "\r\nSec-Fetch-Site: same-origin\r\n");
  EXPECT_NE(Same.find(kSecondForm), std::string::npos) << Browser.NextExec(Shown) << Same;
  TKXDemoBrowser Partner(Server.Port());
  EXPECT_NE(PostWith(Server, Partner.NextExec(Partner.Start()), kLogin, "Origin: https://partner.invalid\r\n")
                .find(kSecondForm),
            std::string::npos);
  TKXDemoBrowser Old(Server.Port());
  EXPECT_NE(PostWith(Server, Old.NextExec(Old.Start()), kLogin, "").find(kSecondForm), std::string::npos);
  EXPECT_EQ(KXStatusOf(GetWith(Server, "/STOP/" + Old.Sid(), "Sec-Fetch-Site: same-origin\r\n")), 200);
}

TEST(KXSecureDefaults, AnswersCarryTheHeadersThatKeepOtherSitesOut) {
  TKXLiveServer Server({}, [](TKXTestController& C) {
    C.SetTrustedProxies("127.0.0.1");
    C.Security().StrictTransportSecurity = 31536000;
  });
  TKXDemoBrowser Browser(Server.Port());
  const std::string Login = Browser.Start();
  const std::string Start = GetWith(Server, "/", "");
  for (const std::string& Answer : {Start, Login}) {
    for (const char* Line : {"Referrer-Policy: same-origin", "X-Content-Type-Options: nosniff",
                             "Content-Security-Policy: frame-ancestors 'self'"})
      EXPECT_TRUE(HasHeader(Answer, Line)) << Line << "\n" << Head(Answer);
    EXPECT_EQ(Head(Answer).find("Strict-Transport-Security"), std::string::npos);   // plain HTTP
  }
  // a page got by a post stays in the browser's history for Back, and nowhere else
  EXPECT_TRUE(HasHeader(Start, "Cache-Control: no-store")) << Head(Start);
  EXPECT_TRUE(HasHeader(Login, "Cache-Control: private, no-cache")) << Head(Login);
  EXPECT_TRUE(HasHeader(GetWith(Server, "/", "X-Forwarded-Proto: https\r\n"), "Strict-Transport-Security: max-age=31536000"));

  // files: sent as what they are; active ones run in an origin of their own, where the
  // operator's pages keep their scripts and images run none
  const std::string Files = Server.AppFolder() + "/Files/";
  std::filesystem::create_directories(Files);
  std::ofstream(Files + "a.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>";
  std::ofstream(Files + "a.html") << "<script>alert(1)</script>";
  std::ofstream(Files + "a.txt") << "text";
  const std::pair<const char*, const char*> Sandboxes[] = {
      {"/files/a.svg", "sandbox"},
      {"/filesnc/a.html", "sandbox allow-scripts allow-forms allow-popups allow-modals"},
      {"/files/a.txt", nullptr}};
  for (const auto& [Name, Sandbox] : Sandboxes) {
    SCOPED_TRACE(Name);
    const std::string Answer = Server.Get(Name);
    EXPECT_EQ(KXStatusOf(Answer), 200);
    EXPECT_TRUE(HasHeader(Answer, "X-Content-Type-Options: nosniff"));
    if (Sandbox)
      EXPECT_TRUE(HasHeader(Answer, std::string("Content-Security-Policy: ") + Sandbox)) << Head(Answer);
    else
      EXPECT_EQ(Head(Answer).find("Content-Security-Policy"), std::string::npos) << Head(Answer);
  }

  // the cache folder: a session's own files, to that session's browser; nothing else by name
  TKXSessionHandle Session = Server.Sessions().LookupAndLock(Browser.Sid());
  ASSERT_TRUE(Session);
  const std::string Own = Session->NewCacheFile("IMG", "<svg/>", "svg");
  Session.Release();
  const std::string Name = std::filesystem::path(Own).filename().string();
  std::ofstream(Server.Controller().CacheDir() + "MIMupload.tmp") << "someone's upload";
  const std::string Cached = GetWith(Server, "/cache/user/" + Browser.Sid() + "/" + Name, "");
  EXPECT_EQ(KXStatusOf(Cached), 200) << Head(Cached);
  EXPECT_TRUE(HasHeader(Cached, "X-Content-Type-Options: nosniff"));
  EXPECT_TRUE(HasHeader(Cached, "Content-Security-Policy: sandbox"));
  // the frame the page posts through is the application's own: it runs, framed by its page only
  const size_t FrameAt = Login.find("/Cache/user/");
  ASSERT_NE(FrameAt, std::string::npos) << Login;
  const std::string Frame = GetWith(Server, Login.substr(FrameAt, Login.find('"', FrameAt) - FrameAt), "");
  EXPECT_EQ(KXStatusOf(Frame), 200) << Head(Frame);
  for (const char* Line : {"Cache-Control: no-store", "Content-Security-Policy: frame-ancestors 'self'"})
    EXPECT_TRUE(HasHeader(Frame, Line)) << Line << "\n" << Head(Frame);
  EXPECT_EQ(KXStatusOf(GetWith(Server, "/cache/MIMupload.tmp", "")), 404);
  EXPECT_EQ(KXStatusOf(GetWith(Server, "/cache/user/" + std::string(28, 'a') + "/" + Name, "")), 404);
  EXPECT_EQ(KXStatusOf(GetWith(Server, "/cache/user/" + Browser.Sid(), "")), 404);
}

TEST(KXSecureDefaults, SessionCookiesAreOutOfScriptsAndOtherSitesReach) {
  TKXLiveServer Server({}, [](TKXTestController& C) {
    C.SetSessionTrackingMethod(tmCookie);
    C.SetTrustedProxies("127.0.0.1");
  });
  for (const bool Secure : {false, true}) {
    SCOPED_TRACE(Secure ? "HTTPS" : "HTTP");
    const std::string Head = ::Head(GetWith(Server, "/", Secure ? "X-Forwarded-Proto: https\r\n" : ""));
    int Cookies = 0;
    for (size_t At = Head.find("\r\nSet-Cookie: "); At != std::string::npos; At = Head.find("\r\nSet-Cookie: ", At + 2)) {
      const std::string Line = Head.substr(At + 2, Head.find("\r\n", At + 2) - At - 2);
      ++Cookies;
      EXPECT_NE(Line.find("; HttpOnly"), std::string::npos) << Line;
      EXPECT_NE(Line.find("; SameSite=Lax"), std::string::npos) << Line;
      EXPECT_EQ(Line.find("; secure") != std::string::npos, Secure) << Line;
    }
    EXPECT_EQ(Cookies, 2) << Head;   // the session's and the cookie check's
  }
}

TEST(KXSecureDefaults, NewSessionsFromOneAddressAreRated) {
  TKXLiveServer Server({}, [](TKXTestController& C) {
    C.Security().NewSessionsPerSecond = 1;
    C.Security().NewSessionBurst = 3;
    C.SetTrustedProxies("127.0.0.1");
  });
  const std::string Client = "X-Forwarded-For: 192.0.2.1\r\n";
  for (int I = 0; I < 3; ++I) EXPECT_EQ(KXStatusOf(GetWith(Server, "/", Client)), 200);
  const std::string Refused = GetWith(Server, "/", Client);
  EXPECT_EQ(KXStatusOf(Refused), 429);
  EXPECT_TRUE(HasHeader(Refused, "Retry-After: 1")) << Head(Refused);
  EXPECT_NE(Refused.find("Too many new sessions from this address"), std::string::npos);
  EXPECT_EQ(Server.Sessions().Count(), 3);
  // the address a trusted proxy forwards is the client's: another client behind it is not held up
  EXPECT_EQ(KXStatusOf(GetWith(Server, "/", "X-Forwarded-For: 192.0.2.7\r\n")), 200);
  // this machine's own clients (tests, a proxy in front) are not rated
  for (int I = 0; I < 5; ++I) EXPECT_EQ(KXStatusOf(GetWith(Server, "/", "")), 200);
  // a turn comes free after a second; sessions already running are never held up
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(KXStatusOf(GetWith(Server, "/", Client)), 200);
  EXPECT_EQ(KXStatusOf(GetWith(Server, "/", Client)), 429);
  TKXDemoBrowser Browser(Server.Port());
  const std::string Page = Browser.Start();
  EXPECT_NE(Browser.PostForm(Browser.NextExec(Page), "KX_width=800&KX_height=600").find(kLoginTitle), std::string::npos);
}

TEST(KXSecureDefaults, PagesWithASessionIdAreNotCompressedUnlessAccepted) {
  for (const bool Accepted : {false, true}) {
    SCOPED_TRACE(Accepted ? "accepted" : "default");
    TKXLiveServer Server({}, [Accepted](TKXTestController& C) {
      C.Compression().SetEnabled(true);
      C.Security().CompressSessionAnswers = Accepted;
    });
    TKXDemoBrowser Browser(Server.Port());
    const std::string Page = Browser.Start();
    const std::string Answer =
        PostWith(Server, Browser.NextExec(Page), "KX_width=800&KX_height=600", "Accept-Encoding: gzip\r\n");
    EXPECT_EQ(KXStatusOf(Answer), 200);
    EXPECT_EQ(HasHeader(Answer, "Content-Encoding: gzip"), Accepted) << Head(Answer);
  }
}
