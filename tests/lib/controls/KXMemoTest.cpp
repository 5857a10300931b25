// The memo: lines in and out of the page, and its update element.
#include "controls/KXMemo.h"

#include "KXControlTestSupport.h"
#include "render/KXXMLTag.h"
#include "SkStrUtils.h"

namespace {

class MemoTest : public ControlTest {};

TEST_F(MemoTest, MarkupKeepsTheLinesAndTheirFirstEmptyOne) {
  auto* M = Make<TKXMemo>("Notes");
  // SetText splits on either \n or \r\n and keeps the leading empty line as a line of its own.
  M->SetText("\nfirst <b>\r\nsecond");
  EXPECT_EQ(M->Lines().Lines(), (std::vector<std::string>{"", "first <b>", "second"}));
  // Each line is written after a newline that directly follows <textarea>. Browsers drop one
  // newline there, so the leading empty line survives the round trip. The text is HTML-encoded.
  EXPECT_EQ(Markup(*M), "<textarea name=\"NOTES\">\n\nfirst &lt;b&gt;\nsecond</textarea>");
  M->SetMaxLength(200);
  M->SetReadOnly(true);
  M->SetWordWrap(false);
  M->SetAccessibleCaption("Notes");
  EXPECT_EQ(Markup(*M), "<textarea name=\"NOTES\" maxlength=\"200\" READONLY wrap=\"off\" aria-label=\"Notes\">\n\n"
                        "first &lt;b&gt;\nsecond</textarea>");
  // In the style, resizing is off, and white-space:pre follows from WordWrap being off.
  EXPECT_NE(M->RenderStyle(nullptr).find("resize:none;box-sizing:border-box;white-space:pre;"), std::string::npos);
}

TEST_F(MemoTest, PostedTextOfEitherLineEndAndTheUpdate) {
  auto* M = Make<TKXMemo>("Notes");
  const struct {
    const char* Posted;
    std::vector<std::string> Lines;
  } Cases[] = {{"a\r\nb", {"a", "b"}}, {"a\nb\n", {"a", "b", ""}}, {"", {}}, {"\n", {"", ""}}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Posted);
    // Setting the refresh flag before each post keeps one case from affecting the next.
    M->SetDoRefreshControl(true);
    M->RestoreValue(Case.Posted);
    EXPECT_EQ(M->Lines().Lines(), Case.Lines);
    EXPECT_EQ(M->Text(), ReplaceAll(ReplaceAll(Case.Posted, "\r\n", "\n"), "\n", "\r\n"));
  }
  M->SetText("x\n<y>");
  TKXPageContext40 Page(Session.get(), PageRequest());
  TKXComponent40Context Context(M, nullptr, &Page);
  std::unique_ptr<TKXXMLTag> Tag(M->RenderAsyncComponent(Context));
  // The value keeps its line end: a text property would turn it into markup.
  EXPECT_EQ(ReplaceAll(Tag->Render(), "\r\n  ", "").rfind("<control id=\"NOTES\" type=\"KXMEMO\"><value>x\n&lt;y&gt;</value>"
                                                       "<readonly>false</readonly><maxlength>0</maxlength>",
                                                       0),
            0u)
      << Tag->Render();
}

}  // namespace
