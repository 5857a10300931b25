// The application as a browser uses it, in-process: its set-up, the greeting, the message for an
// empty name, and the way to the about form and back.
#include <gtest/gtest.h>

#include "KXScriptPlayer.h"
#include "KXStartupCheck.h"

namespace {

class HelloTest : public testing::Test {
protected:
  static void SetUpTestSuite() { KXRecordApplicationClasses(KX_APP_CONTROLLER, KX_APP_MAIN_FORM); }
};

TEST_F(HelloTest, TheSetUpPassesTheStartUpCheck) { EXPECT_EQ(KXCheckApplicationSetUp(), std::vector<std::string>{}); }

TEST_F(HelloTest, GreetsByNameAndAsksForAMissingOne) {
  TKXScriptPlayer Player;
  Player.OpenSession();
  Player.SetValue("THelloForm", "NAMEEDIT", "Ada <3");
  Player.Submit("THelloForm", "GREETBUTTON", "", "THelloForm");
  EXPECT_NE(Player.LastPage().find("Hello, Ada &lt;3!"), std::string::npos) << Player.LastPage();

  Player.SetValue("THelloForm", "NAMEEDIT", "");
  Player.Submit("THelloForm", "GREETBUTTON", "", "TKXShowMessage");
  EXPECT_NE(Player.LastPage().find("Please type your name first."), std::string::npos);
  Player.Submit("TKXShowMessage", "BUTNOK", "", "THelloForm");
}

TEST_F(HelloTest, BackFromTheAboutFormShowsTheMainFormAsItWasLeft) {
  TKXScriptPlayer Player;
  Player.OpenSession();
  Player.SetValue("THelloForm", "NAMEEDIT", "Grace");
  Player.Submit("THelloForm", "ABOUTBUTTON", "", "TAboutForm");
  Player.Submit("TAboutForm", "BACKBUTTON", "", "THelloForm");
  EXPECT_NE(Player.LastPage().find("value=\"Grace\""), std::string::npos) << Player.LastPage();
}

}  // namespace
