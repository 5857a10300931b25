// Label markup and style.
#include "controls/KXLabel.h"

#include "controls/KXButton.h"
#include "controls/KXCheckBox.h"
#include "KXControlTestSupport.h"

namespace {

class LabelTest : public ControlTest {};

// Each case builds a fresh label and deletes it afterwards. Left alignment is the default; an
// empty caption renders an inner empty span.
TEST_F(LabelTest, MarkupForItsMainPropertyCombinations) {
  const struct {
    const char* Name;
    std::function<void(TKXLabel&)> Setup;
    std::string Expected;
  } Cases[] = {
      {"the demo's label", [](TKXLabel& L) { L.SetCaption("login :"); },
       "<span style=\"text-align:left;\">login :</span>"},
      {"empty caption", [](TKXLabel&) {}, "<span style=\"text-align:left;\"><span></span></span>"},
      {"spaces converted",
       [](TKXLabel& L) {
         // ConvertSpaces turns each space into &nbsp;, so two spaces become two entities.
         L.SetCaption("a  b");
         L.SetConvertSpaces(true);
       },
       "<span style=\"text-align:left;\">a&nbsp;&nbsp;b</span>"},
      {"encoded with line breaks", [](TKXLabel& L) { L.SetCaption("<i>\r\n&"); },
       "<span style=\"text-align:left;\">&lt;i&gt;<br>&amp;</span>"},
      {"raw text goes out unchanged",
       [](TKXLabel& L) {
         // RawText writes the caption untouched, so even ConvertSpaces leaves its two spaces
         // alone.
         L.SetCaption("<b>x</b>  y");
         L.SetRawText(true);
         L.SetConvertSpaces(true);
       },
       "<span style=\"text-align:left;\"><b>x</b>  y</span>"},
      {"no wrap", 
       [](TKXLabel& L) {
         L.SetCaption("x");
         L.SetNoWrap(true);
       },
       "<span style=\"text-align:left;\"><nobr>x</nobr></span>"},
      {"right and centred", [](TKXLabel& L) { L.SetAlignment(taRightJustify); L.SetCaption("x"); },
       "<span style=\"text-align:right;\">x</span>"},
      {"background colour",
       [](TKXLabel& L) {
         L.SetCaption("x");
         L.SetAlignment(taCenter);
         // The background colour is added to the same inline style after the alignment.
         L.SetBGColor(clWebAZURE);
       },
       "<span style=\"text-align:center;background-color:#F0FFFF;\">x</span>"},
      {"a CSS class drops the alignment", [](TKXLabel& L) { L.SetCaption("x"); L.SetCss("mine"); }, "<span>x</span>"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    auto* L = Make<TKXLabel>("KXLabel1");
    Case.Setup(*L);
    EXPECT_EQ(Markup(*L), Case.Expected);
    delete L;
  }
}

TEST_F(LabelTest, ForControlRendersALabelElementAndIsClearedWhenItGoes) {
  auto* L = Make<TKXLabel>("KXLabel1");
  auto* B = Make<TKXButton>("KXButton3");
  L->SetCaption("x");
  // Linking the label to a control turns the span into a label element whose for attribute is the
  // control's upper-cased name.
  L->SetForControl(B);
  EXPECT_EQ(Markup(*L), "<label for=\"KXBUTTON3\" style=\"text-align:left;\">x</label>");
  // Deleting the linked control clears the link, and the label goes back to being a span.
  delete B;
  EXPECT_EQ(L->ForControl(), nullptr);
  EXPECT_EQ(Markup(*L), "<span style=\"text-align:left;\">x</span>");
  // A control that wraps its field is named through the field.
  auto* C = Make<TKXCheckBox>("Paid");
  // The binding is also published under the property name FocusControl.
  const TKXPropInfo* Focus = L->ClassInfo().FindProperty("FocusControl");
  ASSERT_NE(Focus, nullptr) << "the desktop name of the binding";
  L->SetForControl(C);
  // A check box is named through its inner field's id, PAID_CHECKBOX.
  EXPECT_EQ(Markup(*L), "<label for=\"PAID_CHECKBOX\" style=\"text-align:left;\">x</label>");
  L->SetForControl(nullptr);
  // A live label gets role="status".
  L->SetLive(true);
  EXPECT_EQ(Markup(*L), "<span style=\"text-align:left;\" role=\"status\">x</span>") << "its changes are read out";
}

TEST_F(LabelTest, SizeWrittenOnlyWhenRenderSizeAndNotAutoSized) {
  auto* L = Make<TKXLabel>("KXLabel1");
  L->SetBounds(16, 133, 39, 16);
  // A new label is auto-sized, doesn't render its size and has no tab order, so its style carries
  // only the z-index and the font.
  EXPECT_TRUE(L->AutoSize());
  EXPECT_FALSE(L->RenderSize());
  EXPECT_FALSE(L->HasTabOrder());
  const std::string NoSize = "z-index:100;" + kIEFont;
  EXPECT_EQ(L->RenderStyle(nullptr), NoSize);
  L->SetRenderSize(true);   // as the demo stores it: still auto-sized
  EXPECT_EQ(L->RenderStyle(nullptr), NoSize);
  // Turning AutoSize off also turns RenderSize on, and the width and height (39 by 16) are then
  // written.
  L->SetAutoSize(false);
  EXPECT_TRUE(L->RenderSize());
  EXPECT_EQ(L->RenderStyle(nullptr), "z-index:100;width:39px;height:16px;" + kIEFont);
  // When the label is neither auto-sized nor asked to render its size, its size is left out, and
  // RenderStyle doesn't change either stored flag.
  L->SetRenderSize(false);   // not auto-sized but not asked either: treated as auto-sized
  EXPECT_EQ(L->RenderStyle(nullptr), NoSize);
  EXPECT_FALSE(L->RenderSize()) << "rendering must not change the stored values";
}

}  // namespace
