/*
 * Lists the numbered .sql files of a migrations folder and runs, on one lent connection, those not
 * yet recorded in kx_schema_migrations. KXListMigrations yields the files for the connection's
 * database kind in number order. KXRunMigrations opens one transaction, takes a PostgreSQL
 * advisory lock, creates the record table when absent, runs each missing file and records its
 * number, then commits.
 */
#include "data/KXMigrations.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "data/KXDatabase.h"

namespace fs = std::filesystem;

namespace {
// Any number: what matters is that every instance of the application takes the same one.
constexpr const char* kPostgresLock = "SELECT pg_advisory_xact_lock(4205170001)";

std::string ReadFile(const fs::path& APath) {
  std::ifstream In(APath, std::ios::binary);
  if (!In) throw EKXDataError("Cannot read the migration " + APath.string());
  std::ostringstream Text;
  Text << In.rdbuf();
  return Text.str();
}
}  // namespace

// Files with the other database's suffix are skipped; on SQLite, "001_tasks.sqlite.sql" is kept
// and "001_tasks.postgresql.sql" is not. stoi reads the leading digits, so "007_x.sql" is number
// 7. After sorting, equal numbers sit side by side: "001_a.sql" and "1_b.sql" both give 1 and
// raise.
std::vector<TKXMigration> KXListMigrations(const std::string& AFolder, TKXDatabaseKind AKind) {
  const std::string Other = AKind == dkSQLite ? ".postgresql.sql" : ".sqlite.sql";
  std::vector<TKXMigration> List;
  std::error_code Ec;
  fs::directory_iterator It(AFolder, Ec);
  if (Ec) throw EKXDataError("Cannot read the migrations folder " + AFolder + ": " + Ec.message());
  for (const auto& Entry : It) {
    const std::string Name = Entry.path().filename().string();
    if (Entry.path().extension() != ".sql" || Name.empty() || !isdigit(static_cast<unsigned char>(Name[0])) ||
        (Name.size() > Other.size() && Name.compare(Name.size() - Other.size(), Other.size(), Other) == 0))
      continue;
    List.push_back({std::stoi(Name), Name});
  }
  std::sort(List.begin(), List.end(), [](const auto& A, const auto& B) { return A.Number < B.Number; });
  for (size_t I = 1; I < List.size(); ++I)
    if (List[I].Number == List[I - 1].Number)
      throw EKXDataError("Two migrations have the number " + std::to_string(List[I].Number) + ": " + List[I - 1].File +
                         " and " + List[I].File);
  return List;
}

std::vector<int> KXRunMigrations(TKXConnection& AConnection, const std::string& AFolder) {
  const std::vector<TKXMigration> List = KXListMigrations(AFolder, AConnection.Kind());
  std::vector<int> Ran;
  TKXTransaction T(AConnection);
  // The advisory lock holds until this transaction ends, so a second instance starting at once
  // waits here and then reads the numbers the first recorded.
  if (AConnection.Kind() == dkPostgreSQL) AConnection.Query(kPostgresLock);
  AConnection.ExecuteScript(
      "CREATE TABLE IF NOT EXISTS kx_schema_migrations (number INTEGER PRIMARY KEY, file TEXT NOT NULL)");
  std::set<int> Done;
  const TKXRows Rows = AConnection.Query("SELECT number FROM kx_schema_migrations");
  for (int R = 0; R < Rows.RowCount(); ++R) Done.insert(static_cast<int>(Rows.Int(R, 0)));
  for (const TKXMigration& M : List) {
    if (Done.count(M.Number)) continue;
    try {
      AConnection.ExecuteScript(ReadFile(fs::path(AFolder) / M.File));
    } catch (const EKXDataError& E) {
      throw EKXDataError("Migration " + M.File + ": " + E.what());
    }
    AConnection.Execute("INSERT INTO kx_schema_migrations (number, file) VALUES ($1, $2)", {M.Number, M.File});
    Ran.push_back(M.Number);
  }
  T.Commit();
  return Ran;
}
