// Asynchronous callbacks through the dispatcher: the XML answer under each tracking method, what
// a handler's changes, form switches and failures turn into, and the requests that run nothing.
#include <gtest/gtest.h>

#include <functional>

#include "controls/KXButton.h"
#include "controls/KXCompEdit.h"
#include "controls/KXLabel.h"
#include "controls/KXRegion.h"
#include "core/KXException.h"
#include "core/KXLog.h"
#include "core/KXResources.h"
#include "forms/KXAppForm.h"
#include "server/KXServer.h"
#include "server/KXSessions.h"
#include "session/KXApplication.h"
#include "KXTestController.h"
#include "KXTestWebRequest.h"
#include "SkCodec.h"
#include "SkStrUtils.h"

namespace {

const char* const kChrome = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";
const char* const kEmptyAnswer = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><response></response>";

class TKXCallForm : public TKXAppForm {
public:
  explicit TKXCallForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO
  void Button3AsyncClick(TKXComponent*, TSkStringList& AParams) {
    ++Clicks;
    Seen = AParams;
    KXLabel1->SetCaption("Hi");
  }
  void DoAsyncClick(TKXComponent*, TSkStringList&) {
    if (Next) Next(*this);
  }
  TKXLabel* KXLabel1 = nullptr;
  TKXButton *KXButton3 = nullptr, *KXDo = nullptr;
  TKXEdit* KXEdit1 = nullptr;
  int Clicks = 0;
  TSkStringList Seen;
  // What the second button's handler does this time.
  static inline std::function<void(TKXCallForm&)> Next;
};

const TKXClassInfo& TKXCallForm::StaticClassInfo() {
  using T = TKXCallForm;
  static const TKXClassInfo Info =
      KXClass<T, TKXAppForm>("TKXCallForm")
          .Methods({KXMethod("Button3AsyncClick", &T::Button3AsyncClick), KXMethod("DoAsyncClick", &T::DoAsyncClick)})
          .Fields({KXField("KXLabel1", &T::KXLabel1), KXField("KXButton3", &T::KXButton3), KXField("KXDo", &T::KXDo),
                   KXField("KXEdit1", &T::KXEdit1)});
  return Info;
}

const char* const kDescription =
    "object CallForm: TKXCallForm\n  Width = 400\n  Height = 200\n"
    "  object KXLabel1: TKXLabel\n    Left = 10\n    Top = 80\n    Caption = 'Start'\n  end\n"
    "  object KXEdit1: TKXEdit\n    Left = 10\n    Top = 10\n    TabOrder = 0\n  end\n"
    "  object KXButton3: TKXButton\n    Left = 10\n    Top = 40\n    TabOrder = 1\n    Caption = 'OK'\n"
    "    OnAsyncClick = Button3AsyncClick\n  end\n"
    "  object KXDo: TKXButton\n    Left = 100\n    Top = 40\n    TabOrder = 2\n    Caption = 'Do'\n"
    "    OnAsyncClick = DoAsyncClick\n  end\n"
    "end\n";

const bool GRegistered = [] {
  KXRegisterClass<TKXCallForm>();
  KXRegisterResource("TKXCallForm", kDescription);
  return true;
}();

class CallBackTest : public ::testing::Test {
protected:
  TKXTestControllerScope Scope;
  TKXServerControllerBase& C = Scope.Controller();
  TKXSessions& Registry = Scope.Sessions();
  const TKXClassInfo* SavedMain = TKXAppForm::MainFormClass();
  TKXApplication* S = nullptr;
  std::string ID;

  struct TExchange {
    TKXTestWebRequest Request;
    TKXTestWebResponse Response{Request};
    TExchange(const std::string& AMethod, const std::string& APath, const std::string& AQuery)
        : Request(AMethod, APath, AQuery) {
      Request.SetHeader("User-Agent", kChrome);
    }
    std::string Body() const { return Response.SentBody(); }
  };

  void SetUp() override {
    (void)GRegistered;
    TKXCallForm::Next = nullptr;
    TKXAppForm::SetAsMainForm<TKXCallForm>();
    TExchange Start("GET", "/", "");
    Run(Start);
    ASSERT_EQ(Registry.Count(), 1);
    S = Registry.Snapshot()[0].get();
    ID = S->AppID();
    // The size probe's answer renders the page, which registers its callbacks: track 1 from here.
    TExchange Probe("POST", "/EXEC/0/" + ID, "");
    Probe.Request.SetFormBody("KX_width=800&KX_height=600&KX_SessionID_=" + ID + "&KX_TrackID_=0");
    Run(Probe);
    ASSERT_EQ(S->TrackID(), 1u);
  }
  void TearDown() override {
    Scope.Environment().Log().SetErrorSink(nullptr);
    TKXCallForm::Next = nullptr;
    TKXAppForm::SetMainFormClass(SavedMain);
  }

  void Run(TExchange& X) {
    if (C.SessionTrackingMethod() == tmCookie && !ID.empty()) {
      X.Request.AddCookie("Kexalo_" + C.AppNameNoBlanks(), ID + "_" + std::to_string(S->TrackID()));
      X.Request.AddCookie("KX_CookieCheck_", "Enabled");
    }
    TKXTestControllerScope::Current().Dispatch(X.Request, X.Response);
  }

  TKXCallForm& Form() { return *dynamic_cast<TKXCallForm*>(static_cast<TKXComponent*>(S->ActiveForm())); }

  // A control's event as the page script posts it: the submit form's own fields, KX_Action the
  // sender, the callback and its event in the address. The HTTP transport hands a post's fields
  // over as the body followed by the query; so does this request.
  std::unique_ptr<TExchange> CallBack(unsigned ATrack, const std::string& ACallback, const std::string& AFields = "",
                                      const std::string& ASender = "KXBUTTON3") {
    const std::string Query = "callback=" + ACallback + "&x=4&y=5&which=1&modifiers=";
    auto X = std::make_unique<TExchange>("POST", "/callback/" + std::to_string(ATrack) + "/" + ID, Query);
    X->Request.SetFormBody("KX_Action=" + ASender + "&KX_ActionParam=&KX_FormName=CallForm&KX_FormClass=TKXCallForm" +
                           "&KX_SessionID_=" + ID + "&KX_TrackID_=" + std::to_string(ATrack) + AFields + "&" + Query);
    Run(*X);
    return X;
  }
  void ExpectWorkedExample(TKXSessionTrackingMethod AMethod, const std::string& ASubmit, const std::string& AExecute);
};

std::string Between(const std::string& AText, const std::string& AFrom, const std::string& ATo) {
  const size_t B = AText.find(AFrom);
  if (B == std::string::npos) return {};
  const size_t E = AText.find(ATo, B + AFrom.size());
  return E == std::string::npos ? std::string() : AText.substr(B + AFrom.size(), E - B - AFrom.size());
}

}  // namespace

// A click sets the label's caption: the answer holds the form's element, then the label's, and
// the new track id under every tracking method (hidden fields also set the submit form's field).
void CallBackTest::ExpectWorkedExample(TKXSessionTrackingMethod AMethod, const std::string& ASubmit,
                                       const std::string& AExecute) {
  const std::string Label =
      "<control id=\"KXLABEL1\" type=\"KXLABEL\">\r\n  <innerhtml><![CDATA[Hi]]></innerhtml>\r\n  <style>\r\n  "
      "<attribute name=\"textAlign\">left</attribute></style>\r\n  <enabled>true</enabled>\r\n  <style>\r\n  "
      "<attribute name=\"visibility\">inherit</attribute>\r\n  <attribute name=\"left\">10px</attribute>\r\n  "
      "<attribute name=\"top\">80px</attribute>\r\n  <attribute name=\"zIndex\">100</attribute>\r\n  "
      "<attribute name=\"fontStyle\">normal</attribute>\r\n  <attribute name=\"fontWeight\">normal</attribute>\r\n  "
      "<attribute name=\"fontSize\">13px</attribute>\r\n  <attribute name=\"textDecoration\">none</attribute></style></control>";
  C.SetSessionTrackingMethod(AMethod);
  auto X = CallBack(1, "KXBUTTON3.DoOnAsyncClick");
  EXPECT_EQ(X->Body(), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><response>\r\n  <update>"
                       "<control id=\"CallForm\" type=\"KXFORM\"></control>" + Label + "</update>\r\n  <execute>" +
                           AExecute + "</execute>\r\n  <submit>" + ASubmit + "</submit>\r\n  <trackid>2</trackid></response>");
  EXPECT_EQ(X->Response.ContentType(), "text/xml; charset=UTF-8");
  EXPECT_EQ(Form().Clicks, 1);
  EXPECT_EQ(Form().Seen.Values("x"), "4");
  EXPECT_EQ(Form().Seen.IndexOfName("KX_Action"), -1);   // the form's own fields are not the handler's
  if (AMethod == tmCookie) {
    ASSERT_EQ(X->Response.SentCookies().size(), 1u);
    EXPECT_EQ(X->Response.SentCookies()[0].rfind("Kexalo_" + C.AppNameNoBlanks() + "=" + ID + "_2; ", 0), 0u);
  }
  // The page took the new track id: its next callback is current and runs.
  CallBack(2, "KXBUTTON3.DoOnAsyncClick");
  EXPECT_EQ(Form().Clicks, 2);
}

TEST_F(CallBackTest, WorkedExampleUnderURLTracking) { ExpectWorkedExample(tmURL, "/EXEC/2/" + ID, ""); }
TEST_F(CallBackTest, WorkedExampleUnderCookieTracking) { ExpectWorkedExample(tmCookie, "/EXEC", ""); }
TEST_F(CallBackTest, WorkedExampleUnderHiddenFieldTracking) {
  ExpectWorkedExample(tmHidden, "/EXEC", "\r\n  <literal>topmost().document.SubmitForm.KX_TrackID_.value = 2;</literal>");
}

TEST_F(CallBackTest, ValuesComeBackAndOnlyWhatTheHandlerChangedIsSent) {
  TKXCallForm::Next = [](TKXCallForm& F) { F.KXButton3->SetCaption("Again"); };
  auto X = CallBack(1, "KXDO.DoOnAsyncClick", "&KXEDIT1=" + HTTPEncode("typed <b>"), "KXDO");
  EXPECT_EQ(Form().KXEdit1->Text(), "typed <b>");
  EXPECT_EQ(X->Body().find("KXEDIT1"), std::string::npos) << X->Body();   // the browser shows it already
  EXPECT_NE(X->Body().find("<control id=\"KXBUTTON3\" type=\"KXBUTTON\">\r\n  <caption>Again</caption>"), std::string::npos);

  // Nothing changed: the form's element and where to post next.
  TKXCallForm::Next = nullptr;
  auto Y = CallBack(2, "KXDO.DoOnAsyncClick", "", "KXDO");
  EXPECT_EQ(Between(Y->Body(), "<update>", "</update>"), "<control id=\"CallForm\" type=\"KXFORM\"></control>");
}

// The browser lacks a control hidden when the page was rendered or made since: the answer inserts
// it (style rule, markup, its submit field) into its container once, with its scripts to run.
TEST_F(CallBackTest, ControlsThePageLacksAreInsertedOnceAndAHandlerMovesTheFocus) {
  TKXCallForm::Next = [](TKXCallForm& F) {
    auto* Edit = KXCreate<TKXEdit>(&F);
    Edit->SetName("KXNew");
    Edit->SetParent(&F);
    Edit->SetBounds(5, 6, 70, 21);
    Edit->SetText("x");
    Edit->SetFocus();
    auto* Region = KXCreate<TKXRegion>(&F);
    Region->SetName("KXBox");
    Region->SetParent(&F);
    Region->SetVisible(false);
  };
  const std::string First = CallBack(1, "KXDO.DoOnAsyncClick", "", "KXDO")->Body();
  const std::string Insert = Between(First, "<insert>", "</insert>");
  EXPECT_NE(Insert.find(".KXNEWCSS {position:absolute;left:5px;top:6px;"), std::string::npos) << First;
  EXPECT_NE(Insert.find("<input type=\"TEXT\" name=\"KXNEW\" maxlength=\"2147483647\" value=\"x\" class=\"KXNEWCSS\" "
                        "id=\"KXNEW\" tabindex=\"4\">"),
            std::string::npos)
      << Insert;
  EXPECT_NE(Insert.find("<fields><![CDATA[<input type=\"HIDDEN\" name=\"KXNEW\">]]></fields>"), std::string::npos);
  EXPECT_EQ(Insert.find("KXBOX"), std::string::npos) << "hidden: not inserted";
  const std::string Execute = Between(First, "<execute>", "</execute>");
  EXPECT_NE(Execute.find("KXNEWKXCL = NewKXCL(KXCLForm,\"KXNEW\",false);"), std::string::npos) << Execute;
  EXPECT_NE(Execute.find("KXFocusControl(\"KXNEW\");"), std::string::npos);

  // Shown later, the region comes whole; a label made in it goes into the region's element.
  TKXCallForm::Next = [](TKXCallForm& F) {
    auto* Region = dynamic_cast<TKXRegion*>(F.FindComponent("KXBox"));
    Region->SetVisible(true);
    auto* Label = KXCreate<TKXLabel>(&F);
    Label->SetName("KXInBox");
    Label->SetParent(Region);
    Label->SetCaption("inside");
  };
  const std::string Second = CallBack(2, "KXDO.DoOnAsyncClick", "", "KXDO")->Body();
  EXPECT_EQ(Second.find("KXNEW"), std::string::npos) << "the page has it now";
  EXPECT_EQ(Second.find("KXFocusControl"), std::string::npos);
  EXPECT_NE(Between(Second, "<insert>", "</insert>").find("<span style=\"text-align:left;\" class=\"KXINBOXCSS\" id=\"KXINBOX\">inside</span></div>"),
            std::string::npos)
      << Second;

  TKXCallForm::Next = [](TKXCallForm& F) {
    auto* Label = KXCreate<TKXLabel>(&F);
    Label->SetName("KXAlso");
    Label->SetParent(dynamic_cast<TKXRegion*>(F.FindComponent("KXBox")));
  };
  const std::string Third = CallBack(3, "KXDO.DoOnAsyncClick", "", "KXDO")->Body();
  EXPECT_NE(Third.find("<insert parent=\"KXBOX\">"), std::string::npos) << Third;
  EXPECT_EQ(Third.find("KXINBOX"), std::string::npos);
}

TEST_F(CallBackTest, ScriptsOfTheHandlerAndItsFailuresAreExecuted) {
  TKXCallForm::Next = [](TKXCallForm& F) {
    F.WebApplication()->NewWindow("http://e.test/?a=1&b=2");
    throw EKXException("it <failed>");
  };
  const std::string Body = CallBack(1, "KXDO.DoOnAsyncClick", "", "KXDO")->Body();
  // Markup characters in a script would break the document: such a literal is CDATA.
  EXPECT_NE(Body.find("<literal><![CDATA[xNewWindow = window.open(\"http://e.test/?a=1&b=2\""), std::string::npos) << Body;
  EXPECT_NE(Body.find("<literal><![CDATA[window.alert(\"it \\<failed\\>\");\r\n]]></literal>"), std::string::npos) << Body;
  EXPECT_EQ(S->TrackID(), 2u);
}

// A failing handler is logged as a submitting one is: the method's name when the description binds
// it, the event's when code assigned it; an abort is no failure.
TEST_F(CallBackTest, FailingHandlersAreLoggedWithTheirFormControlAndHandler) {
  std::vector<std::string> Logged;
  Scope.Environment().Log().SetErrorSink([&](const std::string& ALine) { Logged.push_back(ALine); });
  TKXCallForm::Next = [](TKXCallForm&) { throw EKXException("it failed"); };
  CallBack(1, "KXDO.DoOnAsyncClick", "", "KXDO");
  Form().KXButton3->OnAsyncClick = [](TKXComponent*, TSkStringList&) { throw EKXException("in code"); };
  CallBack(2, "KXBUTTON3.DoOnAsyncClick");
  Form().KXButton3->OnClick = [](TKXComponent*) { throw EKXException("submitted"); };
  TExchange Submit("POST", "/EXEC/3/" + ID, "");
  Submit.Request.SetFormBody("KX_Action=KXBUTTON3&KX_ActionParam=&KX_SessionID_=" + ID + "&KX_TrackID_=3");
  Run(Submit);
  TKXCallForm::Next = [](TKXCallForm&) { throw EKXAbort(); };
  CallBack(4, "KXDO.DoOnAsyncClick", "", "KXDO");
  Scope.Environment().Log().SetErrorSink(nullptr);
  EXPECT_EQ(Logged, (std::vector<std::string>{
                        "Exception in a handler: form TKXCallForm, control KXDo, handler DoAsyncClick: it failed",
                        "Exception in a handler: form TKXCallForm, control KXButton3, handler OnAsyncClick: in code",
                        "Exception in a handler: form TKXCallForm, control KXButton3, handler OnClick: submitted"}));
}

TEST_F(CallBackTest, AnotherFormMakesThePageSubmitInFull) {
  TKXCallForm::Next = [](TKXCallForm& F) { KXCreate<TKXCallForm>(F.WebApplication())->Show(); };
  const std::string Body = CallBack(1, "KXDO.DoOnAsyncClick", "", "KXDO")->Body();
  EXPECT_EQ(Between(Body, "<execute>", "</execute>"),
            "\r\n  <literal>var p = topmost().location.protocol + \"//\" + topmost().location.host + \"/EXEC/2/" + ID +
                "\";\r\ntopmost().GSubmitting = false; topmost().ValidClick = true;\r\n"
                "topmost().document.SubmitForm.action=p;\r\ntopmost().document.SubmitForm.submit();\r\n</literal>");
  EXPECT_EQ(Between(Body, "<update>", "</update>"), "");
  EXPECT_EQ(Between(Body, "<trackid>", "</trackid>"), "2");
}

TEST_F(CallBackTest, AnEndedSessionAnswersWithItsScriptsOnly) {
  TKXCallForm::Next = [](TKXCallForm& F) { F.WebApplication()->TerminateAndRedirect("http://e.test/", "done"); };
  EXPECT_EQ(CallBack(1, "KXDO.DoOnAsyncClick", "", "KXDO")->Body(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><response>\r\n  <update></update>\r\n  "
            "<execute>\r\n  <literal>window.location.href=\"http://e.test/\"</literal></execute></response>");
  EXPECT_EQ(Registry.Count(), 0);
}

// Requests that must run nothing: they get an answer the page script applies or ignores, and
// the session stays usable afterwards.
TEST_F(CallBackTest, BadCallbacksRunNothingAndLeaveTheSessionUsable) {
  // A name nobody registered: the answer carries the form only.
  auto Unknown = CallBack(1, "KXNOSUCH.DoOnAsyncClick");
  EXPECT_EQ(Between(Unknown->Body(), "<update>", "</update>"), "<control id=\"CallForm\" type=\"KXFORM\"></control>");
  EXPECT_EQ(Between(Unknown->Body(), "<trackid>", "</trackid>"), "2");

  // The same callback again (a retry of an answered one) is out of date: the handler ran once.
  CallBack(2, "KXBUTTON3.DoOnAsyncClick");
  EXPECT_EQ(CallBack(2, "KXBUTTON3.DoOnAsyncClick")->Body(), kEmptyAnswer);
  EXPECT_EQ(Form().Clicks, 1);

  // No callback name, or a body that is not a form: nothing runs, the button's click included.
  TExchange Nameless("POST", "/callback/3/" + ID, "x=1");
  Nameless.Request.SetFormBody("KX_Action=KXBUTTON3&KX_TrackID_=3&x=1");
  Run(Nameless);
  EXPECT_EQ(Nameless.Body(), kEmptyAnswer);
  TExchange Garbage("POST", "/callback/3/" + ID, "callback=KXBUTTON3.DoOnAsyncClick&%zz=%");
  Garbage.Request.SetFormBody("%%%&&==&KXEDIT1=%E0%A4%A&=&callback=KXBUTTON3.DoOnAsyncClick&%zz=%");
  Run(Garbage);
  EXPECT_EQ(Garbage.Response.StatusCode(), 500);   // the page script logs it and goes on
  EXPECT_NE(Garbage.Body().find("Error decoding URL style (%XX) encoded string"), std::string::npos);
  EXPECT_EQ(Form().Clicks, 1);
  EXPECT_NE(CallBack(3, "KXBUTTON3.DoOnAsyncClick")->Body().find("<trackid>4</trackid>"), std::string::npos);
  EXPECT_EQ(Form().Clicks, 2);

  // A control that is gone: its callback went with it.
  TKXCallForm::Next = [](TKXCallForm& F) {
    delete F.KXButton3;
    F.KXButton3 = nullptr;
  };
  CallBack(4, "KXDO.DoOnAsyncClick", "", "KXDO");
  EXPECT_EQ(S->Callbacks().Find("KXBUTTON3.DoOnAsyncClick"), nullptr);
  EXPECT_NE(CallBack(5, "KXBUTTON3.DoOnAsyncClick")->Body().find("<trackid>6</trackid>"), std::string::npos);
  EXPECT_EQ(Form().Clicks, 2);
}

TEST_F(CallBackTest, UnknownSessionGetsAnAnswerThePageApplies) {
  TExchange X("POST", "/callback/1/nosuchsession", "callback=KXBUTTON3.DoOnAsyncClick");
  Run(X);
  EXPECT_EQ(X.Response.StatusCode(), 200);
  EXPECT_EQ(X.Body().rfind("<response><execute><literal><![CDATA[", 0), 0u) << X.Body();
  EXPECT_NE(X.Body().find("A time-out has occurred"), std::string::npos) << X.Body();
}

TEST(CallBackTable, NamesIgnoreCaseAndALaterRegistrationReplaces) {
  TKXCallBacks Table(nullptr);
  int Which = 0;
  Table.Register("B.DoOnAsyncClick", [&](TSkStringList&) { Which = 1; });
  Table.Register("A.DoOnAsyncClick", [&](TSkStringList&) { Which = 3; });
  Table.Register("b.doonasyncclick", [&](TSkStringList&) { Which = 2; });
  EXPECT_EQ(Table.Count(), 2);
  ASSERT_NE(Table.Find("B.DOONASYNCCLICK"), nullptr);
  Table.Find("B.DOONASYNCCLICK")->PerformCallBack(TSkStringList());
  EXPECT_EQ(Which, 2);
  EXPECT_THROW(TKXCallBackResponse(nullptr).DoFullSubmit(), EKXException);
}
