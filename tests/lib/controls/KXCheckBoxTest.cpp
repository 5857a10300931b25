// The check box: its markup, the posted value, the submit it raises and its update element.
#include "controls/KXCheckBox.h"

#include "KXControlTestSupport.h"
#include "render/KXXMLTag.h"
#include "SkStrUtils.h"

namespace {

// Adds nothing to ControlTest; Make, Markup, Scripts, Session and PageRequest all come from that
// base fixture.
class CheckBoxTest : public ControlTest {};

TEST_F(CheckBoxTest, MarkupWrapsTheBoxAndItsCaption) {
  auto* C = Make<TKXCheckBox>("Paid");
  C->SetCaption("Paid <now>");
  // The ids come from the upper-cased name with a suffix: "Paid" gives "PAID_CHECKBOX" for the
  // input and "PAID_CHKBCAPTION" for the label, and the caption's angle brackets are HTML-encoded
  // inside the label.
  EXPECT_EQ(Markup(*C), "<span><input type=\"checkbox\" id=\"PAID_CHECKBOX\" name=\"PAID_CHECKBOX\" tabindex=\"0\">"
                        "<label for=\"PAID_CHECKBOX\" id=\"PAID_CHKBCAPTION\">Paid &lt;now&gt;</label></span>");
  C->SetChecked(true);
  C->SetEnabled(false);
  C->SetCaption("");
  C->SetAccessibleCaption("Paid \"x\"");
  // Checked and disabled appear as bare attributes before tabindex, and the accessible caption
  // goes to aria-label with its quotes encoded; an empty caption still leaves an empty label
  // behind.
  EXPECT_EQ(Markup(*C), "<span><input type=\"checkbox\" id=\"PAID_CHECKBOX\" name=\"PAID_CHECKBOX\" checked disabled "
                        "tabindex=\"0\" aria-label=\"Paid &quot;x&quot;\"><label for=\"PAID_CHECKBOX\" "
                        "id=\"PAID_CHKBCAPTION\"></label></span>");
  EXPECT_EQ(C->LabelTarget(), "PAID_CHECKBOX");
  TKXCheckBoxParts Cell;
  Cell.Id = "ROW7";
  Cell.AccessibleCaption = "Done";
  // With only Id and AccessibleCaption set in the parts, KXCheckBoxMarkup gives a bare input: no
  // name, no tabindex, no span and no label.
  EXPECT_EQ(KXCheckBoxMarkup(Cell), "<input type=\"checkbox\" id=\"ROW7\" aria-label=\"Done\">") << "no name, no label";
}

TEST_F(CheckBoxTest, PostedValueAndTheSubmitItRaises) {
  auto* C = Make<TKXCheckBox>("Paid");
  TSkStringList Names;
  C->ListInputNames(Names);
  // The box posts exactly one input, its name plus "_CHECKBOX"; the component's bare name is not
  // one of its inputs.
  EXPECT_EQ(Names.Lines(), std::vector<std::string>{"PAID_CHECKBOX"});
  EXPECT_TRUE(C->OwnsInputName("PAID_CHECKBOX"));
  EXPECT_FALSE(C->OwnsInputName("PAID"));
  std::vector<std::string> Seen;
  C->OnChange = [&](TKXComponent*) { Seen.push_back("change " + std::string(C->Checked() ? "on" : "off")); };
  C->OnClick = [&](TKXComponent*) { Seen.push_back("click"); };
  const struct {
    const char* Posted;
    bool Checked;
  } Cases[] = {{"on", true}, {"off", false}, {"off,on", true}, {"true", true}, {"", false}, {"yes", false}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Posted);
    // The refresh flag is raised before each post so the check sees whether RestoreValue lowered
    // it: it stays raised only when the post left the state as it was.
    C->SetDoRefreshControl(true);
    const bool Was = C->Checked();
    C->RestoreValue(Case.Posted);
    EXPECT_EQ(C->Checked(), Case.Checked);
    EXPECT_EQ(C->DoRefreshControl(), Was == Case.Checked) << "a posted change is on the page already";
  }
  C->RestoreValue("on");
  // The loop ends clear, so this submit follows a change to on and raises OnChange and then
  // OnClick; the next submit has no change and raises OnClick alone, and RestoreValue itself
  // raised neither.
  C->DoSubmit("");
  C->RestoreValue("on");
  C->DoSubmit("");
  EXPECT_EQ(Seen, (std::vector<std::string>{"change on", "click", "click"}));
  // Ticking submits when a server event wants it; clicks and changes arrive as the box's change
  // (a click on the caption would arrive twice).
  EXPECT_NE(Scripts(*C).find("function PAID_onchange0() {\r\nreturn SubmitClickConfirm('PAID','', true, '');"),
            std::string::npos)
      << Scripts(*C);
  C->OnAsyncClick = [](TKXComponent*, TSkStringList&) {};
  // Once OnAsyncClick is assigned, the same onchange function sends an async event instead of
  // submitting the form.
  EXPECT_NE(Scripts(*C).find("function PAID_onchange0() {\r\nprocessAjaxEvent(event, PAIDKXCL,\"PAID.DoOnAsyncClick\""),
            std::string::npos)
      << Scripts(*C);
}

TEST_F(CheckBoxTest, UpdateElementCarriesCaptionMarkupAndState) {
  auto* C = Make<TKXCheckBox>("Paid");
  C->SetCaption("a<b");
  C->SetChecked(true);
  TKXPageContext40 Page(Session.get(), PageRequest());
  TKXComponent40Context Context(C, nullptr, &Page);
  std::unique_ptr<TKXXMLTag> Tag(C->RenderAsyncComponent(Context));
  const std::string XML = ReplaceAll(Tag->Render(), "\r\n  ", "");
  // Markup for the caption's label, encoded again for the answer's text.
  EXPECT_EQ(XML.rfind("<control id=\"PAID\" type=\"KXCHECKBOX\"><caption>a&amp;lt;b</caption><checked>true</checked>"
                      "<enabled>true</enabled>", 0),
            0u)
      << XML;
}

}  // namespace
