// The task list as a browser uses it, in-process: tasks added, ticked done and deleted through
// asynchronous events (the grid sends back only the row that changed), and edited in their own form.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "KXScriptPlayer.h"
#include "KXStartupCheck.h"
#include "KXTestDatabase.h"

namespace {

class TasksTest : public testing::Test {
protected:
  static void SetUpTestSuite() { KXRecordApplicationClasses(KX_APP_CONTROLLER, KX_APP_MAIN_FORM); }

  // Each test's application folder is fresh, and so is the SQLite file the tasks are kept in.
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
  void Add(const std::string& ATitle) { Add(Player, ATitle); }
  static void Add(TKXScriptPlayer& APlayer, const std::string& ATitle) {
    APlayer.SetValue("TKXTaskListForm", "KXNEWTASK", ATitle);
    APlayer.CallBack("TKXTaskListForm", "KXADD");
  }
  // Clicks the first row's edit cell: the task form opens on that task.
  void OpenFirstTask() {
    Player.SetValue("TKXTaskListForm", "KXTASKS_STATE", GridState(""));
    Player.Submit("TKXTaskListForm", "KXTASKS", "cell:3:0", "TKXTaskForm");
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
  EXPECT_EQ(Player.AnswerCaption("KXHint"), "Added \"Buy milk\".") << Player.LastPage();
  EXPECT_EQ(Player.AnswerValue("KXNewTask"), "");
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
  OpenFirstTask();
  EXPECT_TRUE(Shows("value=\"Write report\"")) << Player.LastPage();
  Player.SetValue("TKXTaskForm", "KXTITLE", "Write the report");
  Player.SetValue("TKXTaskForm", "KXCATEGORY", "2");
  Player.Submit("TKXTaskForm", "KXSAVE", "", "TKXTaskListForm");
  EXPECT_TRUE(Shows("<td>Write the report</td><td>Work</td>")) << Player.LastPage();
}

TEST_F(TasksTest, ARefusedEditKeepsTheFormWithItsMessages) {
  Player.OpenSession();
  Add("Write report");
  OpenFirstTask();
  Player.SetValue("TKXTaskForm", "KXTITLE", "  ");
  Player.Submit("TKXTaskForm", "KXSAVE", "", "TKXTaskForm");
  EXPECT_TRUE(Shows("Title is required.")) << Player.LastPage();
  Player.SetValue("TKXTaskForm", "KXTITLE", "It's \"quoted\"; DROP TABLE tasks; --");
  Player.Submit("TKXTaskForm", "KXSAVE", "", "TKXTaskListForm");
  EXPECT_TRUE(Shows("<td>It&#39;s &quot;quoted&quot;; DROP TABLE tasks; --</td>")) << Player.LastPage();
}

// A restart between typing and saving, with a session store: the form comes back on the same
// task, and the save keeps what was typed and shows it in the list under the form.
TEST_F(TasksTest, AnEditTypedBeforeARestartIsSavedAfterIt) {
  std::ofstream(Player.AppFolder() + "/port.ini") << "[SESSION]\nStore=sessions\n";
  Player.Restart();
  Player.OpenSession();
  Add("Write report");
  OpenFirstTask();
  Player.SetValue("TKXTaskForm", "KXTITLE", "Write the report");
  Player.Restart();
  Player.Submit("TKXTaskForm", "KXSAVE", "", "TKXTaskListForm");
  EXPECT_TRUE(Shows("<td>Write the report</td>")) << Player.LastPage();
  OpenFirstTask();
  Player.SetValue("TKXTaskForm", "KXTITLE", " ");
  Player.Restart();
  Player.Submit("TKXTaskForm", "KXSAVE", "", "TKXTaskForm");
  EXPECT_TRUE(Shows("Title is required.")) << Player.LastPage();
}

// The tasks outlive the server: a second one over the same application folder lists them.
TEST_F(TasksTest, TasksAreKeptInTheApplicationFolderAcrossARestart) {
  const std::string Ini = "[DATA]\nConnection=" + Player.AppFolder() + "/tasks.db\n";
  {
    TKXScriptPlayer First(Ini);
    First.OpenSession();
    Add(First, "Survive a restart");
  }
  TKXScriptPlayer Second(Ini);
  Second.OpenSession();
  EXPECT_NE(Second.LastPage().find("Survive a restart"), std::string::npos) << Second.LastPage();
}

// Two instances on one PostgreSQL server share their tasks.
TEST_F(TasksTest, InstancesOnOnePostgreSQLServerShareTheirTasks) {
  if (!TKXTestPostgres::Installed()) GTEST_SKIP() << "PostgreSQL's server is not installed";
  const std::string Ini = "[DATA]\nConnection=" + TKXTestPostgres::Shared().FreshSchema() + "\n";
  TKXScriptPlayer One(Ini), Two(Ini);
  One.OpenSession();
  Two.OpenSession();
  Add(One, "Shared <task>");
  EXPECT_EQ(One.AnswerCaption("KXCount"), "1 open of 1");
  Two.CloseSession();
  Two.OpenSession();
  EXPECT_NE(Two.LastPage().find("Shared &lt;task&gt;"), std::string::npos) << Two.LastPage();
}

}  // namespace
