// The image, the link and the timer: markup, events, and what they send in an update.
#include <fstream>
#include <sstream>

#include "controls/KXImage.h"
#include "controls/KXLink.h"
#include "controls/KXTimer.h"
#include "core/KXException.h"
#include "KXControlTestSupport.h"
#include "render/KXXMLTag.h"
#include "SkStrUtils.h"

namespace {

class ImageLinkTimerTest : public ControlTest {
protected:
  // Renders the control's update element in a fresh page context. It optionally hands back the
  // init script the rendering produced, and strips the "\r\n  " indentation so expectations fit on
  // one line. It returns an empty string when the control gives no element.
  std::string Update(TKXCustomControl& AControl, std::string* AInit = nullptr) {
    TKXPageContext40 Page(Session.get(), PageRequest());
    TKXComponent40Context Context(&AControl, nullptr, &Page);
    std::unique_ptr<TKXXMLTag> Tag(AControl.RenderAsyncComponent(Context));
    if (AInit) *AInit = Context.InitProc();
    return Tag ? ReplaceAll(Tag->Render(), "\r\n  ", "") : std::string();
  }
};

TEST_F(ImageLinkTimerTest, ImageFromAnAddressAFileOrTheApplicationsBytes) {
  auto* I = Make<TKXImage>("Logo");
  // The & in the address is escaped as &amp; inside the attribute. With no alt text set, alt is
  // written empty.
  I->Picture().SetURL("http://e.test/a.png?x=1&y=2");
  EXPECT_EQ(Markup(*I), "<img src=\"http://e.test/a.png?x=1&amp;y=2\" alt=\"\">") << "decoration: an empty alt";
  // A file name replaces the address and is served from the session's files URL; quotes in the alt
  // text become &quot;.
  I->Picture().SetFilename("logo.png");
  I->SetAltText("The \"Kexalo\" logo");
  EXPECT_EQ(Markup(*I), "<img src=\"" + Session->FilesURL() + "logo.png\" alt=\"The &quot;Kexalo&quot; logo\">");

  // Image data is written into the user cache under a generated name ending in the extension of
  // the given type. Rendering again reuses the same file rather than writing a new one.
  I->SetImageData("\x89PNG-bytes", "PNG");
  const std::string Page = Markup(*I);
  const std::string Prefix = "<img src=\"" + Session->UserCacheURL();
  ASSERT_EQ(Page.rfind(Prefix, 0), 0u) << Page;
  const std::string Name = Page.substr(Prefix.size(), Page.find('"', Prefix.size()) - Prefix.size());
  EXPECT_TRUE(Name.ends_with(".png")) << Name;
  std::ifstream File(Session->UserCacheDir() + Name, std::ios::binary);
  std::stringstream Bytes;
  Bytes << File.rdbuf();
  EXPECT_EQ(Bytes.str(), "\x89PNG-bytes");
  EXPECT_EQ(Markup(*I), Page) << "the same bytes are written once";
  // The update sends the cached address and the escaped alt text as child elements.
  EXPECT_NE(Update(*I).find("<src>" + Session->UserCacheURL() + Name + "</src><alt>The &quot;Kexalo&quot; logo</alt>"),
            std::string::npos);
  // An svg type is refused with EKXException, because that image type can carry script.
  EXPECT_THROW(I->SetImageData("<svg onload='x'/>", "svg"), EKXException) << "a type that can carry script";
  // Clearing the image data falls back to the file name set earlier.
  I->ClearImageData();
  EXPECT_NE(Markup(*I).find("logo.png"), std::string::npos);
}

TEST_F(ImageLinkTimerTest, LinkLeadsToItsAddressOrRaisesItsEvents) {
  auto* L = Make<TKXLink>("More");
  L->SetCaption("More <info>");
  // With neither an address nor an event, the link is a bare anchor around the escaped caption.
  EXPECT_EQ(Markup(*L), "<a>More &lt;info&gt;</a>") << "neither an address nor an event: plain text";
  L->SetURL("/help?a=1&b=2");
  L->SetTarget("_blank");
  EXPECT_EQ(Markup(*L), "<a href=\"/help?a=1&amp;b=2\" target=\"_blank\">More &lt;info&gt;</a>");
  L->OnClick = [](TKXComponent*) {};
  // When an address is set, OnClick adds no submit script.
  EXPECT_EQ(Scripts(*L).find("SubmitClick"), std::string::npos) << "the address wins";

  L->SetURL("");
  L->SetTarget("");
  // Without an address, an OnClick handler gives href="#" and an onclick that submits through
  // SubmitClickConfirm and returns false.
  EXPECT_EQ(Markup(*L), "<a href=\"#\">More &lt;info&gt;</a>");
  EXPECT_NE(Scripts(*L).find("SubmitClickConfirm('MORE','', true, '');return false;"), std::string::npos);
  L->OnClick = nullptr;
  L->OnAsyncClick = [](TKXComponent*, TSkStringList&) {};
  // With only OnAsyncClick set, the generated onclick function still returns false, so the browser
  // doesn't follow the "#" address.
  EXPECT_NE(Scripts(*L).find("function MORE_onclick0() {\r\nreturn false;"), std::string::npos) << Scripts(*L);
  int Clicks = 0;
  L->OnClick = [&](TKXComponent*) { ++Clicks; };
  // DoSubmit runs the OnClick handler on the server.
  L->DoSubmit("");
  EXPECT_EQ(Clicks, 1);
  EXPECT_NE(Update(*L).find("<control id=\"MORE\" type=\"KXLINK\"><innerhtml><![CDATA[More &lt;info&gt;]]></innerhtml>"
                            "<href>#</href>"),
            std::string::npos)
      << Update(*L);
}

TEST_F(ImageLinkTimerTest, TimerTicksWhileEnabledAndTheServerSwitchesIt) {
  auto* T = Make<TKXTimer>("Clock");
  // An interval of 0 is raised to kMinInterval.
  T->SetInterval(0);
  EXPECT_EQ(T->Interval(), TKXTimer::kMinInterval);
  T->SetInterval(1500);
  int Ticks = 0;
  T->OnTimer = [&](TKXComponent*, TSkStringList&) { ++Ticks; };
  // The timer renders no markup; it lives only in the page's init script.
  EXPECT_EQ(Markup(*T), "") << "nothing to show";
  TKXPageContext40 Page(Session.get(), PageRequest());
  TKXComponent40Context Context(T, nullptr, &Page);
  // RenderScripts registers the CLOCK.DoOnTimer callback and starts the client timer with the
  // interval in the init script.
  T->RenderScripts(Context);
  EXPECT_EQ(Context.InitProc(), "KXTimer(true,1500,\"CLOCK.DoOnTimer\");");
  const TKXCallback* Tick = Session->Callbacks().Find("CLOCK.DoOnTimer");
  ASSERT_NE(Tick, nullptr);
  Tick->PerformCallBack(TSkStringList());
  // Once the timer is disabled on the server, a tick that arrives afterwards runs no handler, so
  // only the first tick is counted.
  T->SetEnabled(false);
  Tick->PerformCallBack(TSkStringList());
  EXPECT_EQ(Ticks, 1) << "a tick sent before the page heard of the switch runs nothing";
  std::string Init;
  // The update has no element, but its init script switches the client timer off.
  EXPECT_EQ(Update(*T, &Init), "");
  EXPECT_EQ(Init, "KXTimer(false,1500,\"CLOCK.DoOnTimer\");");
}

}  // namespace
