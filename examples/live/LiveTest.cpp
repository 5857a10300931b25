// The example in-process: its set-up, a click counted in the clicking page's answer, and a job's
// start shown at once (its progress reaches the page through live updates, tested in Chromium).
#include <gtest/gtest.h>

#include "KXScriptPlayer.h"
#include "KXStartupCheck.h"

namespace {

class LiveTest : public testing::Test {
protected:
  static void SetUpTestSuite() { KXRecordApplicationClasses(KX_APP_CONTROLLER, KX_APP_MAIN_FORM); }
};

TEST_F(LiveTest, TheSetUpPassesTheStartUpCheck) { EXPECT_EQ(KXCheckApplicationSetUp(), std::vector<std::string>{}); }

TEST_F(LiveTest, ThePageWaitsForChangesAndShowsItsOwnClickAndJobAtOnce) {
  TKXScriptPlayer Player;
  Player.OpenSession();
  EXPECT_NE(Player.LastPage().find("var GKXLive=0;"), std::string::npos);
  EXPECT_NE(Player.LastPage().find("Server time: "), std::string::npos);
  EXPECT_NE(Player.LastPage().find("Clicks in every window: 0"), std::string::npos);
  Player.CallBack("TLiveForm", "COUNTBUTTON");
  EXPECT_NE(Player.LastPage().find("Clicks in every window: 1"), std::string::npos) << Player.LastPage();
  Player.CallBack("TLiveForm", "JOBBUTTON");
  EXPECT_NE(Player.LastPage().find("0%"), std::string::npos) << Player.LastPage();
}

}  // namespace
