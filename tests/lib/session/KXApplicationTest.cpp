/*
 * Exercises TKXApplication, the per-session object, against a test controller. It covers session
 * ID generation and node tags, mapping browser kinds to client types and refusing browsers, the
 * subnet, IP and browser security checks, and the JavaScript handed to forms for new windows and
 * messages. It also covers the active-form stack, termination, URL building, stream sending and
 * teardown through the session registry. Every session is built on the fixture's controller, so
 * controller settings changed inside a test also govern checks on sessions created earlier. Stub
 * form and factory types only record what the session passes to them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "session/KXApplication.h"
#include "core/KXException.h"
#include "server/KXSessions.h"
#include "KXTestController.h"
#include "KXTestWebRequest.h"
#include "SkStream.h"
#include "SkStrUtils.h"

namespace fs = std::filesystem;

namespace {

// Default browser for New(). Chrome stays in the supported set and maps to ctHTML40, so sessions
// built with it pass the browser check.
const TKXBrowserType kChrome{brChrome, brsNone};

// Members are initialized in declaration order, so Scope exists before C is bound to its
// controller.
struct SessionTest : ::testing::Test {
  TKXTestControllerScope Scope;
  TKXServerControllerBase& C = Scope.Controller();

  // Passes empty strings and an empty list for the remaining constructor arguments. The
  // constructor throws EUnknownBrowserException when the controller refuses the browser.
  std::unique_ptr<TKXApplication> New(TKXBrowserType ABrowser = kChrome, const std::string& AIP = "10.1.2.3") {
    return std::make_unique<TKXApplication>(C, ABrowser, "agent", AIP, "", "", "", TSkStringList(), "");
  }
};

// A stand-in form that records the script it is given; the session sees only its interface.
struct TStubForm : IKXSessionForm {
  bool HTML40 = true, HTML32 = false;
  // Scripts received through AddToInitProc and AddNewWindowCode, in call order. New-window entries
  // get an update: prefix when the session asks for a partial update.
  std::vector<std::string> Init, NewWindow;
  std::vector<std::pair<int, int>> Resized;
  TKXBaseForm* FormObject() override { return nullptr; }
  bool IsHTML40Form() const override { return HTML40; }
  bool IsHTML32Form() const override { return HTML32; }
  bool BrowserSecurityCheck() const override { return true; }
  bool PartialUpdateMode() const override { return false; }
  void ResizeTo(int W, int H) override { Resized.emplace_back(W, H); }
  void AddToInitProc(const std::string& S) override { Init.push_back(S); }
  void AddNewWindowCode(const std::string& S, bool AUpdate) override { NewWindow.push_back((AUpdate ? "update:" : "") + S); }
  void Free() override {}
};

// CreateMainForm yields no form. Each ShowMessageForm call is recorded as message|template,
// showing which messages fell back to a message page and with which file name.
struct TStubFactory : IKXFormFactory {
  std::vector<std::string> Messages;
  IKXSessionForm* CreateMainForm(TKXApplication&) override { return nullptr; }
  void ShowMessageForm(TKXApplication&, const std::string& M, const std::string& T, TKXShowMessageType) override {
    Messages.push_back(M + "|" + T);
  }
};

}  // namespace

// Generates 2000 IDs and checks length, alphabet and uniqueness. It then checks that two quickly
// created sessions differ and that the cache folder appears lazily.
TEST_F(SessionTest, IdsAreTwentyEightLowerCaseBase36CharactersAndNeverRepeat) {
  std::set<std::string> Seen;
  for (int I = 0; I < 2000; ++I) {
    const std::string ID = TKXApplication::NewSessionID();
    ASSERT_EQ(ID.size(), 28u) << ID;
    for (char Ch : ID) ASSERT_TRUE((Ch >= '0' && Ch <= '9') || (Ch >= 'a' && Ch <= 'z')) << ID;
    ASSERT_TRUE(Seen.insert(ID).second) << "repeated " << ID;
  }
  // Created back to back, well inside one millisecond.
  auto A = New();
  auto B = New();
  EXPECT_NE(A->AppID(), B->AppID());
  // Without a node tag, the tagged session name is the bare ID.
  EXPECT_EQ(A->TaggedSessionName(), A->AppID());
  EXPECT_FALSE(fs::exists(C.GetCacheDir() + "user/" + A->AppID()));   // made on first use only
  // Calling UserCacheDir creates the folder, and the next check relies on that. The returned path
  // ends with a slash.
  EXPECT_TRUE(fs::is_directory(A->UserCacheDir()));
  EXPECT_EQ(A->UserCacheDir(), C.GetCacheDir() + "user/" + A->AppID() + "/");
}

TEST_F(SessionTest, NodeTaggedIdsKeepLengthAndAlphabetAndStartWithTheTag) {
  // The tag is stored lower-cased. IDs stay 28 characters long, so the tag replaces leading random
  // characters.
  C.SetNodeTag("N7");
  EXPECT_EQ(C.NodeTag(), "n7");
  std::set<std::string> Seen;
  std::set<char> Third;   // the first random digit ranges over the whole alphabet
  for (int I = 0; I < 2000; ++I) {
    const std::string ID = New()->AppID();
    ASSERT_EQ(ID.size(), 28u) << ID;
    ASSERT_EQ(ID.substr(0, 2), "n7");
    for (char Ch : ID) ASSERT_TRUE((Ch >= '0' && Ch <= '9') || (Ch >= 'a' && Ch <= 'z')) << ID;
    ASSERT_TRUE(Seen.insert(ID).second) << "repeated " << ID;
    Third.insert(ID[2]);
  }
  EXPECT_EQ(Third.size(), 36u);
  // Each of these is refused with EKXException: one character, three characters, and tags holding
  // a character that is not a letter or digit.
  for (const char* Bad : {"n", "n12", "n-", "\xc3\xa9"}) EXPECT_THROW(C.SetNodeTag(Bad), EKXException) << Bad;
  EXPECT_EQ(C.NodeTag(), "n7") << "a refused tag keeps the old one";
  // An empty tag switches tagging off, and IDs stay 28 characters long.
  C.SetNodeTag("");
  EXPECT_EQ(New()->AppID().size(), 28u);
}

TEST_F(SessionTest, ApplicationSuppliedIdWins) {
  // Whatever the handler leaves in V becomes AppID unchanged. Here it has upper case and only 7
  // characters.
  C.OnGetSessionID = [](TKXApplication*, std::string& V) { V = "MyOwnId"; };
  EXPECT_EQ(New()->AppID(), "MyOwnId");
}

TEST_F(SessionTest, ClientTypeFollowsTheBrowserKind) {
  // Without ub32, the kinds outside the supported set would be refused rather than mapped.
  C.SetUnknownBrowserAction(ub32);   // admits the kinds outside SupportedBrowsers
  const struct {
    TKXBrowser Browser;
    TKXClientType Type;
  } Cases[] = {
      {brIE, ctHTML40},       {brGecko, ctHTML40},     {brOpera, ctHTML40},      {brSafari, ctHTML40},
      {brChrome, ctHTML40},   {brIE4, ctHTML32},       {brNetscape6, ctHTML32},  {brNetscape4, ctHTML32},
      {brOther, ctHTML32},    {brHTML32Test, ctHTML32}, {brWMLTest, ctWAP},      {brXHTMLMPTest, ctWAP},
      {brWAP, ctWAP},         {brNetscape7, ctUnknown},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Browser);
    EXPECT_EQ(TKXApplication::ClientTypeOfBrowser(Case.Browser, C), Case.Type);
  }
  // IE4 and Netscape6 count as HTML 3.2 only while these Browser32Behaviour flags are set.
  // Clearing them yields ctHTML40.
  C.Browser32Behaviour().IExplorer4As32 = false;
  C.Browser32Behaviour().Netscape6As32 = false;
  EXPECT_EQ(TKXApplication::ClientTypeOfBrowser(brIE4, C), ctHTML40);
  EXPECT_EQ(TKXApplication::ClientTypeOfBrowser(brNetscape6, C), ctHTML40);
}

TEST_F(SessionTest, UnknownBrowserActionDecidesForUnknownAndUnsupportedBrowsers) {
  // Removing Safari makes it exercise the unsupported path, while brUnknown exercises the unknown
  // one.
  TKXBrowsers NoSafari = kKXDefaultSupportedBrowsers;
  NoSafari.Remove(brSafari);
  C.SetSupportedBrowsers(NoSafari);
  const struct {
    const char* Name;
    TKXUnknownBrowserAction Action;
    TKXBrowser Browser;
    TKXClientType Type;   // ctUnknown: refused
  } Cases[] = {
      {"unknown, ub32", ub32, brUnknown, ctHTML32},
      {"unknown, ubWAP", ubWAP, brUnknown, ctWAP},
      {"unknown, ub40", ub40, brUnknown, ctUnknown},   // then fails the browser check
      {"unknown, reject", ubReject, brUnknown, ctUnknown},
      {"unsupported, ub32", ub32, brSafari, ctHTML32},
      {"unsupported, ubWAP", ubWAP, brSafari, ctWAP},
      {"unsupported, ub40", ub40, brSafari, ctUnknown},
      {"unsupported, reject", ubReject, brSafari, ctUnknown},
      {"supported, reject", ubReject, brChrome, ctHTML40},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    C.SetUnknownBrowserAction(Case.Action);
    // A ctUnknown row means the constructor itself throws, so there is no session to inspect.
    if (Case.Type == ctUnknown) {
      EXPECT_THROW(New({Case.Browser, brsNone}), EUnknownBrowserException);
    } else {
      EXPECT_EQ(New({Case.Browser, brsNone})->ClientType(), Case.Type);
    }
  }
  C.SetUnknownBrowserAction(ubReject);
  try {
    New({brUnknown, brsNone});
    FAIL();
  } catch (const EUnknownBrowserException& E) {
    // With ubReject, an unknown browser gets a short fixed message.
    EXPECT_STREQ(E.what(), "Unknown browser type.");
  }
  C.SetUnknownBrowserAction(ub40);
  try {
    New({brSafari, brsNone});
    FAIL();
  } catch (const EUnknownBrowserException& E) {
    // With ub40, the message names the detected kind and the agent string from New, and the
    // exception reports JavaScript support.
    EXPECT_TRUE(StartsText("Your browser was detected as Safari, identifying itself as agent.", E.what())) << E.what();
    EXPECT_TRUE(E.SupportsJS());
  }
}

TEST_F(SessionTest, SubnetMaskComesFromTheFirstOctet) {
  const struct {
    const char* Start;
    const char* Other;
    int Expect;   // 1 same, 0 different, -1 refused (subnet exception), -2 range error
  } Cases[] = {
      {"10.1.2.3", "10.200.7.7", 1},        {"10.1.2.3", "11.1.2.3", 0},
      {"124.0.0.1", "124.9.9.9", 1},        {"127.0.0.1", "127.0.0.2", 0},
      {"127.0.0.1", "127.0.0.1", 1},        {"128.5.1.1", "128.5.200.3", 1},
      {"191.5.1.1", "191.6.1.1", 0},        {"192.168.1.10", "192.168.1.99", 1},
      {"223.1.1.1", "223.1.2.1", 0},        {"125.1.1.1", "125.1.1.2", -1},
      {"126.1.1.1", "10.1.1.1", -1},        {"10.1.1.1", "0.1.1.1", -1},
      {"224.0.0.1", "224.0.0.2", -1},       {"0.1.2.3", "0.1.2.3", 1},
      {"10.1.2.3", "300.1.2.3", -2},        {"10.1.2.3", "::1", -1},
      {"::1", "::1", 1},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Start) + " / " + Case.Other);
    auto S = New(kChrome, Case.Start);
    switch (Case.Expect) {
      case 1: EXPECT_TRUE(S->SameSubnetAsStartupIP(Case.Other)); break;
      case 0: EXPECT_FALSE(S->SameSubnetAsStartupIP(Case.Other)); break;
      case -1: EXPECT_THROW(S->SameSubnetAsStartupIP(Case.Other), EKXWrongSubnet); break;
      default: EXPECT_THROW(S->SameSubnetAsStartupIP(Case.Other), ERangeError);
    }
  }
}

TEST_F(SessionTest, AddressAndBrowserChecksGiveTheSecurityMessages) {
  auto S = New(kChrome, "10.1.2.3");
  // Both address checks are off by default, so an address in another subnet-free comparison
  // passes.
  EXPECT_NO_THROW(S->CheckAddressAndBrowser("10.9.9.9", brChrome));
  // RestrictIPs requires the exact startup address.
  C.SetRestrictIPs(true);
  try {
    S->CheckAddressAndBrowser("10.9.9.9", brChrome);
    FAIL();
  } catch (const EKXException& E) {
    EXPECT_STREQ(E.what(), "Security Exception: The IP you are using is different than the one that is assigned to "
                           "the specified session.");
  }
  C.SetRestrictIPs(false);
  C.SetRestrictSubnet(true);
  EXPECT_NO_THROW(S->CheckAddressAndBrowser("10.9.9.9", brChrome));
  for (const char* Other : {"11.1.2.3", "225.1.1.1"}) {
    SCOPED_TRACE(Other);
    try {
      S->CheckAddressAndBrowser(Other, brChrome);
      FAIL();
    } catch (const EKXException& E) {
      EXPECT_EQ(typeid(E), typeid(EKXException));   // the check's own class is not kept
      EXPECT_STREQ(E.what(), "Security Exception: The IP you are using is from a different subnet than the one that "
                             "is assigned to the specified session.");
    }
  }
  C.SetRestrictSubnet(false);
  try {
    // The browser comparison applies even with both address checks off.
    S->CheckAddressAndBrowser("10.1.2.3", brGecko);
    FAIL();
  } catch (const EKXException& E) {
    EXPECT_STREQ(E.what(), "Security Exception: The browser you are using is different than the one that is "
                           "assigned to the specified session.");
  }
  // A session started as brHTML32Test accepts a different browser kind on later requests.
  auto Test = New({brHTML32Test, brsNone});
  EXPECT_NO_THROW(Test->CheckAddressAndBrowser("10.1.2.3", brGecko));
}

TEST_F(SessionTest, NewWindowFeatureStrings) {
  TStubForm Form;
  std::vector<std::string>& NewWindow = Form.NewWindow;
  auto S = New();
  S->SetActiveForm(&Form);
  // With no size, position or options, the feature string holds only empty comma slots. Options
  // are appended after those slots.
  S->NewWindow("http://x/");
  S->NewWindow("http://x/", "", -1, -1, TKXWindowOptions{woScrollBars}, -1, -1);
  // Width 200 and height 100 appear as height=100,width=200, and the last two arguments as
  // top=5,left=6. woButtons appears as directories=yes.
  S->NewWindow("u", "w", 200, 100, TKXWindowOptions{woButtons, woFullScreen}, 5, 6);
  ASSERT_EQ(NewWindow.size(), 3u);
  EXPECT_EQ(NewWindow[0], "xNewWindow = window.open(\"http://x/\",\"\",\",,,,\");if (window.focus) {xNewWindow.focus()};");
  EXPECT_EQ(NewWindow[1],
            "xNewWindow = window.open(\"http://x/\",\"\",\",,,,,scrollbars=yes\");if (window.focus) {xNewWindow.focus()};");
  EXPECT_EQ(NewWindow[2], "xNewWindow = window.open(\"u\",\"w\",\"height=100,width=200,,top=5,left=6,"
                          "directories=yes,fullscreen=yes\");if (window.focus) {xNewWindow.focus()};");
  // In partial-update mode the code is flagged as an update, and the window variable is reached
  // through KXTop().
  S->SetIsPartialUpdate(true);
  S->NewWindow("p");
  EXPECT_EQ(NewWindow[3], "update:KXTop().xNewWindow = window.open(\"p\",\"\",\",,,,\");if (window.focus) "
                          "{KXTop().xNewWindow.focus()};");
}

TEST_F(SessionTest, ShowMessageModes) {
  TStubForm Form40, Form32;
  Form32.HTML40 = false;
  Form32.HTML32 = true;
  TStubFactory Factory;
  std::vector<std::string>& Messages = Factory.Messages;
  auto S = New();
  S->SetFormFactory(&Factory);
  S->ShowMessage("no form");   // no active form: same window
  S->SetActiveForm(&Form40);
  // For an HTML 4.0 form the default mode adds window.alert to the init script. Quotes are escaped
  // and CRLF becomes \n.
  S->ShowMessage("It's \"x\"\r\n");
  // smNewWindow writes the text into a popup, with CRLF turned into <br>.
  S->ShowMessage("a\r\nb", smNewWindow);
  // smSameWindowFrame goes to the factory with the given template name.
  S->ShowMessage("framed", smSameWindowFrame, "Mine.html");
  S->SetActiveForm(&Form32);
  // For an HTML 3.2 form, smNewWindow falls back to the factory with the default template.
  S->ShowMessage("old form", smNewWindow);
  ASSERT_EQ(Form40.Init.size(), 1u);
  EXPECT_EQ(Form40.Init[0], "window.alert(\"It\\'s \\\"x\\\"\\n\");\r\n");
  ASSERT_EQ(Form40.NewWindow.size(), 1u);
  EXPECT_NE(Form40.NewWindow[0].find("msgWindow.document.write('<CENTER>a<br>b</CENTER>')\r\n"), std::string::npos);
  EXPECT_TRUE(StartsText("msgWindow=window.open(\"\",\"ShowMessage\",\"menubar=no,", Form40.NewWindow[0]));
  EXPECT_EQ(Messages, (std::vector<std::string>{"no form|KXShowMessage.html", "framed|Mine.html",
                                                "old form|KXShowMessage.html"}));
  // A Netscape4 session is an HTML 3.2 client, so it falls back too, even with an HTML 4.0 form
  // active.
  auto Old = New({brNetscape4, brsNone});
  Old->SetFormFactory(&Factory);
  Old->SetActiveForm(&Form40);
  Old->ShowMessage("html 3.2 client", smNewWindow);
  EXPECT_EQ(Messages.back(), "html 3.2 client|KXShowMessage.html");
}

TEST_F(SessionTest, ActiveFormStackAndReleasedForms) {
  TStubForm Form40, Form32;
  Form32.HTML40 = false;
  auto S = New();
  S->SetActiveForm(&Form40);
  // Setting the form already on top does not push it again.
  S->SetActiveForm(&Form40);
  EXPECT_EQ(S->ActiveFormCount(), 1);
  EXPECT_TRUE(Form40.Resized.empty());   // no size reported yet
  // The size is kept and applied to HTML 4.0 forms when they next become active.
  S->SetFormSize(800, 600);
  S->SetActiveForm(&Form32);
  // Form40 is pushed again above Form32, giving three entries, and only now receives the stored
  // size.
  S->SetActiveForm(&Form40);
  EXPECT_EQ(S->ActiveFormCount(), 3);
  EXPECT_EQ(Form40.Resized, (std::vector<std::pair<int, int>>{{800, 600}}));
  EXPECT_TRUE(Form32.Resized.empty());   // not an HTML 4.0 form
  // Both Form40 entries go, leaving Form32 on top.
  S->RemoveForm(&Form40);
  EXPECT_EQ(S->ActiveSessionForm(), &Form32);
  S->ReleaseForm(&Form32);
  // A second release of the same form is not recorded twice.
  S->ReleaseForm(&Form32);
  EXPECT_EQ(S->ReleasedForms().size(), 1u);
  // Removes the form from both the released list and the active stack.
  S->FormDestroyed(&Form32);
  EXPECT_TRUE(S->ReleasedForms().empty());
  EXPECT_EQ(S->ActiveFormCount(), 0);
}

TEST_F(SessionTest, TerminateAndRedirect) {
  auto S = New();
  // An empty message is replaced by a default text.
  S->Terminate("");
  EXPECT_TRUE(S->Terminated());
  EXPECT_EQ(S->TerminateMessage(), "Application has terminated");
  auto R = New();
  // The redirect URL is stored and the terminate message stays empty.
  R->TerminateAndRedirect("http://away/");
  EXPECT_EQ(R->RedirectURL(), "http://away/");
  EXPECT_EQ(R->TerminateMessage(), "");
}

TEST_F(SessionTest, UrlsAndSendStream) {
  // This port drives both the secure redirect and the port-based secure check.
  C.SSLOptions().Port = 8443;
  auto S = New();
  TKXTestWebRequest Request("GET", "/");
  Request.SetHeader("Host", "example.org");
  TKXTestWebResponse Response(Request);
  // Binds the request and response that the URL helpers and SendStream read.
  S->Initialize(&Request, &Response);
  EXPECT_EQ(S->ExecAction(), "/EXEC/0/" + S->AppID());
  EXPECT_EQ(S->ApplicationURL(), "http://example.org:8888");
  EXPECT_FALSE(S->SecureMode());
  // Sets a redirect to the HTTPS port, keeping the session's exec path.
  S->SwitchToSecure();
  EXPECT_EQ(S->RedirectURL(), "https://example.org:8443/EXEC/0/" + S->AppID());
  // A request on the SSL port counts as secure, and its full URL uses https.
  Request.SetServerPort(8443);
  EXPECT_EQ(TKXApplication::FullApplicationURL(&Request, 8443), "https://example.org:8443");
  EXPECT_TRUE(S->SecureMode());
  // behind a TLS-terminating proxy the browser's own scheme and Host make the address
  Request.SetServerPort(8888);
  Request.SetRemoteAddr("127.0.0.1");
  Request.SetHeader("X-Forwarded-Proto", "https");
  EXPECT_FALSE(S->SecureMode()) << "no proxy is trusted yet";
  C.SetTrustedProxies("127.0.0.1");
  // Once the peer is trusted, the forwarded scheme makes the session secure, and the URL uses the
  // Host header without a port.
  EXPECT_TRUE(S->SecureMode());
  EXPECT_EQ(S->ApplicationURL(), "https://example.org");
  C.SetTrustedProxies("");

  // A blank content type falls back to application/unknown. The attachment flag yields a quoted
  // file name with its space kept.
  S->SendStream(std::make_unique<TSkMemoryStream>("bytes"), true, " ", "a b.txt");
  EXPECT_EQ(Response.ContentType(), "application/unknown");
  EXPECT_EQ(Response.GetCustomHeader("Content-Disposition"), "attachment;filename=\"a b.txt\"");
  // Expires is written with a +0000 offset.
  EXPECT_TRUE(EndsText("+0000", Response.GetCustomHeader("Expires")));
  S->UnInitialize();
  EXPECT_EQ(S->Request(), nullptr);
  // With cookie tracking, the exec path no longer carries the session ID.
  C.SetSessionTrackingMethod(tmCookie);
  EXPECT_EQ(S->ExecAction(), "/EXEC");
}

TEST_F(SessionTest, DestructionRaisesCloseEventsAndCleansTheCacheFolder) {
  TKXSessions& Registry = Scope.Sessions();
  std::vector<std::string> Events;
  C.OnCloseSession = [&Events](TKXApplication*) {
    Events.push_back("close");
    // The thrown exception must not escape session teardown. The destroy event still follows.
    throw std::runtime_error("handler failure is swallowed");
  };
  Registry.OnCreateSession = [&Events](TKXApplication*) { Events.push_back("create"); };
  Registry.OnDestroySession = [&Events](TKXApplication*) { Events.push_back("destroy"); };
  std::string Folder, ID;
  {
    // The handle goes out of scope at the end of this block, before Terminate is called.
    TKXSessionHandle S = Registry.AddSessionAndLock(New());
    Folder = S->UserCacheDir();
    ID = S->AppID();
  }
  // A file in the folder shows that cleanup removes non-empty folders.
  std::ofstream(Folder + "CSS1234.tmp") << "x";
  EXPECT_TRUE(Registry.Terminate(ID));
  // Registry create comes first, then the controller's close event, then registry destroy.
  EXPECT_EQ(Events, (std::vector<std::string>{"create", "close", "destroy"}));
  EXPECT_FALSE(fs::exists(Folder));
  Events.clear();
  New().reset();   // never in the registry: its close event only
  EXPECT_EQ(Events, (std::vector<std::string>{"close"}));
}
