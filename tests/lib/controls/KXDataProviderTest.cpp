// Pages of rows from the data provider over a vector: cut and sorted by the provider, equal rows
// in a stable order across page boundaries, check box cells read and written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/KXDataProvider.h"
#include "core/KXException.h"

namespace {

// Rows the provider reads; Id gives the key and the other fields feed named columns.
struct TRecord {
  int Id;
  std::string Name;
  int Size;
  bool Done;
};

class DataProviderTest : public ::testing::Test {
protected:
  std::vector<TRecord> Records;
  // Keys are "k" plus the Id. The tests fill and change Records after construction, and the
  // provider reads the changed rows.
  TKXVectorDataProvider<TRecord> Provider{Records, [](const TRecord& R) { return "k" + std::to_string(R.Id); }};

  void SetUp() override {
    // Name and Size are text fields, and Size sorts by number through its comparer. Done is a
    // check field with a setter; Fixed has no setter and always reads true.
    Provider.Field("Name", [](const TRecord& R) { return R.Name; })
        .Field("Size", [](const TRecord& R) { return std::to_string(R.Size); })
        .SortBy("Size", [](const TRecord& A, const TRecord& B) { return A.Size < B.Size; })
        .CheckField("Done", [](const TRecord& R) { return R.Done; }, [](TRecord& R, bool V) { R.Done = V; })
        .CheckField("Fixed", [](const TRecord&) { return true; });
  }

  // The keys of one page.
  std::vector<std::string> Keys(int AOffset, int ACount, const std::string& ASort = "", TKXSortDirection ADir = sdAscending) {
    // Only Name is requested, since these checks read keys alone.
    TKXPageRequest R;
    R.Offset = AOffset;
    R.Count = ACount;
    R.Fields = {"Name"};
    R.SortField = ASort;
    R.Direction = ADir;
    TKXDataPage Page;
    Provider.FetchPage(R, Page);
    std::vector<std::string> Result;
    for (int I = 0; I < Page.RowCount(); ++I) Result.emplace_back(Page.Key(I));
    return Result;
  }
};

TEST(DataPageTest, HoldsKeysCellsAndChecks) {
  TKXDataPage Page;
  // A cell before any row throws.
  EXPECT_THROW(Page.AddCell("x"), EKXException);
  Page.AddRow("a");
  Page.AddCell("Milk");
  Page.AddCheckCell(true);
  Page.AddCell("TRUE ");
  Page.AddRow("b");
  Page.AddCell("");
  Page.AddCheckCell(false);
  Page.AddCell("no");
  ASSERT_EQ(Page.RowCount(), 2);
  EXPECT_EQ(Page.Key(1), "b");
  EXPECT_EQ(Page.Text(0, 0), "Milk");
  EXPECT_TRUE(Page.Checked(0, 1));
  EXPECT_TRUE(Page.Checked(0, 2)) << "a database's Boolean given as text";
  EXPECT_FALSE(Page.Checked(1, 1));
  EXPECT_FALSE(Page.Checked(1, 2));
  EXPECT_EQ(Page.Text(1, 7), "") << "a missing cell is empty";
  // A row past the end has an empty key.
  EXPECT_EQ(Page.Key(2), "");
  Page.Clear();
  EXPECT_EQ(Page.RowCount(), 0);
}

TEST_F(DataProviderTest, PagesAreCutAndSortedByTheProvider) {
  // Names run from "j" down to "a", so name order is the reverse of Id order; sizes repeat 0, 1,
  // 2.
  for (int I = 0; I < 10; ++I) Records.push_back({I, std::string(1, static_cast<char>('j' - I)), I % 3, false});
  EXPECT_EQ(Provider.RowCount(), 10);
  EXPECT_EQ(Keys(0, 3), (std::vector<std::string>{"k0", "k1", "k2"}));
  EXPECT_EQ(Keys(8, 5), (std::vector<std::string>{"k8", "k9"})) << "fewer past the end";
  EXPECT_TRUE(Keys(12, 5).empty());
  EXPECT_EQ(Keys(0, 2, "name"), (std::vector<std::string>{"k9", "k8"})) << "by the text, field names in any case";
  EXPECT_EQ(Keys(0, 2, "Name", sdDescending), (std::vector<std::string>{"k0", "k1"}));

  // Sizes 0,1,2,0,1,2,...: equal rows keep their order, so the pages put together are the
  // whole stable order, each row once.
  std::vector<std::string> All;
  for (int Offset = 0; Offset < 10; Offset += 3) {
    const auto Page = Keys(Offset, 3, "Size", sdDescending);
    All.insert(All.end(), Page.begin(), Page.end());
  }
  // Descending by Size puts the size 2 rows first (k2, k5, k8), then size 1, then size 0, each
  // group in Id order.
  EXPECT_EQ(All, (std::vector<std::string>{"k2", "k5", "k8", "k1", "k4", "k7", "k0", "k3", "k6", "k9"}));
  // Every Done is false, so sorting by it keeps Id order and offset 3 gives k3 to k5.
  EXPECT_EQ(Keys(3, 3, "Done"), (std::vector<std::string>{"k3", "k4", "k5"})) << "check fields sort too";

  EXPECT_TRUE(Provider.CanSort("Size"));
  EXPECT_FALSE(Provider.CanSort("Nothing"));
  // Sorting by a field without a sort throws from FetchPage.
  EXPECT_THROW(Keys(0, 1, "Nothing"), EKXException);
}

TEST_F(DataProviderTest, CellsFollowTheRequestedFieldsAndChecksAreWrittenBack) {
  Records = {{7, "Milk", 2, false}, {8, "Bread", 1, true}};
  TKXPageRequest R;
  R.Count = 5;
  // Cells come in the order of the requested fields, check and text cells mixed.
  R.Fields = {"Done", "Name", "Size"};
  TKXDataPage Page;
  Provider.FetchPage(R, Page);
  ASSERT_EQ(Page.RowCount(), 2);
  EXPECT_FALSE(Page.Checked(0, 0));
  EXPECT_EQ(Page.Text(0, 1), "Milk");
  EXPECT_TRUE(Page.Checked(1, 0));
  EXPECT_EQ(Page.Text(1, 2), "1");

  EXPECT_TRUE(Provider.SetChecked("k7", "Done", true));
  EXPECT_TRUE(Records[0].Done);
  // The insert moves every row, and SetChecked finds its row by key, so "k8" now at index 2 is the
  // one written; field names match in any case.
  Records.insert(Records.begin(), {9, "Eggs", 3, false});   // the vector changed since the page
  EXPECT_TRUE(Provider.SetChecked("k8", "done", false));
  EXPECT_FALSE(Records[2].Done);
  EXPECT_FALSE(Provider.SetChecked("k8", "Fixed", false)) << "a field without a setter keeps its value";
  EXPECT_FALSE(Provider.SetChecked("k1", "Done", true)) << "no such row";
  // A text field is not a check field, so nothing is written.
  EXPECT_FALSE(Provider.SetChecked("k7", "Name", true));

  R.Fields = {"Unknown"};
  Page.Clear();
  // An unknown field in the request throws.
  EXPECT_THROW(Provider.FetchPage(R, Page), EKXException);
}

}  // namespace
