// Requests through the dispatcher on many threads at once: what one request does must stay its
// own, and a slow request of one session must not hold up anybody else.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server/KXServer.h"
#include "server/KXSessions.h"
#include "KXTestController.h"
#include "KXTestForms.h"
#include "KXTestWebRequest.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

const char* const kChrome = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

std::string Ask(const std::string& AMethod, const std::string& APath, const std::string& ABody = "") {
  TKXTestWebRequest Request(AMethod, APath);
  Request.SetHeader("User-Agent", kChrome);
  if (!ABody.empty()) Request.SetFormBody(ABody);
  TKXTestWebResponse Response(Request);
  TKXTestControllerScope::Current().Dispatch(Request, Response);
  return Response.SentBody();
}

std::string SessionIDOf(const std::string& AProbe) {
  std::smatch M;
  return std::regex_search(AProbe, M, std::regex("KX_SessionID_\" value=\"([a-z0-9]+)\"")) ? M[1].str() : "";
}

// Its handler takes its time and asks the registry how many sessions there are meanwhile.
class TKXSlowForm : public TKXAppForm {
public:
  explicit TKXSlowForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO
  static inline std::atomic<bool> Slow{false};
  static inline std::atomic<bool> Entered{false};
  static inline std::atomic<int> CountSeen{-1};
  void ExecuteForm() override {
    if (!Slow) return;
    Entered = true;
    std::this_thread::sleep_for(300ms);
    CountSeen = TKXTestControllerScope::Current().Sessions().Count();
  }
};

const TKXClassInfo& TKXSlowForm::StaticClassInfo() {
  static const TKXClassInfo Info = [] {
    KXRegisterResource("TKXSlowForm", "object SlowForm: TKXSlowForm\nend\n");
    return KXClass<TKXSlowForm, TKXAppForm>("TKXSlowForm");
  }();
  return Info;
}

}  // namespace

// Page mode under cookie tracking, from many browsers at once next to ordinary requests: each gets
// its own probe, and the controller's re-entry options are only ever read (ThreadSanitizer would
// report a request writing them).
TEST(ServerConcurrency, PageModeRequestsLeaveTheSettingsAlone) {
  TKXTestControllerScope Scope;
  TKXMainFormScope<TKXCountingForm> Main;
  KXRegisterClass<TKXPageModeForm>();
  Scope.Controller().SetSessionTrackingMethod(tmCookie);
  std::atomic<int> Probes{0};
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([&Probes, T] {
      for (int I = 0; I < 10; ++I) {
        const std::string Page = Ask("GET", T % 2 ? "/KXPageModeForm.html" : "/");
        Probes += Page.find("action=\"/REENTRY\"") != std::string::npos;
        Ask("GET", "/PING");
      }
    });
  for (std::thread& T : Threads) T.join();
  EXPECT_EQ(Probes.load(), 20);
  EXPECT_EQ(Scope.Controller().ReEntryOptions().Cmd, "");
  EXPECT_FALSE(Scope.Controller().ReEntryOptions().AutoCreateSession);
}

// While one session's handler runs slowly and a stop of that session waits for it, another
// session is served at once, and the slow handler's own call into the registry is not blocked.
TEST(ServerConcurrency, ASlowSessionHoldsUpNoOtherRequest) {
  TKXTestControllerScope Scope;
  TKXMainFormScope<TKXSlowForm> Main;
  TKXSlowForm::Slow = false;
  const std::string Probe = "KX_width=640&KX_height=480";
  const std::string Busy = SessionIDOf(Ask("GET", "/")), Other = SessionIDOf(Ask("GET", "/"));
  ASSERT_FALSE(Busy.empty());
  ASSERT_FALSE(Other.empty());
  Ask("POST", "/EXEC/0/" + Busy, Probe);
  Ask("POST", "/EXEC/0/" + Other, Probe);
  TKXSlowForm::Slow = true;
  TKXSlowForm::Entered = false;
  TKXSlowForm::CountSeen = -1;

  auto SlowRequest = std::async(std::launch::async, [&] { return Ask("POST", "/EXEC/1/" + Busy, "KX_Action="); });
  for (const auto Until = TClock::now() + 5s; !TKXSlowForm::Entered && TClock::now() < Until;)
    std::this_thread::sleep_for(1ms);
  auto Stop = std::async(std::launch::async, [&] { return Ask("GET", "/STOP/" + Busy); });
  std::this_thread::sleep_for(50ms);   // and the stop waits for it
  TKXSlowForm::Slow = false;
  const auto Start = TClock::now();
  const std::string Page = Ask("POST", "/EXEC/1/" + Other, "KX_Action=");
  const auto Took = TClock::now() - Start;
  EXPECT_NE(Page.find("<html>"), std::string::npos);
  EXPECT_LT(Took, 250ms) << "another session waited for the busy one";

  ASSERT_EQ(SlowRequest.wait_for(5s), std::future_status::ready) << "the slow handler was blocked";
  ASSERT_EQ(Stop.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(TKXSlowForm::CountSeen.load(), 2);
  EXPECT_EQ(Scope.Sessions().Count(), 1);   // the stop ended the busy session after its request
}
