/*
 * Table tests for the text escapers: TextToHTML with optional line-break and blank conversion,
 * TextToJSStringLiteral, and TextToHTMLStringLiteral, which numbers every character outside a
 * small kept set. A hostile string is then run through the JavaScript, scripted-HTML and
 * markup-in-JavaScript encoders. Each case names itself through SCOPED_TRACE, so a failure shows
 * which input broke.
 */
#include <gtest/gtest.h>

#include "render/KXRenderContext.h"
#include "core/KXTextEncoding.h"

TEST(TextToHTML, EscapesAndOptions) {
  const struct {
    const char* Name;
    std::string Text;
    bool EOLs, Spaces;
    std::string Expected;
  } Cases[] = {
      {"specials", "a<b & 'c'", false, false, "a&lt;b &amp; &#39;c&#39;"},
      {"specials with spaces", "a<b & 'c'", false, true, "a&lt;b&nbsp;&amp;&nbsp;&#39;c&#39;"},
      {"quote and greater-than", "\"x\">", false, false, "&quot;x&quot;&gt;"},
      {"line feed converted", "x\ny", true, false, "x<br>y"},
      {"CR LF converted", "x\r\ny\r", true, false, "x<br>y"},
      {"line ends kept", "x\r\ny", false, false, "x\r\ny"},
      {"non-ASCII kept", "čaj ż€😀", true, true, "čaj&nbsp;ż€😀"},
      // U+010D and U+0A0D share a byte value with CR and LF in other encodings, never in UTF-8.
      {"no false line breaks", "č\u0A0D\u010A", true, false, "č\u0A0D\u010A"},
      {"empty", "", true, true, ""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // With EOLs, CR LF and a lone LF become &lt;br&gt;, while the trailing CR leaves no trace;
    // with Spaces, every blank becomes &nbsp;.
    EXPECT_EQ(TextToHTML(Case.Text, Case.EOLs, Case.Spaces), Case.Expected);
  }
}

TEST(TextToJSStringLiteral, EscapesForBothQuoteKinds) {
  const struct {
    const char* Name;
    std::string Text;
    std::string Expected;
  } Cases[] = {
      {"quotes and tags", "It's \"</b>\"", "It\\'s \\\"\\</b\\>\\\""},
      {"backslash", "a\\b", "a\\\\b"},
      {"line ends", "a\r\nb\nc\r", "a\\nb\\nc"},
      {"non-ASCII kept", "zażółć €", "zażółć €"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Both quote kinds and the angle brackets get a back-slash, and CR LF and LF are written as
    // \n, while the trailing lone CR vanishes.
    EXPECT_EQ(TextToJSStringLiteral(Case.Text), Case.Expected);
  }
}

TEST(TextToHTMLStringLiteral, KeepsSafeCharactersAndNumbersTheRest) {
  const struct {
    const char* Name;
    std::string Text;
    std::string Expected;
  } Cases[] = {
      {"blank", "a b", "a&#32;b"},
      {"kept characters", "Az09,-._", "Az09,-._"},
      {"markup and quotes", "<\"'&>", "&#60;&#34;&#39;&#38;&#62;"},
      {"line end", "\r\n", "&#13;&#10;"},
      {"characters, not bytes", "żé€", "&#380;&#233;&#8364;"},
      {"beyond the basic plane", "😀", "&#128512;"},
      {"invalid bytes", std::string("a\xFF") + "\xC4", "a&#65533;&#65533;"},
      {"overlong form", "\xC0\xAF", "&#65533;&#65533;"},
      {"empty", "", ""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each code point becomes &#N; with its decimal value, so € at U+20AC gives 8364; in these
    // cases each bad or overlong byte gives one 65533.
    EXPECT_EQ(TextToHTMLStringLiteral(Case.Text), Case.Expected);
  }
}


// A hostile text in each context: nothing in the result can end the string, the element or the
// script it stands in, and a reader gets the text back as it was.
TEST(HostileText, EachContextEncodesWhatWouldEndIt) {
  const std::string Hostile = "It's \"x\" </script><b>&amp;\\ \xE2\x80\xA8\r\nend";
  EXPECT_EQ(TextToJSStringLiteral(Hostile),
            "It\\'s \\\"x\\\" \\<\\/script\\>\\<b\\>&amp;\\\\ \\u2028\\nend");
  // The escape works in upper case too, and &lt;! is broken up as well.
  EXPECT_EQ(TextToJSStringLiteral("</SCRIPT x <!-- </b>"), "\\<\\/SCRIPT x \\<\\!-- \\</b\\>");
  // Scripted HTML encodes everything as entities, so &amp;amp; is encoded again, the back-slash
  // becomes &#92;, U+2028 becomes a numeric reference, and CR LF becomes &lt;br&gt;.
  EXPECT_EQ(TextToScriptedHTML(Hostile),
            "It&#39;s &quot;x&quot; &lt;/script&gt;&lt;b&gt;&amp;amp;&#92; &#8232;<br>end");
  // With false, the line end is kept as numeric references instead of becoming &lt;br&gt;.
  EXPECT_EQ(TextToScriptedHTML("a\r\nb\xE2\x80\xA9", false), "a&#13;&#10;b&#8233;");
  // Markup keeps its tags and double quotes; only the single quote, the back-slash, the slash of
  // &lt;/SCRIPT and the line ends are escaped, with CR and LF written separately as \r\n.
  EXPECT_EQ(MarkupToJSStringLiteral("<p class=\"a\">It's \\</p></SCRIPT><script>\xE2\x80\xA8\r\n"),
            "<p class=\"a\">It\\'s \\\\</p><\\/SCRIPT><script>\\u2028\\r\\n");
}
