// Live updates over HTTP: a page's waiting request is answered with what posted work changed,
// numbered so that a lost answer comes again and none comes twice; a second waiting request
// replaces the first; a session that ends or a server that stops answers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/KXLabel.h"
#include "core/KXResources.h"
#include "forms/KXAppForm.h"
#include "KXHTTPServerModule.h"
#include "KXLiveServer.h"
#include "KXTestThreads.h"
#include "SkHTTPWebBrokerBridge.h"
#include "Unit1.h"
#include "server/KXServerEnvironment.h"
#include "server/KXSessions.h"
#include "session/KXApplication.h"
#include "SkTestClient.h"

namespace {

const char kChrome[] = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

// A page with a label that posted work sets; it subscribes to "news" as it is made.
class TKXLiveForm : public TKXAppForm {
public:
  explicit TKXLiveForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO
  TKXLabel* KXNews = nullptr;
  void LiveCreate(TKXComponent*) { WebApplication()->Subscribe("news"); }
  int Runs = 0;   // plain: posted work never runs beside another
};

const TKXClassInfo& TKXLiveForm::StaticClassInfo() {
  static const TKXClassInfo Info = [] {
    KXRegisterClass<TKXLabel>();
    KXRegisterResource("TKXLiveForm", "object LiveForm: TKXLiveForm\n  OnCreate = LiveCreate\n"
                                      "  object KXNews: TKXLabel\n    Caption = 'nothing yet'\n  end\nend\n");
    return KXClass<TKXLiveForm, TKXAppForm>("TKXLiveForm")
        .Methods({KXMethod("LiveCreate", &TKXLiveForm::LiveCreate)})
        .Fields({KXField("KXNews", &TKXLiveForm::KXNews)});
  }();
  return Info;
}

TKXLiveForm& FormOf(TKXApplication& ASession) {
  return *dynamic_cast<TKXLiveForm*>(static_cast<TKXComponent*>(ASession.ActiveForm()));
}

TKXSessionWork Say(std::string ANews) {
  return [ANews](TKXApplication& S) { FormOf(S).KXNews->SetCaption(ANews); };
}

std::string Request(const std::string& AMethod, const std::string& ATarget, const std::string& ABody = "") {
  return AMethod + " " + ATarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + kChrome +
         (ABody.empty() ? std::string()
                        : "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(ABody.size())) +
         "\r\n\r\n" + ABody;
}

// A server showing the live form, with a short wait, and one session whose page is rendered.
struct TLivePage {
  TKXLiveServer Server;
  std::string ID;
  std::string Page;

  explicit TLivePage(int AWaitMs = 3000) {
    (void)TKXLiveForm::StaticClassInfo();
    KXRegisterClass<TKXLiveForm>();
    TKXAppForm::SetAsMainForm<TKXLiveForm>();
    Server.Host().Environment().Live().SetWaitTimeOut(AWaitMs);
    Server.Ask(Request("GET", "/"));
    ID = Server.Sessions().Snapshot().at(0)->AppID();
    Page = Server.Ask(Request("POST", "/EXEC/0/" + ID, "KX_width=800&KX_height=600"));
  }
  ~TLivePage() { TKXAppForm::SetAsMainForm<TKXForm1>(); }
  TKXLiveHub& Hub() { return Server.Host().Environment().Live(); }
  std::unique_ptr<TSkTestClient> Wait(int ASeq, const std::string& AHeaders = "") {
    auto C = std::make_unique<TSkTestClient>(Server.Port());
    std::string Get = Request("GET", "/push/1/" + ID + "?seq=" + std::to_string(ASeq));
    C->Send(Get.insert(Get.size() - 2, AHeaders));
    return C;
  }
};

// The first answer on C, head and body, waiting up to AMs.
std::string Whole(TSkTestClient& AClient, int AMs = 5000) { return AClient.ReadUntil("</response>", AMs); }

// The body of the first answer on C, waiting up to AMs.
std::string Answer(TSkTestClient& AClient, int AMs = 5000) {
  const std::string Head = Whole(AClient, AMs);
  const size_t Body = Head.find("\r\n\r\n");
  return Body == std::string::npos ? std::string() : Head.substr(Body + 4);
}

}  // namespace

TEST(KXLiveUpdates, PostedChangesReachTheWaitingPageNumberedAndALostAnswerComesAgain) {
  TLivePage P;
  EXPECT_NE(P.Page.find("var GKXLive=0;"), std::string::npos);
  auto First = P.Wait(0);
  EXPECT_EQ(Answer(*First, 300), "") << "nothing changed: the request waits";
  EXPECT_EQ(P.Hub().Publish("news", Say("first news")), 1);
  const std::string One = Answer(*First);
  EXPECT_NE(One.find("first news"), std::string::npos) << One;
  EXPECT_NE(One.find("<live seq=\"1\"/>"), std::string::npos) << One;

  // the page never saw it (its connection broke): asking again from 0 brings the same answer
  EXPECT_EQ(Answer(*P.Wait(0)), One);
  // applied: the next request waits for the next change, which comes once
  auto Second = P.Wait(1);
  EXPECT_EQ(Answer(*Second, 300), "");
  P.Hub().Publish("news", Say("second news"));
  const std::string Two = Answer(*Second);
  EXPECT_NE(Two.find("second news"), std::string::npos) << Two;
  EXPECT_EQ(Two.find("first news"), std::string::npos) << Two;
  EXPECT_NE(Two.find("<live seq=\"2\"/>"), std::string::npos) << Two;

  // nothing changed for the wait's length: an empty answer, the page asks again
  TLivePage Quiet(300);
  EXPECT_NE(Answer(*Quiet.Wait(0), 3000).find("<response><live/></response>"), std::string::npos);
}

TEST(KXLiveUpdates, ASecondWaitReplacesTheFirstAndAnEndedSessionSaysSo) {
  TLivePage P;
  auto First = P.Wait(0);
  EXPECT_EQ(Answer(*First, 300), "");
  auto Second = P.Wait(0);
  EXPECT_NE(Answer(*First).find("<live replaced=\"yes\"/>"), std::string::npos);
  EXPECT_EQ(Answer(*Second, 300), "");

  // the session ends while the page waits: the wait is answered, the next one gets the
  // time-out through the answer's script, as a callback would
  ASSERT_TRUE(P.Server.Sessions().Terminate(P.ID));
  EXPECT_NE(Answer(*Second).find("<live/>"), std::string::npos);
  const std::string Gone = Answer(*P.Wait(0));
  EXPECT_EQ(Gone.find("<live"), std::string::npos) << Gone;
  EXPECT_NE(Gone.find("<execute>"), std::string::npos) << Gone;
  // posting to it is harmless, and it left its topic
  P.Hub().Post(P.ID, Say("too late"));
  EXPECT_EQ(P.Hub().Publish("news", Say("too late")), 1);
  for (int I = 0; I < 100 && P.Hub().Subscribers("news") > 0; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(P.Hub().Subscribers("news"), 0);
}

TEST(KXLiveUpdates, PostedWorkRunsInOrderNeverBesideOtherWork) {
  TLivePage P;
  constexpr int kThreads = 4, kEach = 250;
  std::atomic<int> OutOfOrder{0};
  KXRunOnThreads(
      kThreads,
      [&](int) {
        auto Last = std::make_shared<int>(-1);
        for (int I = 0; I < kEach; ++I)
          P.Hub().Post(P.ID, [&OutOfOrder, Last, I](TKXApplication& S) {
            ++FormOf(S).Runs;
            if (*Last >= I) ++OutOfOrder;
            *Last = I;
          });
      },
      [] { std::this_thread::yield(); });
  TKXSessionHandle Held;
  for (int I = 0; I < 200; ++I) {
    Held = P.Server.Sessions().LookupAndLock(P.ID);
    if (FormOf(*Held.Get()).Runs == kThreads * kEach) break;
    Held.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(Held);
  EXPECT_EQ(FormOf(*Held.Get()).Runs, kThreads * kEach);
  EXPECT_EQ(OutOfOrder.load(), 0);
}

TEST(KXLiveUpdates, StoppingTheServerAnswersEveryWaitingPageAtOnce) {
  TLivePage P(60000);
  std::vector<std::unique_ptr<TSkTestClient>> Waiting;
  // one session per page: a second wait of one session would replace the first
  for (int I = 0; I < 8; ++I) P.Server.Ask(Request("GET", "/"));
  for (const TKXSessionRef& S : P.Server.Sessions().Snapshot()) {
    P.Server.Ask(Request("POST", "/EXEC/0/" + S->AppID(), "KX_width=800&KX_height=600"));
    auto C = std::make_unique<TSkTestClient>(P.Server.Port());
    C->Send(Request("GET", "/push/1/" + S->AppID() + "?seq=0"));
    Waiting.push_back(std::move(C));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto Begin = std::chrono::steady_clock::now();
  P.Server.Host().HTTPServerModule()->HTTP().SetActive(false);
  for (auto& C : Waiting) EXPECT_NE(Answer(*C, 3000).find("<live/>"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - Begin, std::chrono::seconds(3));
}

// A wait answered later goes out as any session page does; another site's wait takes nothing.
TEST(KXLiveUpdates, AWaitIsASessionPageThatOtherSitesCannotTake) {
  TLivePage P;
  auto Foreign = P.Wait(0, "Sec-Fetch-Site: cross-site\r\n");
  EXPECT_EQ(KXStatusOf(Foreign->ReadUntil("Refused: a request from another site", 3000)), 403);
  auto Own = P.Wait(0, "Sec-Fetch-Site: same-origin\r\n");
  EXPECT_EQ(Answer(*Own, 300), "");
  P.Hub().Publish("news", Say("for the page"));
  const std::string Later = Whole(*Own);
  EXPECT_NE(Later.find("for the page"), std::string::npos) << Later;
  const std::string Head = Later.substr(0, Later.find("\r\n\r\n") + 2);
  for (const char* Line : {"Cache-Control: no-cache, no-store", "Referrer-Policy: same-origin",
                           "X-Content-Type-Options: nosniff", "Content-Security-Policy: frame-ancestors 'self'"})
    EXPECT_NE(Head.find(std::string("\r\n") + Line + "\r\n"), std::string::npos) << Line << "\n" << Head;
}
