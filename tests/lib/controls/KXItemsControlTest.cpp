// The controls that choose among items: combo box, list box and radio group. Their markup, the
// values they post back, and their update elements.
#include "controls/KXComboBox.h"
#include "controls/KXListBox.h"
#include "controls/KXRadioGroup.h"
#include "KXControlTestSupport.h"
#include "render/KXXMLTag.h"
#include "SkStrUtils.h"

namespace {

class ItemsControlTest : public ControlTest {
protected:
  // Adds three items; the second has no value of its own, so Values lists "F", "", "O".
  template <class T>
  T* MakeWithItems(const std::string& AName) {
    T* C = Make<T>(AName);
    C->AddItem("Food & drink", "F");
    C->AddItem("Travel");
    C->AddItem("<Other>", "O");
    return C;
  }
  // Same as in the other control tests: renders the update element with the "\r\n  " indentation
  // stripped, or gives an empty string when there is none.
  std::string Update(TKXCustomControl& AControl) {
    TKXPageContext40 Page(Session.get(), PageRequest());
    TKXComponent40Context Context(&AControl, nullptr, &Page);
    std::unique_ptr<TKXXMLTag> Tag(AControl.RenderAsyncComponent(Context));
    return Tag ? ReplaceAll(Tag->Render(), "\r\n  ", "") : std::string();
  }
};

TEST_F(ItemsControlTest, ItemsValuesAndTheChosenOne) {
  auto* C = MakeWithItems<TKXComboBox>("Kind");
  EXPECT_EQ(C->Values().Lines(), (std::vector<std::string>{"F", "", "O"}));
  EXPECT_EQ(C->ItemIndex(), -1);
  EXPECT_EQ(C->Text(), "");
  // "Travel" has no value, so its caption stands in and SetValue finds index 1. SetText matches by
  // caption, which gives value "O".
  C->SetValue("Travel");   // a missing value is the caption
  EXPECT_EQ(C->ItemIndex(), 1);
  C->SetText("<Other>");
  EXPECT_EQ(C->Value(), "O");
  C->SetItemIndex(7);
  EXPECT_EQ(C->ItemIndex(), -1) << "out of range chooses none";
  C->SetItemIndex(0);
  C->SetDoRefreshControl(false);
  // The post carries the item index. Posting the index already chosen leaves DoRefreshControl
  // false.
  C->RestoreValue("0");
  EXPECT_FALSE(C->DoRefreshControl());
  // Out-of-range, negative, non-numeric, partly numeric and empty posts all choose no item.
  for (const char* Bad : {"3", "-1", "x", "1x", ""}) {
    SCOPED_TRACE(Bad);
    C->SetItemIndex(0);
    C->RestoreValue(Bad);
    EXPECT_EQ(C->ItemIndex(), -1);
  }
  C->RestoreValue("2");
  EXPECT_EQ(C->Value(), "O");
  // Emptying the items leaves nothing chosen, and the control then asks to be refreshed.
  C->ClearItems();
  EXPECT_EQ(C->ItemIndex(), -1);
  EXPECT_TRUE(C->DoRefreshControl());
}

TEST_F(ItemsControlTest, ComboBoxMarkupPostsIndexesAndOffersAnEmptyEntryWhileNoneIsChosen) {
  auto* C = MakeWithItems<TKXComboBox>("Kind");
  // Option values are item indexes. While nothing is chosen, an empty option with value -1 comes
  // first and is selected.
  EXPECT_EQ(Markup(*C), "<select name=\"KIND\"><option value=\"-1\" selected></option><option value=\"0\">Food &amp; "
                        "drink</option><option value=\"1\">Travel</option><option value=\"2\">&lt;Other&gt;</option>"
                        "</select>");
  C->SetItemIndex(1);
  C->SetEnabled(false);
  C->SetAccessibleCaption("Kind");
  // Once an item is chosen, the empty -1 option is no longer offered.
  EXPECT_EQ(Markup(*C), "<select name=\"KIND\" DISABLED aria-label=\"Kind\"><option value=\"0\">Food &amp; drink</option>"
                        "<option value=\"1\" selected>Travel</option><option value=\"2\">&lt;Other&gt;</option></select>");
  C->OnChange = [](TKXComponent*) {};
  // An OnChange handler makes the control submit through SubmitClickConfirm.
  EXPECT_NE(Scripts(*C).find("return SubmitClickConfirm('KIND','', true, '');"), std::string::npos);
  EXPECT_NE(Update(*C).find("<control id=\"KIND\" type=\"KXCOMBOBOX\"><items><item value=\"0\" selected=\"false\">Food "
                            "&amp; drink</item><item value=\"1\" selected=\"true\">Travel</item>"),
            std::string::npos)
      << Update(*C);
  C->SetItemIndex(-1);
  // With nothing chosen, the update's item list again starts with a selected -1 item.
  EXPECT_NE(Update(*C).find("<items><item value=\"-1\" selected=\"true\"></item><item value=\"0\""), std::string::npos)
      << Update(*C);
}

TEST_F(ItemsControlTest, ListBoxChoosesOneOrMany) {
  auto* L = MakeWithItems<TKXListBox>("Tags");
  L->SetItemIndex(2);
  // A list box is a select with size 5 and no empty entry.
  EXPECT_EQ(Markup(*L), "<select name=\"TAGS\" size=\"5\"><option value=\"0\">Food &amp; drink</option><option "
                        "value=\"1\">Travel</option><option value=\"2\" selected>&lt;Other&gt;</option></select>");
  L->SetMultiSelect(true);
  // Turning on multi-select keeps the item already chosen, and ItemIndex then reports the first
  // chosen item (0 after ticking it).
  EXPECT_TRUE(L->Selected(2)) << "the chosen item stays chosen";
  L->SetSelected(0, true);
  EXPECT_EQ(L->ItemIndex(), 0);
  EXPECT_EQ(L->SelectedCount(), 2);
  EXPECT_NE(Markup(*L).find("size=\"5\" MULTIPLE><option value=\"0\" selected>"), std::string::npos) << Markup(*L);
  const struct {
    const char* Posted;
    std::vector<bool> Chosen;
  } Cases[] = {
      {"1,1,2,", {false, true, true}},   // the page's form: the first again, then each with a comma
      {"0,2", {true, false, true}},      // a plain form's fields joined
      {"-1", {false, false, false}},
      {"2,2,9,x,", {false, false, true}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Posted);
    L->RestoreValue(Case.Posted);
    for (int I = 0; I < 3; ++I) EXPECT_EQ(L->Selected(I), Case.Chosen[static_cast<size_t>(I)]) << I;
  }
  EXPECT_EQ(L->ItemIndex(), 2);
  // In multi-select mode, setting ItemIndex clears every other choice.
  L->SetItemIndex(1);
  EXPECT_EQ(L->SelectedCount(), 1) << "ItemIndex chooses one alone";
  EXPECT_NE(Update(*L).find("<select_type>select-multiple</select_type><items><item value=\"0\" selected=\"false\">"),
            std::string::npos)
      << Update(*L);
}

TEST_F(ItemsControlTest, RadioGroupIsACaptionedGroupOfButtonsInColumns) {
  auto* R = MakeWithItems<TKXRadioGroup>("Pay");
  R->SetCaption("Paid by");
  R->SetColumns(2);
  R->SetItemIndex(1);
  // Columns become a CSS grid with one equal track per column. All buttons share one input name,
  // and each button's value is its item index.
  EXPECT_EQ(Markup(*R), "<fieldset><legend id=\"PAY_CAPTION\">Paid by</legend><div id=\"PAY_ITEMS\" style=\"display:grid;"
                        "grid-template-columns:repeat(2,minmax(0,1fr));\"><label><input type=\"radio\" name=\"PAY_INPUT\" "
                        "id=\"PAY_INPUT_0\" value=\"0\" tabindex=\"0\">Food &amp; drink</label><label><input "
                        "type=\"radio\" name=\"PAY_INPUT\" id=\"PAY_INPUT_1\" value=\"1\" tabindex=\"0\" checked>Travel"
                        "</label><label><input type=\"radio\" name=\"PAY_INPUT\" id=\"PAY_INPUT_2\" value=\"2\" "
                        "tabindex=\"0\">&lt;Other&gt;</label></div></fieldset>");
  TSkStringList Names;
  R->ListInputNames(Names);
  // The group posts under the single name PAY_INPUT, and claims it as its own.
  EXPECT_EQ(Names.Lines(), std::vector<std::string>{"PAY_INPUT"});
  EXPECT_TRUE(R->OwnsInputName("PAY_INPUT"));
  // The posted index picks the item, so Text is the caption of item 2.
  R->RestoreValue("2");
  EXPECT_EQ(R->Text(), "<Other>");
  // Zero columns is raised to one.
  R->SetColumns(0);
  EXPECT_EQ(R->Columns(), 1);
  EXPECT_NE(Update(*R).find("<control id=\"PAY\" type=\"KXRADIOGROUP\"><caption>Paid by</caption><items>"),
            std::string::npos);
}

}  // namespace
