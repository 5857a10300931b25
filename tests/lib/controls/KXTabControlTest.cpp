// The tab control on a described form served through the dispatcher: an accessible strip over
// pages of which one shows, the active page posted back, a switch raised as a callback, and a
// handler's switch sent in place.
#include <gtest/gtest.h>

#include <string>

#include "controls/KXButton.h"
#include "controls/KXCompEdit.h"
#include "controls/KXLabel.h"
#include "controls/KXTabControl.h"
#include "core/KXResources.h"
#include "forms/KXAppForm.h"
#include "server/KXSessions.h"
#include "session/KXApplication.h"
#include "KXTestController.h"
#include "KXTestWebRequest.h"
#include "SkCodec.h"

namespace {

// Every request of the fixture sends this user-agent string.
const char* const kChrome = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

class TKXTabsForm : public TKXAppForm {
public:
  explicit TKXTabsForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO
  void TabsAsyncChange(TKXComponent*, TSkStringList&) {
    // The posted fields are applied before the change handler runs, so it reads both the newly
    // active page's caption and the edit's posted text.
    KXSeen->SetCaption("on " + KXTabs->ActivePage()->Caption() + " with [" + KXName->Text() + "]");
  }
  // The button's handler switches back to page 0, and the answer must then carry the new state to
  // the browser.
  void BackAsyncClick(TKXComponent*, TSkStringList&) { KXTabs->SetActivePageIndex(0); }
  TKXTabControl* KXTabs = nullptr;
  TKXEdit* KXName = nullptr;
  TKXLabel* KXSeen = nullptr;
};

// Publishes both asynchronous handlers named in the description and the three fields it fills.
const TKXClassInfo& TKXTabsForm::StaticClassInfo() {
  using T = TKXTabsForm;
  static const TKXClassInfo Info =
      KXClass<T, TKXAppForm>("TKXTabsForm")
          .Methods({KXMethod("TabsAsyncChange", &T::TabsAsyncChange), KXMethod("BackAsyncClick", &T::BackAsyncClick)})
          .Fields({KXField("KXTabs", &T::KXTabs), KXField("KXName", &T::KXName), KXField("KXSeen", &T::KXSeen)});
  return Info;
}

// Two pages: General holds the Back button, and "People & more" holds the edit. The label sits
// outside the tab control.
const char* const kDescription =
    "object TabsForm: TKXTabsForm\n  Width = 600\n  Height = 400\n"
    "  object KXTabs: TKXTabControl\n    Left = 10\n    Top = 10\n    Width = 400\n    Height = 200\n"
    "    Caption = 'Settings'\n    OnAsyncChange = TabsAsyncChange\n"
    "    object KXGeneral: TKXTabPage\n      Caption = 'General'\n"
    "      object KXBack: TKXButton\n        Left = 10\n        Top = 10\n        Caption = 'Back'\n"
    "        OnAsyncClick = BackAsyncClick\n      end\n    end\n"
    "    object KXPeople: TKXTabPage\n      Caption = 'People & more'\n"
    "      object KXName: TKXEdit\n        Left = 10\n        Top = 10\n      end\n    end\n"
    "  end\n"
    "  object KXSeen: TKXLabel\n    Left = 10\n    Top = 300\n    Caption = 'none'\n  end\nend\n";

// Registers the form class and its description during static initialization, before any test runs.
const bool GRegistered = [] {
  KXRegisterClass<TKXTabsForm>();
  KXRegisterResource("TKXTabsForm", kDescription);
  return true;
}();

class TabControlTest : public ::testing::Test {
protected:
  TKXTestControllerScope Scope;
  const TKXClassInfo* SavedMain = TKXAppForm::MainFormClass();
  TKXApplication* S = nullptr;
  std::string ID, Page;
  // Track starts at 1 because track 0 is used by the size probe in SetUp.
  unsigned Track = 1;

  void SetUp() override {
    (void)GRegistered;
    TKXAppForm::SetAsMainForm<TKXTabsForm>();
    Exchange("GET", "/", "", "");
    S = Scope.Sessions().Snapshot()[0].get();
    ID = S->AppID();
    // The size probe's answer is the first full page, which is kept for the markup checks.
    Page = Exchange("POST", "/EXEC/0/" + ID, "", "KX_width=800&KX_height=600&KX_SessionID_=" + ID + "&KX_TrackID_=0");
  }
  void TearDown() override { TKXAppForm::SetMainFormClass(SavedMain); }

  std::string Exchange(const std::string& AMethod, const std::string& APath, const std::string& AQuery,
                       const std::string& ABody) {
    TKXTestWebRequest Request(AMethod, APath, AQuery);
    Request.SetHeader("User-Agent", kChrome);
    // Only a non-empty body is sent as a form body.
    if (!ABody.empty()) Request.SetFormBody(ABody);
    TKXTestWebResponse Response(Request);
    TKXTestControllerScope::Current().Dispatch(Request, Response);
    return Response.SentBody();
  }
  std::string Post(const std::string& APath, const std::string& AQuery, const std::string& AAction, const std::string& AFields) {
    // The body carries the action, the form's name and class, the session id and the track, then
    // the extra fields, and the query again when one is given. Track advances after every post.
    const std::string Answer = Exchange("POST", APath + std::to_string(Track) + "/" + ID, AQuery,
                                        "KX_Action=" + AAction + "&KX_ActionParam=&KX_FormName=TabsForm&KX_FormClass=TKXTabsForm" +
                                            "&KX_SessionID_=" + ID + "&KX_TrackID_=" + std::to_string(Track) + AFields +
                                            (AQuery.empty() ? "" : "&" + AQuery));
    ++Track;
    return Answer;
  }
  TKXTabsForm& Form() { return *dynamic_cast<TKXTabsForm*>(static_cast<TKXComponent*>(S->ActiveForm())); }
  static bool Has(const std::string& AText, const std::string& APart) { return AText.find(APart) != std::string::npos; }
};

}  // namespace

TEST_F(TabControlTest, ThePageHoldsAnAccessibleStripOverItsPages) {
  ASSERT_EQ(Form().KXTabs->PageCount(), 2);
  EXPECT_EQ(Form().KXTabs->ActivePage()->Name(), "KXGeneral") << "the first page until one is chosen";
  // The second page starts at the strip's height, so it lies below the tabs.
  EXPECT_EQ(Form().KXTabs->Pages(1)->Top(), Form().KXTabs->TabHeight());
  // The strip is a tablist labelled by the control's caption. Only the active tab has
  // aria-selected true and tabindex 0, and the other tab has -1. The caption's '&' is escaped.
  EXPECT_TRUE(Has(Page, "<div role=\"tablist\" id=\"KXTABS_TABS\" class=\"kx-tablist\" style=\"height:36px\" "
                        "aria-label=\"Settings\"><button type=\"button\" role=\"tab\" id=\"KXTABS_TAB0\" "
                        "aria-controls=\"KXGENERAL\" aria-selected=\"true\" tabindex=\"0\">General</button>"))
      << Page;
  EXPECT_TRUE(Has(Page, "aria-controls=\"KXPEOPLE\" aria-selected=\"false\" tabindex=\"-1\">People &amp; more</button>"));
  // The hidden KXTABS_PAGE field holds the active index and is posted back with every request.
  EXPECT_TRUE(Has(Page, "name=\"KXTABS_PAGE\" id=\"KXTABS_PAGE\" value=\"0\""));
  EXPECT_TRUE(Has(Page, "role=\"tabpanel\" aria-labelledby=\"KXTABS_TAB1\""));
  EXPECT_TRUE(Has(Page, "display:none;")) << "the page not chosen is hidden";
  EXPECT_TRUE(Has(Page, "KXTabControl.Init('KXTABS',2,true);"));
  EXPECT_FALSE(Has(Page, "KXTABS_onchange")) << "a switch is no change event of the element";
}

TEST_F(TabControlTest, TheActivePageIsPostedBackAndASwitchCallsBack) {
  // A switch in the browser: the page's own post carries the index and the edit of that page.
  std::string Answer = Post("/callback/", "callback=KXTABS.DoOnAsyncChange", "KXTABS", "&KXTABS_PAGE=1&KXNAME=Ada");
  EXPECT_EQ(Form().KXTabs->ActivePageIndex(), 1);
  EXPECT_EQ(Form().KXSeen->Caption(), "on People & more with [Ada]");
  EXPECT_FALSE(Has(Answer, "KXTABS_TABS")) << "the browser shows the page already:\n" << Answer;

  // A handler switches back: the strip, the pages' display and the field go in place.
  Answer = Post("/callback/", "callback=KXBACK.DoOnAsyncClick", "KXBACK", "&KXTABS_PAGE=1");
  EXPECT_EQ(Form().KXTabs->ActivePageIndex(), 0);
  EXPECT_TRUE(Has(Answer, "<control id=\"KXTABS_TABS\" type=\"KXTABLIST\">")) << Answer;
  EXPECT_TRUE(Has(Answer, "id=\"KXTABS_TAB0\" aria-controls=\"KXGENERAL\" aria-selected=\"true\""));
  EXPECT_TRUE(Has(Answer, "<control id=\"KXPEOPLE\" type=\"KXTABPAGE\">"));
  EXPECT_TRUE(Has(Answer, "<attribute name=\"display\">none</attribute>"));
  EXPECT_TRUE(Has(Answer, "<text>0</text>"));

  // A full submit keeps the posted page; nonsense leaves it as it was.
  Post("/EXEC/", "", "KXBACK", "&KXTABS_PAGE=1");
  EXPECT_EQ(Form().KXTabs->ActivePageIndex(), 1);
  for (const char* Bad : {"7", "-1", "x", ""}) {
    Post("/EXEC/", "", "KXBACK", std::string("&KXTABS_PAGE=") + Bad);
    EXPECT_EQ(Form().KXTabs->ActivePageIndex(), 1) << Bad;
  }
  // A plain form's tab is a submit button named for the page it shows.
  Post("/EXEC/", "", "", "&KXTABS_DO_page%3A0=General");
  EXPECT_EQ(Form().KXTabs->ActivePageIndex(), 0);
  // A disabled tab control keeps its page whatever is posted.
  Form().KXTabs->SetEnabled(false);
  Post("/EXEC/", "", "KXBACK", "&KXTABS_PAGE=1");
  Post("/EXEC/", "", "", "&KXTABS_DO_page%3A1=People");
  EXPECT_EQ(Form().KXTabs->ActivePageIndex(), 0);
}
