/*
 * Builds and runs the statements behind a grid's pages. Field and CheckField record the column
 * map, and PageStatement writes a SELECT from the names the grid asks for. FetchPage then binds
 * the page's size and offset after the provider's own parameters. RowCount, FetchPage and
 * SetChecked each open their own connection for their one statement.
 */
#include "controls/KXQueryDataProvider.h"

TKXQueryDataProvider::TKXQueryDataProvider(TKXDatabase& ADatabase, std::string AFrom, std::string AKeyColumn, TKXParams AParams)
    : FDatabase(ADatabase), FFrom(std::move(AFrom)), FKey(std::move(AKeyColumn)), FParams(std::move(AParams)) {}

TKXQueryDataProvider& TKXQueryDataProvider::Field(std::string AName, std::string AColumn) {
  FFields.push_back({std::move(AName), std::move(AColumn), {}, false});
  return *this;
}

TKXQueryDataProvider& TKXQueryDataProvider::CheckField(std::string AName, std::string AColumn, std::string AUpdate) {
  FFields.push_back({std::move(AName), std::move(AColumn), std::move(AUpdate), true});
  return *this;
}

TKXQueryDataProvider& TKXQueryDataProvider::DefaultOrder(std::string AOrder) {
  FOrder = std::move(AOrder);
  return *this;
}

// A linear search by exact, case-sensitive name: if a name is declared twice, the first field
// wins. nullptr means the grid asked for a name that was never declared.
const TKXQueryDataProvider::TField* TKXQueryDataProvider::Find(const std::string& AName) const {
  for (const TField& F : FFields)
    if (F.Name == AName) return &F;
  return nullptr;
}

int TKXQueryDataProvider::RowCount() {
  TKXConnection Db = FDatabase.Connect();
  // The count ignores paging and reads row 0, column 0 of the single result row.
  return static_cast<int>(Db.Query("SELECT COUNT(*) FROM " + FFrom, FParams).Int(0, 0));
}

// AFields gets one entry per requested name, in request order, with nullptr for unknown names.
// This keeps FetchPage's cells aligned with the grid's columns. Unknown names add no column, and
// column 0 of the result is always the key.
std::string TKXQueryDataProvider::PageStatement(const TKXPageRequest& ARequest, std::vector<const TField*>& AFields) const {
  std::string Sql = "SELECT " + FKey;
  for (const std::string& Name : ARequest.Fields) {
    const TField* F = Find(Name);
    AFields.push_back(F);
    if (F) Sql += ", " + F->Column;
  }
  Sql += " FROM " + FFrom + " ORDER BY ";
  // A known sort field is followed by the key, so equal values keep one order from page to page.
  // An unknown or empty sort name falls back to the default order.
  if (const TField* Sort = Find(ARequest.SortField))
    Sql += Sort->Column + (ARequest.Direction == sdDescending ? " DESC, " : " ASC, ") + FKey;
  else
    Sql += FOrder.empty() ? FKey : FOrder;
  // The paging placeholders come after the provider's own: with two parameters, LIMIT is $3 and
  // OFFSET is $4.
  const size_t N = FParams.size();
  Sql += " LIMIT $" + std::to_string(N + 1) + " OFFSET $" + std::to_string(N + 2);
  return Sql;
}

void TKXQueryDataProvider::FetchPage(const TKXPageRequest& ARequest, TKXDataPage& APage) {
  // A zero or negative count leaves the page untouched and runs no query.
  if (ARequest.Count <= 0) return;
  std::vector<const TField*> Fields;
  const std::string Sql = PageStatement(ARequest, Fields);
  TKXParams Params = FParams;
  Params.emplace_back(ARequest.Count);
  // A negative offset is read as the first row.
  Params.emplace_back(ARequest.Offset < 0 ? 0 : ARequest.Offset);
  TKXConnection Db = FDatabase.Connect();
  const TKXRows Rows = Db.Query(Sql, Params);
  for (int R = 0; R < Rows.RowCount(); ++R) {
    APage.AddRow(Rows.Text(R, 0));
    // Column advances only for fields that were selected, so a nullptr entry writes an empty cell
    // without using up a result column.
    int Column = 1;
    for (const TField* F : Fields) {
      if (!F) APage.AddCell("");
      else if (F->Check) APage.AddCheckCell(Rows.Bool(R, Column++));
      else APage.AddCell(Rows.Text(R, Column++));
    }
  }
}

bool TKXQueryDataProvider::SetChecked(const std::string& ARowKey, const std::string& AField, bool AChecked) {
  const TField* F = Find(AField);
  // Unknown fields, fields that are not check boxes and check fields without an update all report
  // false without touching the database.
  if (!F || !F->Check || F->Update.empty()) return false;
  TKXConnection Db = FDatabase.Connect();
  // True only when the update changed at least one row.
  return Db.Execute(F->Update, {AChecked, ARowKey}) > 0;
}
