/*
 * Keeps tasks in the tasks table. Each method opens its own connection from FDatabase and runs one
 * parameterised statement, while FProvider shows the table keyed by id, with Done as a checkbox
 * column.
 */
#include "DatabaseTaskStore.h"

TKXDatabaseTaskStore::TKXDatabaseTaskStore(TKXDatabase& ADatabase)
    : FDatabase(ADatabase), FProvider(ADatabase, "tasks", "id") {
  // The Done box writes through this statement, with the new value as $1 and the row's id as $2.
  FProvider.CheckField("Done", "done", "UPDATE tasks SET done = $1 WHERE id = $2")
      .Field("Title", "title")
      .Field("Category", "category");
}

int TKXDatabaseTaskStore::Add(const std::string& ATitle, const std::string& ACategory) {
  TKXConnection Db = FDatabase.Connect();
  // RETURNING id yields the new row's id, read from the first row and column.
  return static_cast<int>(
      Db.Query("INSERT INTO tasks (title, category) VALUES ($1, $2) RETURNING id", {ATitle, ACategory}).Int(0, 0));
}

std::optional<TKXTask> TKXDatabaseTaskStore::Find(int AId) {
  TKXConnection Db = FDatabase.Connect();
  const TKXRows R = Db.Query("SELECT id, title, notes, category, done FROM tasks WHERE id = $1", {AId});
  if (R.RowCount() == 0) return std::nullopt;
  // Columns are selected in the order the TKXTask is built from: id, title, notes, category, done.
  return TKXTask{static_cast<int>(R.Int(0, 0)), R.Text(0, 1), R.Text(0, 2), R.Text(0, 3), R.Bool(0, 4)};
}

bool TKXDatabaseTaskStore::Update(const TKXTask& ATask) {
  TKXConnection Db = FDatabase.Connect();
  // True when the row with ATask.Id was changed; an unknown id gives false.
  return Db.Execute("UPDATE tasks SET title = $1, notes = $2, category = $3, done = $4 WHERE id = $5",
                    {ATask.Title, ATask.Notes, ATask.Category, ATask.Done, ATask.Id}) > 0;
}

bool TKXDatabaseTaskStore::Remove(int AId) {
  TKXConnection Db = FDatabase.Connect();
  return Db.Execute("DELETE FROM tasks WHERE id = $1", {AId}) > 0;
}

int TKXDatabaseTaskStore::Count() {
  TKXConnection Db = FDatabase.Connect();
  return static_cast<int>(Db.Query("SELECT COUNT(*) FROM tasks").Int(0, 0));
}

int TKXDatabaseTaskStore::OpenCount() {
  TKXConnection Db = FDatabase.Connect();
  // Counts only the tasks not yet done.
  return static_cast<int>(Db.Query("SELECT COUNT(*) FROM tasks WHERE NOT done").Int(0, 0));
}
