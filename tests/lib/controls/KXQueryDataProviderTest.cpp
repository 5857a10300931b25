// The grid's provider over a query: the database pages and sorts, only declared columns reach a
// statement, and a ticked box is stored through its update.
#include "controls/KXQueryDataProvider.h"

#include <gtest/gtest.h>

#include "KXTestDatabase.h"

namespace {

// Collects the key of each row in page order, so a whole fetch can be compared as one vector.
std::vector<std::string> Keys(const TKXDataPage& APage) {
  std::vector<std::string> K;
  for (int R = 0; R < APage.RowCount(); ++R) K.emplace_back(APage.Key(R));
  return K;
}

// The loop inserts ids 1 to 12 with titles "T" + (100 - id), and odd ids belong to "ann". The $1
// filter therefore keeps ids 1, 3, 5, 7, 9 and 11, which gives a RowCount of 6.
TEST(KXQueryDataProvider, TheDatabasePagesAndSortsAndStoresTicks) {
  TKXTestSQLiteFile File;
  TKXDatabase Db(TKXDataSettings(File.Path()));
  {
    TKXConnection C = Db.Connect();
    C.ExecuteScript("CREATE TABLE t (id INTEGER PRIMARY KEY, title TEXT, owner TEXT, done BOOLEAN DEFAULT 0)");
    for (int I = 1; I <= 12; ++I)
      C.Execute("INSERT INTO t (id, title, owner) VALUES ($1, $2, $3)", {I, "T" + std::to_string(100 - I), I % 2 ? "ann" : "bob"});
  }
  TKXQueryDataProvider P(Db, "t WHERE owner = $1", "id", {"ann"});
  P.CheckField("Done", "done", "UPDATE t SET done = $1 WHERE id = $2").Field("Title", "title");
  EXPECT_EQ(P.RowCount(), 6);

  TKXPageRequest R;
  // Offset 2 and count 3 over ann's rows in id order give ids 5, 7 and 9. Row 0 is id 5, whose
  // title is T95. "Secret" was never declared, so column 2 stays empty.
  R.Offset = 2;
  R.Count = 3;
  R.Fields = {"Title", "Done", "Secret"};
  TKXDataPage Page;
  P.FetchPage(R, Page);
  EXPECT_EQ(Keys(Page), (std::vector<std::string>{"5", "7", "9"})) << "the key's order when none is asked for";
  EXPECT_EQ(Page.Text(0, 0), "T95");
  EXPECT_EQ(Page.Text(0, 2), "") << "an undeclared field is an empty cell, never a column";

  // Ann's titles sort ascending as T89 (11), T91 (9), T93 (7), T95 (5), T97 (3), T99 (1). Offset 2
  // and count 3 then give 7, 5 and 3.
  R.SortField = "Title";
  R.Direction = sdAscending;
  Page.Clear();
  P.FetchPage(R, Page);
  EXPECT_EQ(Keys(Page), (std::vector<std::string>{"7", "5", "3"}));
  // The sort text names no declared field, so it is refused.
  EXPECT_FALSE(P.CanSort("owner; DROP TABLE t"));

  // Only "Done" was declared with an update statement, so ticking "Title" returns false.
  EXPECT_TRUE(P.SetChecked("5", "Done", true));
  EXPECT_FALSE(P.SetChecked("5", "Title", true));
  R.Offset = 0;
  R.Count = 1;
  R.SortField.clear();
  Page.Clear();
  P.FetchPage(R, Page);
  Page.Clear();
  // With no sort, offset 2 is id 5 again, and its Done cell (column 1) now reads as ticked from
  // the database.
  R.Offset = 2;
  P.FetchPage(R, Page);
  EXPECT_EQ(Page.Key(0), "5");
  EXPECT_TRUE(Page.Checked(0, 1));
}

}  // namespace
