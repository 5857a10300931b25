// What the controls write for clients without script (HTML 3.2, WAP): plain fields that post
// themselves, XHTML-closed, and submit buttons that name the action.
#include <functional>

#include "controls/KXButton.h"
#include "controls/KXCheckBox.h"
#include "controls/KXComboBox.h"
#include "controls/KXImage.h"
#include "controls/KXLink.h"
#include "controls/KXListBox.h"
#include "controls/KXMemo.h"
#include "controls/KXRadioGroup.h"
#include "KXControlTestSupport.h"

namespace {

// The cases' lambdas are not members of the fixture, so the protected Make is made public for them
// to call.
class PlainMarkupTest : public ControlTest {
public:
  using ControlTest::Make;   // for the cases' makers

protected:
  // Renders the control's plain HTML tag for the given client type in a fresh page context, or
  // gives an empty string when there is no tag.
  std::string Plain(TKXCustomControl& AControl, TKXClientType AClient) {
    TKXRenderRequest Request = PageRequest();
    Request.Client = AClient;
    TKXPageContext40 Page(Session.get(), Request);
    TKXComponent40Context Context(&AControl, nullptr, &Page);
    std::unique_ptr<TKXHTMLTag> Tag(AControl.RenderHTMLTag(Context));
    return Tag ? Tag->Render() : std::string();
  }
};

TEST_F(PlainMarkupTest, EachControlPostsWithoutScript) {
  const auto Noop = [](TKXComponent*) {};
  const struct {
    const char* Name;
    std::function<TKXCustomControl*(PlainMarkupTest&)> Make;
    std::string Expected;
  } Cases[] = {
      {"a button is a submit naming itself",
       [](PlainMarkupTest& T) {
         auto* B = T.Make<TKXButton>("Ok");
         B->SetCaption("Save \"it\"");
         return B;
       },
       "<span><input type=\"submit\" name=\"OK_DO_\" value=\"Save &quot;it&quot;\" /></span>"},
      {"an unticked box posts its hidden off; a click event gets a button",
       [Noop](PlainMarkupTest& T) {
         auto* C = T.Make<TKXCheckBox>("Paid");
         C->SetCaption("Paid");
         C->OnClick = Noop;
         return C;
       },
       "<span><input type=\"hidden\" name=\"PAID_CHECKBOX\" value=\"off\" /><input type=\"checkbox\" "
       "name=\"PAID_CHECKBOX\" value=\"on\" /> Paid <input type=\"submit\" name=\"PAID_DO_\" value=\"OK\" /></span>"},
      {"radio buttons of a group",
       [](PlainMarkupTest& T) {
         auto* R = T.Make<TKXRadioGroup>("Pay");
         R->SetCaption("Pay");
         R->AddItem("Card");
         R->AddItem("Cash");
         R->SetItemIndex(1);
         return R;
       },
       "<span>Pay<br /><input type=\"radio\" name=\"PAY_INPUT\" value=\"0\" /> Card<br /><input type=\"radio\" "
       "name=\"PAY_INPUT\" value=\"1\" checked=\"checked\" /> Cash<br /></span>"},
      {"a combo box with an empty entry, and a change event's button",
       [Noop](PlainMarkupTest& T) {
         auto* C = T.Make<TKXComboBox>("Kind");
         C->AddItem("A");
         C->OnChange = Noop;
         return C;
       },
       "<span><select name=\"KIND\"><option value=\"-1\" selected=\"selected\"></option><option value=\"0\">A</option>"
       "</select> <input type=\"submit\" name=\"KIND_DO_\" value=\"OK\" /></span>"},
      {"a list box of many",
       [](PlainMarkupTest& T) {
         auto* L = T.Make<TKXListBox>("Tags");
         L->AddItem("A");
         L->AddItem("B");
         L->SetMultiSelect(true);
         L->SetSelected(1, true);
         return L;
       },
       "<span><select name=\"TAGS\" size=\"5\" multiple=\"multiple\"><option value=\"0\">A</option><option value=\"1\" "
       "selected=\"selected\">B</option></select></span>"},
      {"a memo with rows and columns",
       [](PlainMarkupTest& T) {
         auto* M = T.Make<TKXMemo>("Notes");
         M->SetText("a\n<b>");
         M->SetReadOnly(true);
         return M;
       },
       "<span><textarea name=\"NOTES\" rows=\"5\" cols=\"23\" readonly=\"readonly\">\na\n&lt;b&gt;</textarea></span>"},
      {"an image",
       [](PlainMarkupTest& T) {
         auto* I = T.Make<TKXImage>("Logo");
         I->Picture().SetURL("/gfx/a.gif");
         I->SetAltText("Logo");
         return I;
       },
       "<span><img src=\"/gfx/a.gif\" alt=\"Logo\" width=\"105\" height=\"105\" /></span>"},
      {"a link that raises OnClick is a button",
       [Noop](PlainMarkupTest& T) {
         auto* L = T.Make<TKXLink>("More");
         L->SetCaption("More");
         L->OnClick = Noop;
         return L;
       },
       "<span><input type=\"submit\" name=\"MORE_DO_\" value=\"More\" /></span>"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TKXCustomControl* C = Case.Make(*this);
    // The same markup is expected for HTML 3.2 and WAP clients.
    EXPECT_EQ(Plain(*C, ctHTML32), Case.Expected);
    EXPECT_EQ(Plain(*C, ctWAP), Case.Expected);
    delete C;
  }
}

TEST_F(PlainMarkupTest, APlainCheckBoxPostIsReadWhetherTickedOrNot) {
  auto* C = Make<TKXCheckBox>("Paid");
  C->SetChecked(true);
  // A post of "off" alone means only the hidden field came, so the box reads as unticked.
  C->RestoreValue("off");   // unticked: only the hidden field came
  EXPECT_FALSE(C->Checked());
  // "off,on" means both fields came, so the box reads as ticked.
  C->RestoreValue("off,on");
  EXPECT_TRUE(C->Checked());
}

}  // namespace
