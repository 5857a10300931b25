// The guestbook as a browser uses it, in-process: its pages come from the designer's files, and
// signing adds an entry as on a page laid out by coordinates.
#include <gtest/gtest.h>

#include "KXScriptPlayer.h"
#include "KXStartupCheck.h"

namespace {

class GuestbookTest : public testing::Test {
protected:
  static void SetUpTestSuite() { KXRecordApplicationClasses(KX_APP_CONTROLLER, KX_APP_MAIN_FORM); }
};

TEST_F(GuestbookTest, TheSetUpPassesTheStartUpCheck) { EXPECT_EQ(KXCheckApplicationSetUp(), std::vector<std::string>{}); }

TEST_F(GuestbookTest, SigningAddsAnEntryToTheTemplatedPage) {
  TKXScriptPlayer Player;
  Player.OpenSession();
  Player.SetValue("TGuestbookForm", "NAMEEDIT", "Ada");
  Player.SetValue("TGuestbookForm", "MESSAGEEDIT", "Hi <there>");
  Player.Submit("TGuestbookForm", "SIGNBUTTON", "", "TGuestbookForm");
  const std::string& Page = Player.LastPage();
  EXPECT_NE(Page.find("<h1>Guestbook</h1>"), std::string::npos) << Page;
  EXPECT_NE(Page.find("Ada: Hi &lt;there&gt;"), std::string::npos) << Page;
  // The region's own template places the edits; the page's inline form holds them.
  EXPECT_NE(Page.find("<label>Name <input"), std::string::npos) << Page;
  EXPECT_NE(Page.find("style=\"display:inline;\""), std::string::npos);

  Player.SetValue("TGuestbookForm", "NAMEEDIT", "");
  Player.Submit("TGuestbookForm", "SIGNBUTTON", "", "TKXShowMessage");
  Player.Submit("TKXShowMessage", "BUTNOK", "", "TGuestbookForm");
}

}  // namespace
