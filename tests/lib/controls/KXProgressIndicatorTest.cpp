// The progress layer: its markup, the script lists each mode fills, and the settings it refuses.
#include "controls/KXProgressIndicator.h"
#include "core/KXException.h"
#include "KXControlTestSupport.h"

namespace {

// The fixture's helper adds a new indicator owned by the fixture's blank form on each call. No
// test deletes what it returns.
class ProgressIndicatorTest : public ControlTest {
protected:
  TKXProgressIndicator& Make() { return *new TKXProgressIndicator(&BlankForm()); }
};

}  // namespace

// The defaults, rendered for brIE, give a hidden layer with a hidden box inside it. The pre script
// makes both elements visible and the post script hides both again, while the asynchronous pre
// list stays empty.
TEST_F(ProgressIndicatorTest, DefaultsRenderAHiddenLayerWithItsBoxAndFillTheSubmitScripts) {
  TKXProgressIndicator& P = Make();
  const std::string Markup = P.Render(brIE);
  // rfind with a start position of 0 can only match at index 0, so this checks that the markup
  // begins with the whole opening of the layer and its box. On failure the full markup is printed.
  EXPECT_EQ(Markup.rfind("<div id=\"ProgressIndicator\" class=\"ProgressIndicator\" style=\"position:absolute;"
                         "visibility:hidden;left:0px;top:0px;height:100%;width:100%;z-index:50000;"
                         "background-color:#808080;filter:alpha(opacity=60);opacity:.6;\">"
                         "<div id=\"ProgressIndicatorBox\" class=\"ProgressIndicatorBox\" style=\"text-align:center;"
                         "position:relative; visibility:hidden;margin:auto;top:25%; width:20%;height:14%;"
                         "z-index:50500;background-color:#FFFFFF;border: 3px solid #000000\">&nbsp;<br>",
                         0),
            0u)
      << Markup;
  EXPECT_NE(Markup.find("<img src=\"/gfx/loading.gif\">"), std::string::npos);
  EXPECT_NE(Markup.find("<td valign=\"middle\">&nbsp; Please wait...</td>"), std::string::npos) << Markup;
  EXPECT_EQ(P.ProgressScriptText(psPre),
            "document.getElementById('ProgressIndicator').style.visibility='visible';\r\n"
            "document.getElementById('ProgressIndicatorBox').style.visibility='visible';\r\n");
  EXPECT_EQ(P.ProgressScriptText(psPost),
            "document.getElementById('ProgressIndicator').style.visibility='hidden';\r\n"
            "document.getElementById('ProgressIndicatorBox').style.visibility='hidden';\r\n");
  EXPECT_EQ(P.ProgressScriptText(psPreAsync), "");
}

// In pimAsync mode the built-in lines go to the asynchronous pair, so the plain pre list holds
// only what the developer added. With the box hidden, both the markup and the scripts name only
// the layer. An opacity of 150 is refused and the default 60 still renders as ".6".
TEST_F(ProgressIndicatorTest, ModesFillTheirOwnPairAndALayerWithoutBoxNamesOnlyTheLayer) {
  TKXProgressIndicator& P = Make();
  P.PreScript().Add("mine();");
  P.SetMode(pimAsync);
  P.SetBoxVisible(false);
  P.SetOpacity(150);   // out of range: kept at 60
  const std::string Markup = P.Render(brIE);
  EXPECT_EQ(Markup.find("ProgressIndicatorBox"), std::string::npos);
  EXPECT_NE(Markup.find("opacity:.6;"), std::string::npos);
  EXPECT_EQ(P.ProgressScriptText(psPre), "mine();\r\n");
  EXPECT_EQ(P.ProgressScriptText(psPreAsync), "document.getElementById('ProgressIndicator').style.visibility='visible';\r\n");

  // The mode changes and the indicator renders again before psPost is read, so the post list now
  // holds the layer-only hiding line.
  P.SetMode(pimBoth);
  P.Render(brIE);
  EXPECT_EQ(P.ProgressScriptText(psPost), "document.getElementById('ProgressIndicator').style.visibility='hidden';\r\n");

  // A user-defined layer is written as it is and its scripts stay the developer's.
  P.SetUserDefined(true);
  // The asynchronous post list is emptied by hand. With the user-defined layer on, the following
  // render leaves it empty.
  P.PostAsyncScript().Clear();
  TKXHTMLTag Own("SPAN");
  Own.AddStringParam("id", "mine");
  P.SetRenderTag(Own);
  // The developer's SPAN tag comes out as written, lower-cased, with no layer style or box added.
  EXPECT_EQ(P.Render(brIE), "<span id=\"mine\"></span>");
  EXPECT_EQ(P.ProgressScriptText(psPostAsync), "");
}

// Setting a CSS class is accepted, and only the render throws. Each inner try/catch checks the
// exact message and rethrows, so EXPECT_THROW still sees the EKXException type.
TEST_F(ProgressIndicatorTest, RefusesACssClassAndAnOwnerThatIsNotAnApplicationForm) {
  TKXProgressIndicator& P = Make();
  P.SetCss("busy");
  EXPECT_THROW(
      try { P.Render(brIE); } catch (const EKXException& E) {
        EXPECT_STREQ(E.what(), "not implemented yet");
        throw;
      },
      EKXException);
  // This indicator has no owner and lives on the stack, so it is destroyed at the end of the test.
  TKXProgressIndicator Loose(nullptr);
  EXPECT_THROW(
      try { Loose.Render(brIE); } catch (const EKXException& E) {
        EXPECT_STREQ(E.what(), "Owner of ProgressIndicator must be a TKXForm descendant");
        throw;
      },
      EKXException);
}
