#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/KXLog.h"
#include "core/KXResources.h"
#include "forms/KXAppForm.h"
#include "session/KXApplication.h"
#include "KXConsole.h"
#include "KXHTTPServerModule.h"
#include "KXStartupCheck.h"
#include "server/KXSessions.h"
#include "KXStandAloneServer.h"
#include "KXTerminalConsole.h"
#include "KXDemoBrowser.h"
#include "KXTestController.h"
#include "SkHTTPWebBrokerBridge.h"
#include "SkTestClient.h"

namespace fs = std::filesystem;

namespace {

// A controller listening on a kernel-chosen port of 127.0.0.1 unless a test says otherwise.
struct TServerFixture {
  // AStored runs after the defaults, so a test can override the bound address, logging or
  // character set.
  explicit TServerFixture(std::function<void(TKXTestController&)> AStored = nullptr)
      : Scope([AStored](TKXTestController& C) {
          C.SetPort(0);
          C.SetBoundIP("127.0.0.1");
          if (AStored) AStored(C);
        }) {}
  // Each call builds a new server on the same controller, which lets the busy-port test start
  // twice with one fixture.
  std::unique_ptr<TKXStandAloneServer> Start() {
    return std::make_unique<TKXStandAloneServer>(
        nullptr, nullptr, [this](TKXStandAloneServer*, const std::string& AMsg) { Lines.push_back(AMsg); }, Options());
  }
  TKXHostOptions Options() {
    TKXHostOptions O;
    O.Controller = &Scope.Controller();
    return O;
  }
  TKXTestControllerScope Scope;
  std::vector<std::string> Lines;
};

int StatusOf(const std::string& AAnswer) {
  // The code is at bytes 9 to 11 of the status line. Answers of 12 bytes or fewer give 0.
  return AAnswer.size() > 12 ? std::atoi(AAnswer.substr(9, 3).c_str()) : 0;
}

}  // namespace

TEST(KXStartURL, IsBuiltFromSchemeHostPortDeviceCommandAndParams) {
  TServerFixture F;
  auto S = F.Start();
  TKXTestController& C = F.Scope.Controller();
  const struct {
    const char* Name;
    std::function<void()> Arrange;
    bool PDA, SSL;
    std::string WAP, Expected;
  } Cases[] = {
      {"plain", [] {}, false, false, "", "http://127.0.0.1:8888/"},
      {"no BoundIP gives 127.0.0.1", [&] { C.SetBoundIP(""); }, false, false, "", "http://127.0.0.1:8888/"},
      {"http on port 80 has no port", [&] { C.SetPort(80); }, false, false, "", "http://127.0.0.1/"},
      {"https on 443 has no port", [&] { S->SetRunSSL(true); C.SSLOptions().Port = 443; }, false, false, "",
       "https://127.0.0.1/"},
      {"https on another port", [&] { C.SSLOptions().Port = 8443; }, false, true, "", "https://127.0.0.1:8443/"},
      {"first of two bound addresses", [&] { C.SetBoundIP("10.0.0.1,10.0.0.2"); }, false, false, "",
       "http://10.0.0.1:8888/"},
      {"HTML32 device", [&] { S->SetHTML32(true); }, false, false, "", "http://127.0.0.1:8888/32/"},
      {"PDA flag", [] {}, true, false, "", "http://127.0.0.1:8888/32/"},
      {"HTML32 wins over WML", [&] { S->SetHTML32(true); S->SetWML(true); }, false, false, "",
       "http://127.0.0.1:8888/32/"},
      {"WML device", [&] { S->SetWML(true); }, false, false, "", "http://127.0.0.1:8888/WML/"},
      {"XHTML MP device", [&] { S->SetXHTMLMP(true); }, false, false, "", "http://127.0.0.1:8888/XHTMLMP/"},
      {"WAP argument", [] {}, false, false, "WAP", "http://127.0.0.1:8888/WAP/"},
      {"start command", [&] { C.SetStartCmd("go"); }, false, false, "", "http://127.0.0.1:8888/go"},
      {"params", [&] { S->SetParams("a=1"); }, false, false, "", "http://127.0.0.1:8888/?a=1"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Cases share one server and controller, so every setting any case changes is reset before
    // each case runs.
    C.SetPort(8888);
    C.SetBoundIP("127.0.0.1");
    C.SSLOptions().Port = 0;
    C.SetStartCmd("");
    S->SetRunSSL(false);
    S->SetHTML32(false);
    S->SetWML(false);
    S->SetXHTMLMP(false);
    S->SetParams("");
    Case.Arrange();
    EXPECT_EQ(S->StartURL(Case.PDA, Case.SSL, Case.WAP), Case.Expected);
  }
}

TEST(KXStandAloneServer, PortZeroIsChosenByTheSystemWrittenBackAndLogged) {
  // loFile makes the server write a .log file in the app folder, which is read at the end.
  TServerFixture F([](TKXTestController& C) { C.SetLog(loFile); });
  auto S = F.Start();
  ASSERT_TRUE(S->Initialized());
  const int Port = F.Scope.Controller().Port();
  ASSERT_GT(Port, 0);
  EXPECT_NE(std::find(F.Lines.begin(), F.Lines.end(), "HTTP Port: " + std::to_string(Port)), F.Lines.end());
  // The console starts with an empty line, followed by the version line and the build-date line.
  EXPECT_EQ(F.Lines.front(), "");
  EXPECT_EQ(F.Lines[1], "Pellora Version: 10.0.0");
  EXPECT_EQ(F.Lines[2].rfind("Pellora Build Date: ", 0), 0u);
  EXPECT_EQ(StatusOf(SkRoundTrip(static_cast<uint16_t>(Port), "GET /favicon.ico HTTP/1.0\r\n\r\n")), 200);

  std::string LogText;
  for (const auto& E : fs::directory_iterator(F.Scope.AppFolder()))
    if (E.path().extension() == ".log") {
      std::ifstream In(E.path());
      LogText.assign(std::istreambuf_iterator<char>(In), {});
    }
  // The listening line ends at the colon; the port number appears only on the separate HTTP Port
  // line.
  EXPECT_NE(LogText.find("Application initialized and listening on port: \r\n"), std::string::npos) << LogText;
  EXPECT_NE(LogText.find("HTTP Port: " + std::to_string(Port) + "\r\n"), std::string::npos) << LogText;
}

TEST(KXStandAloneServer, ListensOnEveryBoundAddress) {
  // The space after the comma must be tolerated, and each address gets its own binding.
  TServerFixture F([](TKXTestController& C) { C.SetBoundIP("127.0.0.1, 127.0.0.2"); });
  auto S = F.Start();
  TSkHTTPWebBrokerBridge& HTTP = S->HTTPServerModule()->HTTP();
  ASSERT_EQ(HTTP.Bindings().Count(), 2);
  for (int I = 0; I < 2; ++I) {
    SCOPED_TRACE(I);
    const std::string IP = HTTP.Bindings()[I].IP();
    EXPECT_EQ(IP, I == 0 ? "127.0.0.1" : "127.0.0.2");
    // Each binding must answer on its own address and its own kernel-chosen port.
    EXPECT_EQ(StatusOf(SkRoundTrip(IP, HTTP.Bindings()[I].Port(), "GET /favicon.ico HTTP/1.0\r\n\r\n")), 200);
  }
  // The port written back to the controller is the first binding's port.
  EXPECT_EQ(F.Scope.Controller().Port(), HTTP.Bindings()[0].Port());
  EXPECT_EQ(S->StartURL().rfind("http://127.0.0.1:", 0), 0u);
}

TEST(KXStandAloneServer, ABusyPortAbortsStartUpAndIsWrittenToTheErrorFile) {
  TServerFixture First;
  auto S1 = First.Start();
  const int Busy = First.Scope.Controller().Port();
  S1.reset();   // frees the hooks; the controller lives on with the fixture
  // Holder occupies the port the first server was given, so the next start on that fixed port
  // cannot bind.
  TSkCustomTCPServer Holder;
  TSkSocketHandle& B = Holder.Bindings().Add();
  B.SetIP("127.0.0.1");
  B.SetPort(static_cast<uint16_t>(Busy));
  Holder.SetActive(true);
  First.Scope.Controller().SetPort(Busy);
  // The start must throw and also leave a non-empty .err file beside the executable.
  EXPECT_ANY_THROW(First.Start());
  std::string Err;
  for (const auto& E : fs::directory_iterator(First.Scope.AppFolder()))
    if (E.path().extension() == ".err") {
      std::ifstream In(E.path());
      Err.assign(std::istreambuf_iterator<char>(In), {});
    }
  EXPECT_FALSE(Err.empty());
}

namespace {

// A page with text beyond ASCII, an edit and a button to post it with; two classes, so that each
// server shows its own main form.
const char kPageText[] = R"(object %s: T%s
  Title = 'Grüße'
  object Greeting: TKXLabel
    Caption = '%s aus Köln'
  end
  object NameEdit: TKXEdit
    Top = 40
  end
  object SendButton: TKXButton
    Top = 80
  end
end
)";

// N selects the class name and caption: 1 gives LatinPage and any other value gives PlainPage. The
// two instantiations are separate classes, so each server gets its own main form.
template <int N>
class TKXEncodingPage : public TKXAppForm {
public:
  explicit TKXEncodingPage(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  static std::string Name() { return N == 1 ? "LatinPage" : "PlainPage"; }
  KX_DECLARE_CLASS_INFO
};

template <int N>
const TKXClassInfo& TKXEncodingPage<N>::StaticClassInfo() {
  // Built once per instantiation on first use. It formats kPageText with the class name twice and
  // the caption word, registers the text as the resource "T" plus the name, and registers the
  // class under that name.
  static const TKXClassInfo Info = [] {
    char Text[512];
    std::snprintf(Text, sizeof Text, kPageText, Name().c_str(), Name().c_str(), N == 1 ? "Latin" : "Plain");
    KXRegisterResource("T" + Name(), Text);
    return KXClass<TKXEncodingPage, TKXAppForm>("T" + Name());
  }();
  return Info;
}

}  // namespace

// Two servers of one process, each in an environment of its own: its folders, its main form and
// its character set. Each serves its own files and pages, and an ISO-8859-1 application's pages
// are ISO-8859-1 bytes that say so, with a posted value coming back as the same character.
TEST(KXStandAloneServer, TwoServersInOneProcessServeTheirOwnPages) {
  KXRegisterFrameworkControls();
  TServerFixture Latin([](TKXTestController& C) { C.SetCharSet("ISO-8859-1"); });
  TServerFixture Plain;
  Latin.Scope.Environment().MainForms().SetMainForm<TKXEncodingPage<1>>();
  Plain.Scope.Environment().MainForms().SetMainForm<TKXEncodingPage<2>>();
  // Each server's which.txt holds its own word, so a file request shows whose folder answered.
  // FilesDir is joined without a separator, so it already ends with one.
  for (TServerFixture* F : {&Latin, &Plain}) {
    fs::create_directories(F->Scope.Controller().FilesDir());
    std::ofstream(F->Scope.Controller().FilesDir() + "which.txt") << (F == &Latin ? "latin" : "plain");
  }
  auto A = Latin.Start();
  auto B = Plain.Start();
  const struct {
    TServerFixture& F;
    const char* Which;
    std::string Caption, CharSet, Posted, Shown;
  } Cases[] = {
      {Latin, "latin", "Latin aus K\xF6ln", "ISO-8859-1", "caf%E9", "caf\xE9"},
      {Plain, "plain", "Plain aus K\xC3\xB6ln", "UTF-8", "caf%C3%A9", "caf\xC3\xA9"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Which);
    const auto Port = static_cast<uint16_t>(Case.F.Scope.Controller().Port());
    const std::string File = SkRoundTrip(Port, "GET /files/which.txt HTTP/1.0\r\n\r\n");
    // The last five bytes of the answer are the file's body.
    EXPECT_EQ(File.substr(File.size() - 5), Case.Which);
    TKXDemoBrowser Browser(Port);
    const std::string Page = Browser.Start();
    EXPECT_NE(Page.find("CHARSET=" + Case.CharSet + "\""), std::string::npos) << Page;
    EXPECT_NE(Page.find(Case.Caption), std::string::npos) << Page;
    // Posts the edit value together with the button action, session id and track id, the same
    // fields a browser sends for this form.
    const std::string Answer = Browser.PostForm(
        "/EXEC/1/" + Browser.Sid(), "NAMEEDIT=" + Case.Posted + "&KX_Action=SENDBUTTON&KX_ActionParam=&KX_SessionID_=" +
                                        Browser.Sid() + "&KX_TrackID_=1");
    EXPECT_NE(Answer.find("value=\"" + Case.Shown + "\""), std::string::npos) << Answer;
  }
}

TEST(KXStandAloneServer, ByteTotalsLogLevelsAndOverflow) {
  TServerFixture F;
  std::vector<int32_t> Logged, Totals;
  std::vector<std::string> Lines;
  TKXStandAloneServer S([&](TKXStandAloneServer*, int32_t T) { Totals.push_back(T); },
                        [&](TKXStandAloneServer*, int32_t B) { Logged.push_back(B); },
                        [&](TKXStandAloneServer*, const std::string& M) { Lines.push_back(M); }, F.Options());
  // Drops the lines written while the server was being constructed.
  Lines.clear();
  // With the debug log off, LogBytes still updates and reports the total, 100 here, but writes no
  // byte line, and the detail line is dropped.
  S.LogBytes(100);
  S.Log("detail", true);
  S.Log("always");
  EXPECT_TRUE(Logged.empty()) << "byte lines only with the debug log";
  EXPECT_EQ(Lines, std::vector<std::string>{"always"});
  S.SetDebugLog(true);
  S.LogBytes(INT32_MAX - 50);   // 100 + that overflows: the total restarts at this count
  S.Log("detail", true);
  // Only the second LogBytes call produced a byte line, because the debug log was off during the
  // first.
  EXPECT_EQ(Logged, std::vector<int32_t>{INT32_MAX - 50});
  EXPECT_EQ(Totals, (std::vector<int32_t>{100, INT32_MAX - 50}));
  EXPECT_EQ(Lines.back(), "detail");
  S.ClearSessions();
  // ClearSessions also resets the byte total to 0.
  EXPECT_EQ(S.TotalBytes(), 0);
}

TEST(KXStandAloneServer, DispatcherLogLinesArriveThroughTheQueue) {
  TServerFixture F;
  auto S = F.Start();
  S->SetDebugLog(true);
  F.Lines.clear();
  const uint16_t Port = static_cast<uint16_t>(F.Scope.Controller().Port());
  SkRoundTrip(Port, "GET /favicon.ico HTTP/1.0\r\n\r\n");
  SkRoundTrip(Port, "GET /nothing-here HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(F.Lines.empty()) << "request threads only post";
  // Draining runs the queued lines on this thread, where they reach F.Lines.
  S->Notifications().Drain();
  EXPECT_FALSE(F.Lines.empty()) << "the dispatcher's lines run on the draining thread";

  // A handler's exception reaches the log with the debug log off too, and only while this
  // server holds its environment's log.
  S->SetDebugLog(false);
  F.Lines.clear();
  TSyncLog& Log = F.Scope.Environment().Log();
  Log.Log("detail");
  Log.LogError("Exception in a handler: ...");
  S->Notifications().Drain();
  // The detail line is dropped because the debug log is off, while the error line gets through.
  EXPECT_EQ(F.Lines, std::vector<std::string>{"Exception in a handler: ..."});
  S.reset();
  Log.LogError("after the server");
  // After the server is gone, errors in the environment's log no longer reach F.Lines, so the
  // count stays at 1.
  EXPECT_EQ(F.Lines.size(), 1u);
}

TEST(KXCommandLine, SwitchesAndLimits) {
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    std::function<void(const TKXCommandLine&)> Check;
  } Cases[] = {
      {"defaults", {},
       [](const TKXCommandLine& L) {
         EXPECT_FALSE(L.Headless);
         // -1 means no port was given on the command line.
         EXPECT_EQ(L.Options.Port, -1);
         EXPECT_EQ(L.Options.Limits.ReadTimeOutMs, 30000);
         EXPECT_EQ(L.Options.Limits.MaxHeaderSize, 65536);
         EXPECT_EQ(L.Options.Limits.MaxBodySize, 64 * 1024 * 1024);
         EXPECT_EQ(L.Options.Limits.MaxConnections, 1024);
         // The default upload quota is 1 GiB.
         EXPECT_EQ(L.Options.UploadQuota, 1024LL * 1024 * 1024);
         EXPECT_EQ(L.Options.Reuse.ThreadPool, -1);
         EXPECT_EQ(L.Options.Reuse.KeepAlive, -1);
       }},
      {"connection reuse", {"--thread-pool=0", "--keep-alive", "--keep-alive-timeout=250", "--keep-alive-requests", "7"},
       [](const TKXCommandLine& L) {
         EXPECT_EQ(L.Options.Reuse.ThreadPool, 0);
         EXPECT_EQ(L.Options.Reuse.KeepAlive, 1);
         EXPECT_EQ(L.Options.Reuse.KeepAliveTimeOutMs, 250);
         EXPECT_EQ(L.Options.Reuse.MaxKeepAliveRequests, 7);
         EXPECT_EQ(KXParseCommandLine({"--keep-alive=0"}).Options.Reuse.KeepAlive, 0);
         EXPECT_FALSE(KXParseCommandLine({"--keep-alive=yes"}).Error.empty());
       }},
      {"every option", {"--headless", "--port=0", "--read-timeout", "5000", "--write-timeout=700", "--max-header-size=1000",
                        "--max-body-size=2000", "--max-connections=3", "--upload-quota=0", "-LaunchBrowser"},
       [](const TKXCommandLine& L) {
         EXPECT_TRUE(L.Headless);
         EXPECT_EQ(L.Options.Port, 0);
         EXPECT_EQ(L.Options.Limits.ReadTimeOutMs, 5000);
         EXPECT_EQ(L.Options.Limits.WriteTimeOutMs, 700);
         EXPECT_EQ(L.Options.Limits.MaxHeaderSize, 1000);
         EXPECT_EQ(L.Options.Limits.MaxBodySize, 2000);
         EXPECT_EQ(L.Options.Limits.MaxConnections, 3);
         EXPECT_EQ(L.Options.UploadQuota, 0);
         EXPECT_EQ(L.Options.Switches, std::vector<std::string>{"-LaunchBrowser"});
         EXPECT_TRUE(L.Error.empty());
       }},
      {"deployment options",
       {"--metrics-port=0", "--node-tag", "n1", "--trusted-proxies=10.0.0.0/8", "--app-folder=/srv", "--session-timeout=2",
        "--session-store=/var/lib/kexalo/sessions"},
       [](const TKXCommandLine& L) {
         EXPECT_EQ(L.Options.SessionTimeout, 2);
         EXPECT_EQ(L.Options.SessionStore, "/var/lib/kexalo/sessions");
         EXPECT_EQ(L.Options.MetricsPort, 0);
         EXPECT_EQ(L.Options.MetricsAddress, "127.0.0.1");
         EXPECT_EQ(L.Options.NodeTag, "n1");
         EXPECT_EQ(L.Options.TrustedProxies, "10.0.0.0/8");
         EXPECT_EQ(L.Options.AppFolder, "/srv");
         EXPECT_TRUE(L.Error.empty());
         EXPECT_EQ(KXParseCommandLine({}).Options.MetricsPort, -1) << "no metrics listener unless asked";
         EXPECT_FALSE(KXParseCommandLine({}).Options.NodeTag.has_value());
         EXPECT_FALSE(KXParseCommandLine({}).Options.SessionStore.has_value()) << "no store unless asked";
       }},
      {"missing text value", {"--node-tag"}, [](const TKXCommandLine& L) { EXPECT_FALSE(L.Error.empty()); }},
      {"port out of range", {"--port=70000"}, [](const TKXCommandLine& L) { EXPECT_FALSE(L.Error.empty()); }},
      {"no idle time", {"--session-timeout=0"}, [](const TKXCommandLine& L) { EXPECT_FALSE(L.Error.empty()); }},
      {"missing value", {"--max-body-size"}, [](const TKXCommandLine& L) { EXPECT_FALSE(L.Error.empty()); }},
      {"not a number", {"--read-timeout=soon"}, [](const TKXCommandLine& L) { EXPECT_FALSE(L.Error.empty()); }},
      // A mistyped option would leave its setting at the default while the operator believes it took.
      {"unknown option", {"--headless", "--sesion-timeout=5", "-LaunchBrowser"},
       [](const TKXCommandLine& L) {
         EXPECT_EQ(L.Error, "Unknown option: --sesion-timeout=5");
         EXPECT_EQ(KXParseCommandLine({"--prot", "8080"}).Error, "Unknown option: --prot");
         EXPECT_EQ(KXParseCommandLine({"--headless=1"}).Error, "Invalid value for --headless: \"1\"");
         // The message quotes the rejected value.
         EXPECT_EQ(KXParseCommandLine({"--session-timeout=601"}).Error, "Invalid value for --session-timeout: \"601\"");
       }},
      {"launch switches", {"-LaunchBrowser", "/Minimize", "-h"},
       [](const TKXCommandLine& L) {
         EXPECT_EQ(L.Options.Switches, (std::vector<std::string>{"-LaunchBrowser", "/Minimize"}));
         EXPECT_TRUE(L.Help);
         EXPECT_TRUE(L.Error.empty());
       }},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Case.Check(KXParseCommandLine(Case.Args));
  }
}

TEST(KXConsole, ByteLinesUseDigitGrouping) {
  const struct {
    int64_t Bytes;
    const char* Text;
  } Cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1048576, "1,048,576"}, {2147483647, "2,147,483,647"}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Bytes);
    EXPECT_EQ(TKXConsole::FormatBytes(Case.Bytes), Case.Text);
  }
  TKXConsole C;
  C.LogBytes(0);
  C.Log("");
  // Zero bytes and an empty line add nothing to the console.
  EXPECT_TRUE(C.LogLines().empty());
  C.LogBytes(1234);
  ASSERT_EQ(C.LogLines().size(), 1u);
  // The byte line starts with a space, and its count is grouped.
  EXPECT_EQ(C.LogLines()[0], " Bytes: 1,234");
}

TEST(KXStandAloneServer, CountsSessionsAndEndsThemAllWhenItStops) {
  TServerFixture F;
  int Closed = 0, NewEvents = 0, CloseEvents = 0;
  // Counts ends at the controller, where they happen even after the server object is gone.
  F.Scope.Controller().OnCloseSession = [&](TKXApplication*) { ++Closed; };
  {
    auto S = F.Start();
    S->OnNewSession = [&](TKXStandAloneServer*) { ++NewEvents; };
    S->OnCloseSession = [&](TKXStandAloneServer*) { ++CloseEvents; };
    // Three sessions are added directly to the table, and each raises OnNewSession at once.
    for (int I = 0; I < 3; ++I)
      S->Sessions().AddSessionAndLock(std::make_unique<TKXApplication>(
          F.Scope.Controller(), TKXBrowserType{brChrome, brsNone}, "Mozilla/5.0 Chrome/120.0", "127.0.0.1", "", "", "", TSkStringList(), ""));
    EXPECT_EQ(S->ActiveSessions(), 3);
    EXPECT_EQ(NewEvents, 3);
    std::vector<int32_t> Counts;
    // The handler is set only after the three adds but before the drain, so what it sees comes
    // from queued notifications.
    S->OnSessionCountChanged = [&](TKXStandAloneServer*, int32_t N) { Counts.push_back(N); };
    S->Notifications().Drain();
    EXPECT_EQ(Counts, std::vector<int32_t>{3}) << "one notification carries the count as it is when it runs";
  }
  EXPECT_EQ(Closed, 3) << "every session ended, with its OnCloseSession, before the controller";
  EXPECT_EQ(CloseEvents, 3);
  // F was declared before Closed, so it is destroyed after Closed. Clearing the handler keeps it
  // from touching a destroyed counter.
  F.Scope.Controller().OnCloseSession = nullptr;
}
