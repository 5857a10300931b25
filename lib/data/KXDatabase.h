#pragma once
// The application's database: SQLite (a file, by default in the application folder) or
// PostgreSQL (a connection string), behind one shape that fits request handlers:
//
//   TKXConnection Db = Database.Connect();          // from the pool; back to it at scope end
//   TKXTransaction T(Db);
//   Db.Execute("UPDATE tasks SET done = $1 WHERE id = $2", {true, Id});
//   T.Commit();                                     // not reached: rolled back
//   TKXRows Rows = Db.Query("SELECT id, title FROM tasks WHERE owner = $1", {Owner});
//
// Statements name their values $1, $2... and take them bound, never spliced into the text, on
// both databases; each connection keeps its statements prepared. A TKXDatabase is shared by every
// session and request thread; a TKXConnection belongs to the thread that took it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/KXException.h"

// A statement or connection failed: the message says what was run and what the database said.
class EKXDataError : public EKXException {
public:
  using EKXException::EKXException;
};

struct TKXDataSettings {
  TKXDataSettings() = default;
  TKXDataSettings(std::string AConnection) : Connection(std::move(AConnection)) {}
  // "postgresql://..." / "postgres://..." or "key=value ..." for PostgreSQL; otherwise a SQLite
  // file ("sqlite:" in front is optional), relative to the application folder.
  std::string Connection;
  int PoolSize = 4;
  // How long Connect waits for a connection of a full pool before it gives up.
  int WaitMilliseconds = 5000;
  // A folder of numbered .sql files run at start-up ("001_tasks.sql"); empty: none.
  std::string Migrations;
};

// Reads the [DATA] section of AIniFile (Connection, PoolSize, WaitMilliseconds, Migrations)
// over ADefaults; a missing file keeps them. A relative SQLite file or migrations folder is taken
// from AFolder.
TKXDataSettings KXReadDataSettings(const std::string& AIniFile, const std::string& AFolder, TKXDataSettings ADefaults);

// Bytes stored as they are (a BLOB, or bytea), unlike text, which must be UTF-8 without NUL.
struct TKXBlob {
  std::string Bytes;
};

// One bound value.
class TKXParam {
public:
  enum TKind { pkNull, pkInt, pkReal, pkText, pkBlob };
  TKXParam(std::nullptr_t) {}
  TKXParam(int AValue) : FKind(pkInt), FInt(AValue) {}
  TKXParam(int64_t AValue) : FKind(pkInt), FInt(AValue) {}
  TKXParam(bool AValue) : FKind(pkInt), FInt(AValue ? 1 : 0) {}
  TKXParam(double AValue) : FKind(pkReal), FReal(AValue) {}
  TKXParam(const char* AText) : FKind(pkText), FText(AText) {}
  TKXParam(std::string_view AText) : FKind(pkText), FText(AText) {}
  TKXParam(std::string AText) : FKind(pkText), FText(std::move(AText)) {}
  TKXParam(TKXBlob ABlob) : FKind(pkBlob), FText(std::move(ABlob.Bytes)) {}
  TKXParam(const std::optional<std::string>& AText) : FKind(AText ? pkText : pkNull), FText(AText.value_or("")) {}

  TKind Kind() const { return FKind; }
  int64_t Int() const { return FInt; }
  double Real() const { return FReal; }
  // Text and blob bytes.
  const std::string& Text() const { return FText; }
  // The value as text (what a database that takes text parameters is sent).
  std::string AsText() const;

private:
  TKind FKind = pkNull;
  int64_t FInt = 0;
  double FReal = 0;
  std::string FText;
};
using TKXParams = std::vector<TKXParam>;

// The rows a query gave, every value as text (numbers in decimal, booleans as the database writes
// them, blobs as their bytes) or null.
class TKXRows {
public:
  int RowCount() const { return FColumns.empty() ? 0 : static_cast<int>(FCells.size() / FColumns.size()); }
  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  const std::string& ColumnName(int AColumn) const { return FColumns[AColumn]; }
  // -1 when there is no such column.
  int ColumnIndex(std::string_view AName) const;

  bool IsNull(int ARow, int AColumn) const { return !Cell(ARow, AColumn).has_value(); }
  // Empty for null.
  const std::string& Text(int ARow, int AColumn) const;
  int64_t Int(int ARow, int AColumn) const;      // 0 for null; raises on text that is no number
  double Real(int ARow, int AColumn) const;
  bool Bool(int ARow, int AColumn) const;        // 1, t, true (SQLite and PostgreSQL spellings)
  // Column by name (raises when absent).
  const std::string& Text(int ARow, std::string_view AName) const { return Text(ARow, Column(AName)); }
  int64_t Int(int ARow, std::string_view AName) const { return Int(ARow, Column(AName)); }
  bool Bool(int ARow, std::string_view AName) const { return Bool(ARow, Column(AName)); }

  // Filled by the connections.
  void SetColumns(std::vector<std::string> ANames) { FColumns = std::move(ANames); }
  void Add(std::optional<std::string> ACell) { FCells.push_back(std::move(ACell)); }

private:
  const std::optional<std::string>& Cell(int ARow, int AColumn) const;
  int Column(std::string_view AName) const;
  std::vector<std::string> FColumns;
  std::vector<std::optional<std::string>> FCells;   // row after row
};

enum TKXDatabaseKind { dkSQLite, dkPostgreSQL };

// One open session with the database, used by one thread at a time. The two databases implement
// it (KXSQLiteConnection, KXPostgresConnection); applications use TKXConnection.
class IKXDataConnection {
public:
  virtual ~IKXDataConnection() = default;
  virtual TKXDatabaseKind Kind() const = 0;
  // ASQL with $1, $2...: the rows it gives (none for a statement that gives none).
  virtual TKXRows Query(const std::string& ASQL, const TKXParams& AParams) = 0;
  // The rows changed.
  virtual int64_t Execute(const std::string& ASQL, const TKXParams& AParams) = 0;
  // Several statements without parameters (migrations).
  virtual void ExecuteScript(const std::string& ASQL) = 0;
  // Starts a transaction that takes the write lock at once (SQLite) or a plain one.
  virtual void Begin() = 0;
  // False when the connection is lost: the pool drops it instead of handing it out again.
  virtual bool Healthy() = 0;
};

class TKXDatabase;

// A connection lent by the pool for one request (or one piece of work); it goes back when this
// ends. Move-only.
class TKXConnection {
public:
  TKXConnection(TKXConnection&& AOther) noexcept;
  TKXConnection& operator=(TKXConnection&&) = delete;
  TKXConnection(const TKXConnection&) = delete;
  ~TKXConnection();

  TKXDatabaseKind Kind() const { return FConnection->Kind(); }
  TKXRows Query(const std::string& ASQL, const TKXParams& AParams = {});
  int64_t Execute(const std::string& ASQL, const TKXParams& AParams = {});
  // The first column of the first row; nullopt when there is no row or it is null.
  std::optional<std::string> Scalar(const std::string& ASQL, const TKXParams& AParams = {});
  void ExecuteScript(const std::string& ASQL) { FConnection->ExecuteScript(ASQL); }
  IKXDataConnection& Raw() { return *FConnection; }

private:
  friend class TKXDatabase;
  friend class TKXTransaction;
  TKXConnection(TKXDatabase& APool, std::unique_ptr<IKXDataConnection> AConnection);
  TKXDatabase* FPool;
  std::unique_ptr<IKXDataConnection> FConnection;
  bool FInTransaction = false;
};

// Commit or roll back: a transaction left without Commit (an exception) is rolled back.
class TKXTransaction {
public:
  explicit TKXTransaction(TKXConnection& AConnection);
  ~TKXTransaction();
  TKXTransaction(const TKXTransaction&) = delete;
  TKXTransaction& operator=(const TKXTransaction&) = delete;
  void Commit();
  void Rollback();

private:
  TKXConnection& FConnection;
  bool FOpen = true;
};

// The pool: up to PoolSize connections, opened when first needed and kept; a lost one is dropped
// and the next Connect opens a new one (so work goes on once the server is back).
class TKXDatabase {
public:
  explicit TKXDatabase(TKXDataSettings ASettings);
  ~TKXDatabase();
  TKXDatabase(const TKXDatabase&) = delete;
  TKXDatabase& operator=(const TKXDatabase&) = delete;

  // Raises EKXDataError when the database cannot be reached or no connection is free in time.
  TKXConnection Connect();
  TKXDatabaseKind Kind() const { return FKind; }
  const TKXDataSettings& Settings() const { return FSettings; }
  // Runs the settings' migrations (Migrations) not run yet; see KXMigrations.h.
  void Migrate();
  // Connections open now (idle and lent).
  int OpenCount() const;

private:
  friend class TKXConnection;
  std::unique_ptr<IKXDataConnection> Open();
  void GiveBack(std::unique_ptr<IKXDataConnection> AConnection);

  const TKXDataSettings FSettings;
  const TKXDatabaseKind FKind;
  mutable std::mutex FLock;
  std::condition_variable FFreed;
  std::vector<std::unique_ptr<IKXDataConnection>> FIdle;
  int FOpen = 0;
};

// Which database a connection setting names.
TKXDatabaseKind KXDatabaseKindOf(const std::string& AConnection);
// ASQL with $N markers outside quotes and comments written ?N (SQLite's spelling).
std::string KXNumberedToQuestionMarks(const std::string& ASQL);
// Refuses (EKXDataError) text that is not UTF-8 or holds a NUL byte; AIndex counts from 1.
void KXCheckTextParam(const TKXParam& AParam, size_t AIndex);
// "<what> failed: <database message> in statement: <statement>".
std::string KXStatementError(std::string_view AWhat, std::string_view AMessage, std::string_view ASQL);
