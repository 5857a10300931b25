// The gallery as a browser uses it, in-process: its set-up, the values every control posts back,
// and the asynchronous handlers that change the page in place.
#include <gtest/gtest.h>

#include "GalleryForm.h"
#include "KXScriptPlayer.h"
#include "KXStartupCheck.h"

namespace {

class ControlsTest : public testing::Test {
protected:
  static void SetUpTestSuite() { KXRecordApplicationClasses(KX_APP_CONTROLLER, KX_APP_MAIN_FORM); }
  // A plain substring search, used on full pages and on callback answers alike.
  static bool Has(const std::string& AText, const std::string& APart) { return AText.find(APart) != std::string::npos; }

  TKXScriptPlayer Player;
  void SetUp() override { Player.OpenSession(); }
  // A callback of the gallery; the answer is Player.LastPage().
  void CallBack(const std::string& AControl, const std::string& AEvent = "DoOnAsyncClick") {
    // Every callback here goes to the gallery form; the event defaults to an async click.
    Player.CallBack("TGalleryForm", AControl, AEvent);
  }
};

TEST_F(ControlsTest, TheSetUpPassesTheStartUpCheck) { EXPECT_EQ(KXCheckApplicationSetUp(), std::vector<std::string>{}); }

TEST_F(ControlsTest, EveryControlPostsItsValue) {
  const std::string& Page = Player.LastPage();
  // The first page already renders the group caption, the country options and a label tied to its
  // control.
  EXPECT_TRUE(Has(Page, "<legend id=\"PLAN_CAPTION\">Plan</legend>")) << Page;
  EXPECT_TRUE(Has(Page, "<option value=\"0\">Poland</option>"));
  EXPECT_TRUE(Has(Page, "<label for=\"COUNTRY\"")) << "a label names its control";
  Player.SetValue("TGalleryForm", "COUNTRY", "1");
  // Choosing the country and running its change first refills the city list, so the city choice
  // posted next is taken from that country's cities.
  Player.CallBack("TGalleryForm", "COUNTRY", "DoOnAsyncChange");
  Player.SetValue("TGalleryForm", "NAMEEDIT", "Ada");
  Player.SetValue("TGalleryForm", "NEWSLETTER_CHECKBOX", "on");
  Player.SetValue("TGalleryForm", "PLAN_INPUT", "2");
  Player.SetValue("TGalleryForm", "COUNTRY", "1");
  Player.SetValue("TGalleryForm", "CITIES", "0,0,2,");
  Player.SetValue("TGalleryForm", "NOTES", "one\r\ntwo");
  // All values go up with one submit of the save button, and the page reports them in one line.
  Player.Submit("TGalleryForm", "SAVEBUTTON", "", "TGalleryForm");
  EXPECT_TRUE(Has(Player.LastPage(), "Saved: Ada; newsletter; plan Team; Portugal; Braga, Porto; 2 note lines."))
      << Player.LastPage();
  // The page comes back as the user left it.
  EXPECT_TRUE(Has(Player.LastPage(), "id=\"NEWSLETTER_CHECKBOX\" name=\"NEWSLETTER_CHECKBOX\" checked"));
  EXPECT_TRUE(Has(Player.LastPage(), "<option value=\"2\" selected>Porto</option>"));

  // Reset clears the values, so the chosen city no longer appears anywhere on the page.
  Player.Submit("TGalleryForm", "RESETLINK", "", "TGalleryForm");
  EXPECT_TRUE(Has(Player.LastPage(), "Everything is back as it was.")) << Player.LastPage();
  EXPECT_FALSE(Has(Player.LastPage(), "Porto"));
}

TEST_F(ControlsTest, AsynchronousHandlersChangeThePageInPlace) {
  Player.SetValue("TGalleryForm", "COUNTRY", "0");
  CallBack("COUNTRY", "DoOnAsyncChange");
  // A callback answer lists only the controls that changed, each as a control element with its new
  // state.
  const std::string& Answer = Player.LastPage();
  EXPECT_TRUE(Has(Answer, "<control id=\"CITIES\" type=\"KXLISTBOX\">")) << Answer;
  EXPECT_TRUE(Has(Answer, "<item value=\"2\" selected=\"false\">Łódź</item>"));
  EXPECT_TRUE(Has(Answer, "Country: Poland (PL).")) << Answer;
  EXPECT_FALSE(Has(Answer, "<control id=\"COUNTRY\"")) << "the browser shows the choice already";

  Player.SetValue("TGalleryForm", "PLAN_INPUT", "1");
  // Changing the plan swaps the swatch image and its alternative text.
  CallBack("PLAN", "DoOnAsyncChange");
  EXPECT_TRUE(Has(Player.LastPage(), "<control id=\"SWATCH\" type=\"KXIMAGE\">")) << Player.LastPage();
  EXPECT_TRUE(Has(Player.LastPage(), "<alt>Colour of the Pro plan</alt>"));

  Player.SetValue("TGalleryForm", "NOTES", "x");
  // Deleting empties the notes control, which is sent back with an empty value.
  CallBack("DELETEBUTTON");
  EXPECT_TRUE(Has(Player.LastPage(), "<control id=\"NOTES\" type=\"KXMEMO\">\r\n  <value></value>")) << Player.LastPage();

  // The region was not on the page: it comes whole, and its edit takes the focus.
  CallBack("MOREBUTTON");
  EXPECT_TRUE(Has(Player.LastPage(), "<insert>")) << Player.LastPage();
  EXPECT_TRUE(Has(Player.LastPage(), "id=\"COUPONEDIT\""));
  EXPECT_TRUE(Has(Player.LastPage(), "KXFocusControl(\"COUPONEDIT\");"));
  // A second click finds the region already on the page, so it is not inserted again.
  CallBack("MOREBUTTON");
  EXPECT_FALSE(Has(Player.LastPage(), "<insert>"));
}

TEST_F(ControlsTest, TheClockTicksWhileItIsSwitchedOn) {
  Player.SetValue("TGalleryForm", "LIVECLOCK_CHECKBOX", "on");
  CallBack("LIVECLOCK");
  // Switching on tells the browser to start a timer that posts CLOCK's DoOnTimer, with an interval
  // of 1000.
  EXPECT_TRUE(Has(Player.LastPage(), "KXTimer(true,1000,\"CLOCK.DoOnTimer\");")) << Player.LastPage();
  CallBack("CLOCK", "DoOnTimer");
  // Two ticks while the clock is on count to 2.
  CallBack("CLOCK", "DoOnTimer");
  EXPECT_TRUE(Has(Player.LastPage(), "Ticks: 2")) << Player.LastPage();
  Player.SetValue("TGalleryForm", "LIVECLOCK_CHECKBOX", "off");
  CallBack("LIVECLOCK");
  EXPECT_TRUE(Has(Player.LastPage(), "KXTimer(false,1000,\"CLOCK.DoOnTimer\");"));
  // A tick that arrives after switching off is not counted.
  CallBack("CLOCK", "DoOnTimer");
  EXPECT_FALSE(Has(Player.LastPage(), "Ticks: 3"));
}

TEST_F(ControlsTest, TheGridsBoxesAndRowsAndTheTabsTellWhatHappened) {
  // Grid commands carry their target in kx_param; row:2 is reported as order 3, so rows count from
  // zero.
  Player.CallBack("TGalleryForm", "ORDERS", "DoOnGridCommand", std::nullopt, "kx_param=cell:0:1:1");
  EXPECT_TRUE(Has(Player.LastPage(), "Pencils is paid.")) << Player.LastPage();
  Player.CallBack("TGalleryForm", "ORDERS", "DoOnGridCommand", std::nullopt, "kx_param=row:2");
  EXPECT_TRUE(Has(Player.LastPage(), "Order 3: Stapler.")) << Player.LastPage();
  // Choosing the tab page at index 1 is reported by its name.
  Player.SetValue("TGalleryForm", "DETAILS_PAGE", "1");
  CallBack("DETAILS", "DoOnAsyncChange");
  EXPECT_TRUE(Has(Player.LastPage(), "Showing Contact.")) << Player.LastPage();
}

TEST(GalleryBitmap, IsAWellFormedBitmapOfOneColour) {
  const std::string B = KXSolidBitmap(3, 2, 0x10, 0x20, 0x30);
  // The 54 bytes are the BMP file and info headers; each row of 3 pixels at 3 bytes is 9 bytes,
  // padded to a multiple of 4.
  ASSERT_EQ(B.size(), 54u + 2 * 12);   // rows of 9 bytes padded to 12
  EXPECT_EQ(B.substr(0, 2), "BM");
  // Offset 2 starts the file size field, whose low byte here is the whole size, 78.
  EXPECT_EQ(static_cast<unsigned char>(B[2]), 78u);
  EXPECT_EQ(B.substr(54, 3), std::string("\x30\x20\x10", 3)) << "blue, green, red";
  // Offset 63 is 54 plus 9: the three padding bytes that end the first row, all zero.
  EXPECT_EQ(B.substr(63, 3), std::string(3, '\0'));
}

}  // namespace
