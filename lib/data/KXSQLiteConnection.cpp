/*
 * Opens a SQLite file as a data connection and runs statements on it, caching each prepared
 * statement under the caller's SQL text. Query and Execute both go through Prepare, which prepares
 * on first use, checks the value count and binds the values. They then step the statement and hand
 * it to Finish, which resets it and clears its bindings before any error is thrown. ExecuteScript
 * runs whole texts without the cache.
 */
#include "data/KXSQLiteConnection.h"

#include <unordered_map>

#include <sqlite3.h>

namespace {

// How long a step waits on another connection's lock before failing as busy.
constexpr int kBusyMilliseconds = 5000;

class TKXSQLiteConnection : public IKXDataConnection {
public:
  explicit TKXSQLiteConnection(const std::string& AFile) {
    const int Rc = sqlite3_open_v2(AFile.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (Rc != SQLITE_OK) {
      // A failed open may still leave a handle: its message is the more precise one, and it must
      // still be closed.
      const std::string Message = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(Rc);
      sqlite3_close(FDb);
      FDb = nullptr;
      throw EKXDataError("Cannot open the database \"" + AFile + "\": " + Message);
    }
    sqlite3_extended_result_codes(FDb, 1);
    sqlite3_busy_timeout(FDb, kBusyMilliseconds);
    // WAL lets readers go on while one writes; a read-only file keeps its journal mode.
    sqlite3_exec(FDb, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(FDb, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
  }
  ~TKXSQLiteConnection() override {
    // Statements are finalized first, because sqlite3_close refuses to close a database that still
    // has unfinalized statements.
    for (auto& [Sql, Stmt] : FStatements) sqlite3_finalize(Stmt);
    sqlite3_close(FDb);
  }

  TKXDatabaseKind Kind() const override { return dkSQLite; }

  TKXRows Query(const std::string& ASQL, const TKXParams& AParams) override {
    sqlite3_stmt* S = Prepare(ASQL, AParams);
    TKXRows Rows;
    const int Columns = sqlite3_column_count(S);
    std::vector<std::string> Names;
    for (int C = 0; C < Columns; ++C) Names.emplace_back(sqlite3_column_name(S, C));
    Rows.SetColumns(std::move(Names));
    int Rc;
    while ((Rc = sqlite3_step(S)) == SQLITE_ROW) {
      for (int C = 0; C < Columns; ++C) {
        const int Type = sqlite3_column_type(S, C);
        // Values that are neither null nor blob come back as text, so an integer 42 arrives as
        // "42".
        if (Type == SQLITE_NULL) {
          Rows.Add(std::nullopt);
        } else if (Type == SQLITE_BLOB) {
          const void* P = sqlite3_column_blob(S, C);
          Rows.Add(std::string(static_cast<const char*>(P), sqlite3_column_bytes(S, C)));
        } else {
          // The text is fetched before its length, so sqlite3_column_bytes measures the text form.
          const auto* P = reinterpret_cast<const char*>(sqlite3_column_text(S, C));
          Rows.Add(std::string(P, sqlite3_column_bytes(S, C)));
        }
      }
    }
    Finish(S, Rc, ASQL);
    return Rows;
  }

  int64_t Execute(const std::string& ASQL, const TKXParams& AParams) override {
    sqlite3_stmt* S = Prepare(ASQL, AParams);
    int Rc;
    while ((Rc = sqlite3_step(S)) == SQLITE_ROW) {
    }
    Finish(S, Rc, ASQL);
    // Rows changed by the most recent insert, update or delete on this connection, so a statement
    // that changes none reports the count of an earlier one.
    return sqlite3_changes64(FDb);
  }

  void ExecuteScript(const std::string& ASQL) override {
    char* Error = nullptr;
    if (sqlite3_exec(FDb, ASQL.c_str(), nullptr, nullptr, &Error) != SQLITE_OK) {
      const std::string Message = Error ? Error : sqlite3_errmsg(FDb);
      sqlite3_free(Error);
      throw EKXDataError(KXStatementError("Script", Message, ASQL));
    }
  }

  // The write lock at once: a deferred transaction that reads first and writes later can find
  // another writer in the way with no chance to wait for it.
  void Begin() override { Execute("BEGIN IMMEDIATE", {}); }

  // The constructor throws whenever no handle is left, so every built connection reports itself
  // healthy.
  bool Healthy() override { return FDb != nullptr; }

private:
  sqlite3_stmt* Prepare(const std::string& ASQL, const TKXParams& AParams) {
    // A reference into the cache: a new entry starts null, and on a failed prepare it is erased so
    // no null entry stays behind.
    sqlite3_stmt*& S = FStatements[ASQL];
    if (!S) {
      const std::string Sql = KXNumberedToQuestionMarks(ASQL);
      if (sqlite3_prepare_v3(FDb, Sql.c_str(), static_cast<int>(Sql.size()), SQLITE_PREPARE_PERSISTENT, &S, nullptr) != SQLITE_OK) {
        FStatements.erase(ASQL);
        throw EKXDataError(KXStatementError("Statement", sqlite3_errmsg(FDb), ASQL));
      }
      if (!S) {   // only a comment or blanks
        FStatements.erase(ASQL);
        throw EKXDataError(KXStatementError("Statement", "no statement", ASQL));
      }
    }
    // Two placeholders given three values throw "it takes 2 values, 3 given".
    const int Wanted = sqlite3_bind_parameter_count(S);
    if (Wanted != static_cast<int>(AParams.size())) {
      throw EKXDataError(KXStatementError("Statement", "it takes " + std::to_string(Wanted) + " values, " +
                                                          std::to_string(AParams.size()) + " given", ASQL));
    }
    for (int I = 0; I < Wanted; ++I) {
      const TKXParam& P = AParams[I];
      int Rc = SQLITE_OK;
      switch (P.Kind()) {
        case TKXParam::pkNull: Rc = sqlite3_bind_null(S, I + 1); break;
        case TKXParam::pkInt: Rc = sqlite3_bind_int64(S, I + 1, P.Int()); break;
        case TKXParam::pkReal: Rc = sqlite3_bind_double(S, I + 1, P.Real()); break;
        case TKXParam::pkText:
          // SQLITE_STATIC binds without copying: the library reads the caller's values in place,
          // so Finish must clear the bindings before those values go away.
          Rc = sqlite3_bind_text64(S, I + 1, P.Text().data(), P.Text().size(), SQLITE_STATIC, SQLITE_UTF8);
          break;
        case TKXParam::pkBlob:
          Rc = sqlite3_bind_blob64(S, I + 1, P.Text().data(), P.Text().size(), SQLITE_STATIC);
          break;
      }
      if (Rc != SQLITE_OK) {
        sqlite3_clear_bindings(S);
        throw EKXDataError(KXStatementError("Binding $" + std::to_string(I + 1), sqlite3_errmsg(FDb), ASQL));
      }
    }
    return S;
  }

  // Resets the statement for its next use (its bindings point into the caller's values).
  void Finish(sqlite3_stmt* S, int ARc, const std::string& ASQL) {
    std::string Message;
    if (ARc != SQLITE_DONE) Message = sqlite3_errmsg(FDb);
    // Reset on success and failure alike, so the cached statement is ready for its next use.
    sqlite3_reset(S);
    sqlite3_clear_bindings(S);
    if (ARc != SQLITE_DONE) throw EKXDataError(KXStatementError("Statement", Message, ASQL));
  }

  sqlite3* FDb = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> FStatements;
};

}  // namespace

std::unique_ptr<IKXDataConnection> KXOpenSQLite(const std::string& AFile) {
  return std::make_unique<TKXSQLiteConnection>(AFile);
}
