#pragma once
// Grid rows from the application's database: the database counts, sorts and cuts the page
// (ORDER BY ... LIMIT ... OFFSET), so a page costs the same over ten rows or a million when the
// sort column is indexed. Fields map the grid's column names to the query's columns; only those
// declared here are ever written into a statement, never text from the browser.
//
//   TKXQueryDataProvider Tasks(Database, "tasks WHERE owner = $1", "id", {Owner});
//   Tasks.CheckField("Done", "done", "UPDATE tasks SET done = $1 WHERE id = $2")
//        .Field("Title", "title")
//        .Field("Category", "category");
//
// Each call takes a connection from the pool for its statement, so the provider can live as
// long as its form while the connections serve other sessions between requests.
#include <string>
#include <vector>

#include "controls/KXDataProvider.h"
#include "data/KXDatabase.h"

class TKXQueryDataProvider : public IKXDataProvider {
public:
  // AFrom: what follows FROM (a table, a join, a WHERE with $1... taking AParams); AKeyColumn:
  // the column that tells rows apart (the rows' keys, and the order of rows that sort equal).
  TKXQueryDataProvider(TKXDatabase& ADatabase, std::string AFrom, std::string AKeyColumn, TKXParams AParams = {});

  TKXQueryDataProvider& Field(std::string AName, std::string AColumn);
  // A check box field; AUpdate, when given, stores a change: it takes the value as $1 and the
  // row's key as $2.
  TKXQueryDataProvider& CheckField(std::string AName, std::string AColumn, std::string AUpdate = {});
  // The order when the grid asks for none (a column expression with ASC/DESC); the key by default.
  TKXQueryDataProvider& DefaultOrder(std::string AOrder);

  int RowCount() override;
  void FetchPage(const TKXPageRequest& ARequest, TKXDataPage& APage) override;
  bool CanSort(const std::string& AField) override { return Find(AField) != nullptr; }
  bool SetChecked(const std::string& ARowKey, const std::string& AField, bool AChecked) override;

private:
  struct TField {
    std::string Name, Column, Update;
    bool Check = false;
  };
  const TField* Find(const std::string& AName) const;
  std::string PageStatement(const TKXPageRequest& ARequest, std::vector<const TField*>& AFields) const;

  TKXDatabase& FDatabase;
  std::string FFrom, FKey, FOrder;
  TKXParams FParams;
  std::vector<TField> FFields;
};
