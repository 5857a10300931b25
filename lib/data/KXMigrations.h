#pragma once
// Migrations: a folder of numbered .sql files ("001_tasks.sql", "002_due_dates.sql"), run in
// number order, each once per database. Every number run is kept in kx_schema_migrations; one
// start-up runs all that are missing in one transaction, so a failed file leaves the database as
// it was. Several instances starting together on one PostgreSQL server take turns.
//
// Where the two databases need different text (an identity column), a number may have one file
// per database instead: "001_tasks.sqlite.sql" and "001_tasks.postgresql.sql"; each database
// runs its own and skips the other's. Files hold no BEGIN or COMMIT of their own.
#include <string>
#include <vector>

#include "data/KXDatabase.h"

class TKXConnection;

struct TKXMigration {
  int Number = 0;
  std::string File;   // the name, without the folder
};

// The folder's migrations in number order; raises EKXDataError for two files of one number or a
// folder that cannot be read. Files that do not start with a number are not migrations.
std::vector<TKXMigration> KXListMigrations(const std::string& AFolder, TKXDatabaseKind AKind);
// Runs those not run yet; the numbers it ran.
std::vector<int> KXRunMigrations(TKXConnection& AConnection, const std::string& AFolder);
