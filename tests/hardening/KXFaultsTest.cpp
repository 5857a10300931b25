// Faults around the real server: a handler that throws, clients that reset mid-answer, the cache
// folder removed, the descriptor limit reached, files that cannot grow. The failing request gets
// a clear answer or a closed connection, the server goes on, and other sessions keep their data.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/KXResources.h"
#include "forms/KXAppForm.h"
#include "KXDemoBrowser.h"
#include "KXLiveServer.h"
#include "SkHTTPWebBrokerBridge.h"
#include "SkTestClient.h"
#include "Unit1.h"

namespace fs = std::filesystem;

namespace {

const char kScript[] = "/js/KXCommon.js_10.0.0";
const char kLoginTitle[] = "<title>To jest test</title>";
const char kSecondForm[] = "value=\"Powr\xc3\xb3t\" name=\"KXBUTTON1\"";

// A form whose every submission fails in the application's code.
class TKXThrowingForm : public TKXAppForm {
public:
  explicit TKXThrowingForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO
  void ExecuteForm() override { throw std::runtime_error("the handler failed"); }
};

const TKXClassInfo& TKXThrowingForm::StaticClassInfo() {
  static const TKXClassInfo Info = [] {
    KXRegisterResource("TKXThrowingForm", "object ThrowingForm: TKXThrowingForm\nend\n");
    return KXClass<TKXThrowingForm, TKXAppForm>("TKXThrowingForm");
  }();
  return Info;
}

template <class F>
bool Eventually(F ACondition) {
  for (int I = 0; I < 400 && !ACondition(); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return ACondition();
}

// Sends ARequest and resets the connection at once (no orderly close).
void SendAndReset(uint16_t APort, const std::string& ARequest) {
  const int H = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(APort);
  ::inet_pton(AF_INET, "127.0.0.1", &A.sin_addr);
  if (::connect(H, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0) {
    (void)::send(H, ARequest.data(), ARequest.size(), MSG_NOSIGNAL);
    const linger Reset{1, 0};
    ::setsockopt(H, SOL_SOCKET, SO_LINGER, &Reset, sizeof Reset);
  }
  ::close(H);
}

double CPUSeconds() {
  rusage U{};
  ::getrusage(RUSAGE_SELF, &U);
  return static_cast<double>(U.ru_utime.tv_sec + U.ru_stime.tv_sec) + (U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

// The login of a session started earlier still works: its data were not touched.
void ExpectLoginWorks(TKXDemoBrowser& ABrowser, const std::string& APage) {
  EXPECT_NE(ABrowser.ClickOnLoginForm(APage, "KXBUTTON3", "kqzv", "kqzv").find(kSecondForm), std::string::npos);
}

}  // namespace

TEST(KXFaults, AThrowingHandlerAnswersItsRequestOnly) {
  TKXLiveServer Server;
  TKXDemoBrowser Other(Server.Port());
  const std::string OtherPage = Other.Start();
  ASSERT_NE(OtherPage.find(kLoginTitle), std::string::npos);

  KXRegisterClass<TKXThrowingForm>();
  TKXAppForm::SetAsMainForm<TKXThrowingForm>();
  TKXDemoBrowser Failing(Server.Port());
  // the failure is shown to that session's user on its page
  const std::string Answer = Failing.Start();
  EXPECT_EQ(KXStatusOf(Answer), 200);
  EXPECT_NE(Answer.find("window.alert(\"the handler failed\")"), std::string::npos) << Answer;
  TKXAppForm::SetAsMainForm<TKXForm1>();

  ExpectLoginWorks(Other, OtherPage);
  EXPECT_EQ(KXStatusOf(Server.Get(kScript)), 200);
}

TEST(KXFaults, ClientsResettingMidAnswerLeaveNoTrace) {
  TKXLiveServer Server;
  TSkHTTPWebBrokerBridge& HTTP = Server.Host().HTTPServerModule()->HTTP();
  TKXDemoBrowser Other(Server.Port());
  const std::string OtherPage = Other.Start();
  const TKXProcessState Before = TKXProcessState::Now();
  Server.ExpectServedAsCalmDuring([&] {
    for (int I = 0; I < 200; ++I) {   // a steady stream, not a flood that only measures the CPU
      SendAndReset(Server.Port(), std::string("GET ") + kScript + " HTTP/1.1\r\n\r\n");
      SendAndReset(Server.Port(), "GET / HTTP/1.1\r\n\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }, kScript);
  ASSERT_TRUE(Eventually([&] { return HTTP.ContextCount() == 0; }));
  // a reset connection may still wait to be accepted when the last live one is gone
  EXPECT_TRUE(Eventually([&] { return TKXProcessState::Now().Descriptors <= Before.Descriptors; }));
  ExpectLoginWorks(Other, OtherPage);
}

TEST(KXFaults, TheCacheFolderRemovedWhileServing) {
  TKXLiveServer Server;
  TKXDemoBrowser Other(Server.Port());
  const std::string OtherPage = Other.Start();
  std::error_code Ec;
  fs::remove_all(Server.Controller().CacheDir(), Ec);
  ASSERT_FALSE(fs::exists(Server.Controller().CacheDir()));
  EXPECT_EQ(KXStatusOf(Server.Get("/cache/anything.tmp")), 404);
  TKXDemoBrowser Later(Server.Port());
  EXPECT_NE(Later.Start().find(kLoginTitle), std::string::npos);
  ExpectLoginWorks(Other, OtherPage);
}

TEST(KXFaults, TheDescriptorLimitReachedWhileClientsPileUp) {
#if defined(__SANITIZE_ADDRESS__)
  // The undefined-behaviour checker opens a pipe to test that an object's memory is readable
  // before it checks its type: with no descriptor left it reports every exception thrown as an
  // object of the wrong type. The plain build runs this test.
  GTEST_SKIP() << "needs descriptors for the sanitizer's own checks";
#endif
  TKXLiveServer Server;
  TSkHTTPWebBrokerBridge& HTTP = Server.Host().HTTPServerModule()->HTTP();
  TKXDemoBrowser Other(Server.Port());
  const std::string OtherPage = Other.Start();
  rlimit Saved{};
  ::getrlimit(RLIMIT_NOFILE, &Saved);
  {
    std::vector<std::unique_ptr<TSkTestClient>> Pile;
    for (int I = 0; I < 40; ++I) Pile.push_back(std::make_unique<TSkTestClient>(Server.Port()));
    // room for a few more descriptors only: the server's accepts and files start to fail
    rlimit Low = Saved;
    Low.rlim_cur = static_cast<rlim_t>(TKXProcessState::Now().Descriptors + 8);
    ::setrlimit(RLIMIT_NOFILE, &Low);
    for (auto& C : Pile) C->Send(std::string("GET ") + kScript + " HTTP/1.1\r\n\r\n");
    const double CPUBefore = CPUSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double Busy = CPUSeconds() - CPUBefore;
    ::setrlimit(RLIMIT_NOFILE, &Saved);
    EXPECT_LT(Busy, 0.5);   // waiting for descriptors, not spinning on the failing accept
    // every client gets its answer or a closed connection, none is left hanging
    for (auto& C : Pile) {
      const std::string Answer = C->ReadAll(15000);
      EXPECT_TRUE(Answer.empty() || KXStatusOf(Answer) == 200 || KXStatusOf(Answer) == 503) << Answer.substr(0, 100);
    }
  }
  ASSERT_TRUE(Eventually([&] { return HTTP.ContextCount() == 0; }));
  EXPECT_EQ(KXStatusOf(Server.Get(kScript)), 200);
  ExpectLoginWorks(Other, OtherPage);
}

TEST(KXFaults, AnUploadThatCannotBeWrittenFailsAlone) {
  TKXLiveServer Server;
  TKXDemoBrowser Other(Server.Port());
  const std::string OtherPage = Other.Start();
  TKXDemoBrowser Uploader(Server.Port());
  const std::string Page = Uploader.Start();
  const auto TempBefore = KXFolderEntries(Server.TempFolder());

  // files may not grow past 16 KiB: the upload's temporary file and its saved copy cannot be written
  const auto OldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit Saved{};
  ::getrlimit(RLIMIT_FSIZE, &Saved);
  rlimit Small = Saved;
  Small.rlim_cur = 16 * 1024;
  ::setrlimit(RLIMIT_FSIZE, &Small);
  const std::string Answer = Uploader.ClickOnLoginForm(Page, "KXBUTTON4", "", "", "big.bin", std::string(256 * 1024, 'b'));
  ::setrlimit(RLIMIT_FSIZE, &Saved);
  ::signal(SIGXFSZ, OldHandler);

  EXPECT_TRUE(KXStatusOf(Answer) == 500 || Answer.find("alert(") != std::string::npos) << Answer.substr(0, 400);
  EXPECT_FALSE(fs::exists(Server.WorkFolder() + "/big.bin"));
  EXPECT_EQ(KXFolderEntries(Server.TempFolder()), TempBefore);
  ExpectLoginWorks(Other, OtherPage);
  // the same upload goes through once files may grow again
  TKXDemoBrowser Again(Server.Port());
  const std::string AgainPage = Again.Start();
  EXPECT_EQ(Again.ClickOnLoginForm(AgainPage, "KXBUTTON4", "", "", "big.bin", std::string(256 * 1024, 'b')).find("alert("),
            std::string::npos);
  EXPECT_EQ(fs::file_size(Server.WorkFolder() + "/big.bin"), 256u * 1024);
}
