// The task list as a browser uses it, in-process: tasks added, ticked done and deleted through
// asynchronous events (the grid sends back only the row that changed), and edited in their own form.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "KXScriptPlayer.h"
#include "KXStartupCheck.h"

namespace {

class TasksTest : public testing::Test {
protected:
  static void SetUpTestSuite() { KXRecordApplicationClasses(KX_APP_CONTROLLER, KX_APP_MAIN_FORM); }

  TKXScriptPlayer Player;

  // The grid's state as the page holds it: the render it names (the last page or answer says),
  // and the rows whose Done box is ticked.
  std::string GridState(const std::string& AChecked) {
    static const std::regex kRender("(value=\"|<text>)v:([0-9]+);");
    std::string Render = "0";
    const std::string& Page = Player.LastPage();
    for (auto It = std::sregex_iterator(Page.begin(), Page.end(), kRender); It != std::sregex_iterator(); ++It)
      Render = (*It)[2];
    return "v:" + Render + ";c0:" + AChecked;
  }
  // A click in the grid: the command and the state go as the grid's script sends them.
  void GridCommand(const std::string& ACommand, const std::string& AChecked) {
    Player.SetValue("TKXTaskListForm", "KXTASKS_STATE", GridState(AChecked));
    Player.CallBack("TKXTaskListForm", "KXTASKS", "DoOnGridCommand", std::nullopt, "kx_param=" + ACommand);
  }
  void Add(const std::string& ATitle) {
    Player.SetValue("TKXTaskListForm", "KXNEWTASK", ATitle);
    Player.CallBack("TKXTaskListForm", "KXADD");
  }
  bool Shows(const std::string& AText) { return Player.LastPage().find(AText) != std::string::npos; }
};

TEST_F(TasksTest, TheSetUpPassesTheStartUpCheck) { EXPECT_EQ(KXCheckApplicationSetUp(), std::vector<std::string>{}); }

TEST_F(TasksTest, TasksAreAddedTickedAndDeletedInPlace) {
  Player.OpenSession();
  EXPECT_TRUE(Shows("Nothing to do yet.")) << Player.LastPage();
  Add("   ");
  EXPECT_TRUE(Shows("A task needs a title."));
  Add("Buy milk");
  EXPECT_TRUE(Shows("<td>Buy milk</td>")) << Player.LastPage();
  EXPECT_TRUE(Shows("1 open of 1"));
  // The category combo posts the chosen item's index: 2 is Work.
  Player.SetValue("TKXTaskListForm", "KXCATEGORY", "2");
  Add("Write <report>");
  EXPECT_TRUE(Shows("<td>Write &lt;report&gt;</td><td>Work</td>")) << Player.LastPage();
  EXPECT_TRUE(Shows("2 open of 2"));

  // Ticking the first task's box: the store takes it, only its row comes back with the count.
  GridCommand("cell:0:0:1", "0");
  EXPECT_TRUE(Shows("Done: Buy milk")) << Player.LastPage();
  EXPECT_TRUE(Shows("1 open of 2"));
  EXPECT_TRUE(Shows("<control id=\"KXTASKS_R0\" type=\"KXDATAGRIDROW\">"));
  EXPECT_FALSE(Shows("KXTASKS_R1")) << "the other row is as the browser shows it";
  EXPECT_FALSE(Shows("<thead>"));

  // Deleting (the browser asked for the confirmation): the table goes again without it.
  GridCommand("cell:4:0", "0");
  EXPECT_TRUE(Shows("Deleted &quot;Buy milk&quot;."));
  EXPECT_TRUE(Shows("1 open of 1"));
  EXPECT_FALSE(Shows("<td>Buy milk</td>"));
}

TEST_F(TasksTest, ATaskIsEditedInItsOwnFormAndTheListShowsIt) {
  Player.OpenSession();
  Add("Write report");
  Player.SetValue("TKXTaskListForm", "KXTASKS_STATE", GridState(""));
  Player.Submit("TKXTaskListForm", "KXTASKS", "cell:3:0", "TKXTaskForm");
  EXPECT_TRUE(Shows("value=\"Write report\"")) << Player.LastPage();
  Player.SetValue("TKXTaskForm", "KXTITLE", "Write the report");
  Player.SetValue("TKXTaskForm", "KXCATEGORY", "2");
  Player.Submit("TKXTaskForm", "KXSAVE", "", "TKXTaskListForm");
  EXPECT_TRUE(Shows("<td>Write the report</td><td>Work</td>")) << Player.LastPage();
}

}  // namespace
