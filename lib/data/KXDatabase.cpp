/*
 * Implements the data layer: reading the [DATA] settings, the parameter and row value types, lent
 * connections with their transactions, and the connection pool. KXReadDataSettings fills the
 * TKXDataSettings that TKXDatabase takes. Connect hands out a TKXConnection, either from the idle
 * list or newly opened, and that object's destructor returns the session through GiveBack. FLock
 * guards the idle list and the open count, and FFreed wakes callers waiting in Connect whenever a
 * slot or session frees.
 */
#include "data/KXDatabase.h"

#include <charconv>
#include <cstring>
#include <filesystem>

#include <ini.h>

#include "data/KXMigrations.h"
#include "data/KXPostgresConnection.h"
#include "data/KXSQLiteConnection.h"

namespace {

bool StartsWith(std::string_view AText, std::string_view APrefix) { return AText.substr(0, APrefix.size()) == APrefix; }

// Walks S one sequence at a time: the lead byte gives the length (2 to 4) and its payload bits,
// and each continuation byte must be 10xxxxxx and adds six bits. Example: C3 A9 gives (0x03 << 6)
// | 0x29 = 0xE9, which is accepted; C0 80 decodes to 0 in two bytes and is refused as overlong.
bool IsValidUTF8(std::string_view S) {
  size_t I = 0;
  while (I < S.size()) {
    const auto C = static_cast<unsigned char>(S[I]);
    size_t Len;
    uint32_t Code;
    if (C < 0x80) { ++I; continue; }
    if ((C & 0xE0) == 0xC0) { Len = 2; Code = C & 0x1F; }
    else if ((C & 0xF0) == 0xE0) { Len = 3; Code = C & 0x0F; }
    else if ((C & 0xF8) == 0xF0) { Len = 4; Code = C & 0x07; }
    else return false;
    if (I + Len > S.size()) return false;
    for (size_t K = 1; K < Len; ++K) {
      const auto N = static_cast<unsigned char>(S[I + K]);
      if ((N & 0xC0) != 0x80) return false;
      Code = (Code << 6) | (N & 0x3F);
    }
    // overlong forms, surrogates and code points past the last one
    if ((Len == 2 && Code < 0x80) || (Len == 3 && Code < 0x800) || (Len == 4 && Code < 0x10000) ||
        (Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF)
      return false;
    I += Len;
  }
  return true;
}

// An empty path stays empty, so an unset Migrations folder stays unset. A path starting with '/',
// or an empty AFolder, leaves APath as it is.
std::string Absolute(const std::string& APath, const std::string& AFolder) {
  if (APath.empty() || APath.front() == '/' || AFolder.empty()) return APath;
  return (std::filesystem::path(AFolder) / APath).string();
}

// inih callback: keys outside [DATA] and unknown keys are ignored, and section and key are
// compared without regard to case. Returning 1 lets parsing go on.
int IniHandler(void* AUser, const char* ASection, const char* AName, const char* AValue) {
  auto* S = static_cast<TKXDataSettings*>(AUser);
  if (strcasecmp(ASection, "DATA") != 0) return 1;
  const std::string Value = AValue;
  // The whole value must be a positive decimal: "0", "-3" and "4x" all raise.
  auto Number = [&](int& VTarget) {
    int N = 0;
    const auto [End, Ec] = std::from_chars(Value.data(), Value.data() + Value.size(), N);
    if (Ec != std::errc() || End != Value.data() + Value.size() || N < 1)
      throw EKXDataError("Invalid value for [DATA] " + std::string(AName) + ": \"" + Value + "\"");
    VTarget = N;
  };
  if (strcasecmp(AName, "Connection") == 0) S->Connection = Value;
  else if (strcasecmp(AName, "PoolSize") == 0) Number(S->PoolSize);
  else if (strcasecmp(AName, "WaitMilliseconds") == 0) Number(S->WaitMilliseconds);
  else if (strcasecmp(AName, "Migrations") == 0) S->Migrations = Value;
  return 1;
}

}  // namespace

// File values replace ADefaults key by key. Example: Connection "sqlite:app.db" with AFolder
// "/srv/app" becomes "/srv/app/app.db" with the prefix dropped; a PostgreSQL string is left as
// written.
TKXDataSettings KXReadDataSettings(const std::string& AIniFile, const std::string& AFolder, TKXDataSettings ADefaults) {
  TKXDataSettings S = std::move(ADefaults);
  if (FILE* F = fopen(AIniFile.c_str(), "r")) {
    ini_parse_file(F, IniHandler, &S);
    fclose(F);
  }
  if (KXDatabaseKindOf(S.Connection) == dkSQLite) {
    std::string File = StartsWith(S.Connection, "sqlite:") ? S.Connection.substr(7) : S.Connection;
    S.Connection = Absolute(File, AFolder);
  }
  S.Migrations = Absolute(S.Migrations, AFolder);
  return S;
}

TKXDatabaseKind KXDatabaseKindOf(const std::string& AConnection) {
  if (StartsWith(AConnection, "postgresql://") || StartsWith(AConnection, "postgres://")) return dkPostgreSQL;
  if (!StartsWith(AConnection, "sqlite:") && AConnection.find('=') != std::string::npos) return dkPostgreSQL;
  return dkSQLite;
}

// Only the '$' of a '$' followed by a digit 1 to 9 is replaced, so "$12" becomes "?12" while "$0"
// and "$x" stay. Text from a quote to its matching quote, and a -- comment up to the line end, is
// copied unchanged, so a "$1" there is left alone. An unclosed quote copies the rest of the text.
std::string KXNumberedToQuestionMarks(const std::string& ASQL) {
  std::string Out;
  Out.reserve(ASQL.size());
  for (size_t I = 0; I < ASQL.size(); ++I) {
    const char C = ASQL[I];
    if (C == '\'' || C == '"') {
      const size_t End = ASQL.find(C, I + 1);
      const size_t Stop = End == std::string::npos ? ASQL.size() : End + 1;
      Out.append(ASQL, I, Stop - I);
      I = Stop - 1;
    } else if (C == '-' && I + 1 < ASQL.size() && ASQL[I + 1] == '-') {
      const size_t End = ASQL.find('\n', I);
      const size_t Stop = End == std::string::npos ? ASQL.size() : End;
      Out.append(ASQL, I, Stop - I);
      I = Stop - 1;
    } else if (C == '$' && I + 1 < ASQL.size() && ASQL[I + 1] >= '1' && ASQL[I + 1] <= '9') {
      Out += '?';
    } else {
      Out += C;
    }
  }
  return Out;
}

void KXCheckTextParam(const TKXParam& AParam, size_t AIndex) {
  if (AParam.Kind() != TKXParam::pkText) return;
  const std::string& T = AParam.Text();
  if (T.find('\0') != std::string::npos)
    throw EKXDataError("Parameter $" + std::to_string(AIndex) + " holds a NUL byte: text cannot, store bytes as a blob");
  if (!IsValidUTF8(T)) throw EKXDataError("Parameter $" + std::to_string(AIndex) + " is not valid UTF-8 text");
}

std::string KXStatementError(std::string_view AWhat, std::string_view AMessage, std::string_view ASQL) {
  std::string Message(AMessage);
  while (!Message.empty() && (Message.back() == '\n' || Message.back() == ' ')) Message.pop_back();
  return std::string(AWhat) + " failed: " + Message + " in statement: " + std::string(ASQL);
}

// ---------------------------------------------------------------------------------------------
// Values

std::string TKXParam::AsText() const {
  // Booleans were stored as 1 or 0 and go out as "1" or "0". to_chars writes the shortest text
  // that reads back to the same double, e.g. "0.1". Null and blob fall through to FText, which is
  // empty for null.
  switch (FKind) {
    case pkInt: return std::to_string(FInt);
    case pkReal: {
      char Buffer[32];
      const auto R = std::to_chars(Buffer, Buffer + sizeof Buffer, FReal);
      return std::string(Buffer, R.ptr);
    }
    default: return FText;
  }
}

int TKXRows::ColumnIndex(std::string_view AName) const {
  for (size_t I = 0; I < FColumns.size(); ++I)
    if (FColumns[I] == AName) return static_cast<int>(I);
  return -1;
}

int TKXRows::Column(std::string_view AName) const {
  const int I = ColumnIndex(AName);
  if (I < 0) throw EKXDataError("No column \"" + std::string(AName) + "\" in the rows");
  return I;
}

// Cells are stored row after row: with 3 columns, row 2 column 1 is FCells[2 * 3 + 1] = FCells[7].
// Indexes out of range raise instead of reading past the vector.
const std::optional<std::string>& TKXRows::Cell(int ARow, int AColumn) const {
  if (ARow < 0 || ARow >= RowCount() || AColumn < 0 || AColumn >= ColumnCount())
    throw EKXDataError("No cell at row " + std::to_string(ARow) + ", column " + std::to_string(AColumn));
  return FCells[static_cast<size_t>(ARow) * FColumns.size() + AColumn];
}

const std::string& TKXRows::Text(int ARow, int AColumn) const {
  static const std::string Empty;
  const auto& C = Cell(ARow, AColumn);
  return C ? *C : Empty;
}

// The whole cell must parse as a 64-bit decimal: "42" gives 42, while "4.2", " 42" and a value
// beyond int64 raise.
int64_t TKXRows::Int(int ARow, int AColumn) const {
  const auto& C = Cell(ARow, AColumn);
  if (!C) return 0;
  int64_t N = 0;
  const auto [End, Ec] = std::from_chars(C->data(), C->data() + C->size(), N);
  if (Ec != std::errc() || End != C->data() + C->size())
    throw EKXDataError("Column " + FColumns[AColumn] + " holds \"" + *C + "\", not a whole number");
  return N;
}

double TKXRows::Real(int ARow, int AColumn) const {
  const auto& C = Cell(ARow, AColumn);
  if (!C) return 0;
  double N = 0;
  const auto [End, Ec] = std::from_chars(C->data(), C->data() + C->size(), N);
  if (Ec != std::errc() || End != C->data() + C->size())
    throw EKXDataError("Column " + FColumns[AColumn] + " holds \"" + *C + "\", not a number");
  return N;
}

// Null reads as empty and so as false; any other text, such as "yes", is false too.
bool TKXRows::Bool(int ARow, int AColumn) const {
  const std::string& T = Text(ARow, AColumn);
  return T == "1" || T == "t" || T == "true";
}

// ---------------------------------------------------------------------------------------------
// Connections lent by the pool

TKXConnection::TKXConnection(TKXDatabase& APool, std::unique_ptr<IKXDataConnection> AConnection)
    : FPool(&APool), FConnection(std::move(AConnection)) {}

TKXConnection::TKXConnection(TKXConnection&& AOther) noexcept
    : FPool(AOther.FPool), FConnection(std::move(AOther.FConnection)), FInTransaction(AOther.FInTransaction) {}

// A moved-from object holds no connection and returns nothing to the pool.
TKXConnection::~TKXConnection() {
  if (FConnection) FPool->GiveBack(std::move(FConnection));
}

TKXRows TKXConnection::Query(const std::string& ASQL, const TKXParams& AParams) {
  for (size_t I = 0; I < AParams.size(); ++I) KXCheckTextParam(AParams[I], I + 1);
  return FConnection->Query(ASQL, AParams);
}

int64_t TKXConnection::Execute(const std::string& ASQL, const TKXParams& AParams) {
  for (size_t I = 0; I < AParams.size(); ++I) KXCheckTextParam(AParams[I], I + 1);
  return FConnection->Execute(ASQL, AParams);
}

// IsNull is tested first because Text gives empty for null, which would hide the difference.
std::optional<std::string> TKXConnection::Scalar(const std::string& ASQL, const TKXParams& AParams) {
  const TKXRows Rows = Query(ASQL, AParams);
  if (Rows.RowCount() == 0 || Rows.ColumnCount() == 0 || Rows.IsNull(0, 0)) return std::nullopt;
  return Rows.Text(0, 0);
}

// FInTransaction is set only after Begin succeeds, so a failed Begin leaves the connection free
// for a later transaction.
TKXTransaction::TKXTransaction(TKXConnection& AConnection) : FConnection(AConnection) {
  if (FConnection.FInTransaction) throw EKXDataError("A transaction is already open on this connection");
  FConnection.FConnection->Begin();
  FConnection.FInTransaction = true;
}

// Only a transaction neither committed nor rolled back is rolled back here. A destructor must not
// throw, so any failure is swallowed.
TKXTransaction::~TKXTransaction() {
  if (!FOpen) return;
  try {
    Rollback();
  } catch (...) {
    // A lost connection has rolled back already; the pool drops it.
  }
}

void TKXTransaction::Commit() {
  FOpen = false;
  FConnection.FInTransaction = false;
  FConnection.FConnection->Execute("COMMIT", {});
}

void TKXTransaction::Rollback() {
  FOpen = false;
  FConnection.FInTransaction = false;
  FConnection.FConnection->Execute("ROLLBACK", {});
}

// ---------------------------------------------------------------------------------------------
// The pool

TKXDatabase::TKXDatabase(TKXDataSettings ASettings)
    : FSettings(std::move(ASettings)), FKind(KXDatabaseKindOf(FSettings.Connection)) {
  if (FSettings.Connection.empty()) throw EKXDataError("No database connection is set ([DATA] Connection)");
  if (FSettings.PoolSize < 1) throw EKXDataError("The pool needs at least one connection");
}

TKXDatabase::~TKXDatabase() = default;

std::unique_ptr<IKXDataConnection> TKXDatabase::Open() {
  if (FKind == dkPostgreSQL) return KXOpenPostgreSQL(FSettings.Connection);
  const std::string& C = FSettings.Connection;
  return KXOpenSQLite(StartsWith(C, "sqlite:") ? C.substr(7) : C);
}

// FOpen counts idle, lent and opening sessions. A caller waits on FFreed while none is idle and
// the count is at PoolSize. The loop rechecks after each wake-up, so a session freed just at the
// deadline is still taken.
TKXConnection TKXDatabase::Connect() {
  std::unique_lock<std::mutex> Guard(FLock);
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FSettings.WaitMilliseconds);
  while (FIdle.empty() && FOpen >= FSettings.PoolSize) {
    if (FFreed.wait_until(Guard, Deadline) == std::cv_status::timeout && FIdle.empty() && FOpen >= FSettings.PoolSize)
      throw EKXDataError("No database connection came free within " + std::to_string(FSettings.WaitMilliseconds) +
                         " ms (pool of " + std::to_string(FSettings.PoolSize) + ")");
  }
  // Idle sessions are taken newest first. A dead one is dropped and frees its slot; when none is
  // left, a new one is opened below.
  while (!FIdle.empty()) {
    std::unique_ptr<IKXDataConnection> C = std::move(FIdle.back());
    FIdle.pop_back();
    if (C->Healthy()) return TKXConnection(*this, std::move(C));
    --FOpen;   // lost while idle (the server restarted): a new one replaces it
  }
  ++FOpen;   // the slot is taken while the connection opens, outside the lock
  // Opening may take long (a network connect), so other threads can take or return sessions
  // meanwhile.
  Guard.unlock();
  try {
    return TKXConnection(*this, Open());
  } catch (...) {
    // A failed open gives its slot back and wakes one waiter, which may then open its own.
    Guard.lock();
    --FOpen;
    FFreed.notify_one();
    throw;
  }
}

// Health is checked, and a lost session destroyed, before the lock is taken, so its teardown does
// not hold up other threads.
void TKXDatabase::GiveBack(std::unique_ptr<IKXDataConnection> AConnection) {
  const bool Keep = AConnection->Healthy();
  if (!Keep) AConnection.reset();
  std::lock_guard<std::mutex> Guard(FLock);
  if (Keep) FIdle.push_back(std::move(AConnection));
  else --FOpen;
  FFreed.notify_one();
}

int TKXDatabase::OpenCount() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FOpen;
}

void TKXDatabase::Migrate() {
  if (FSettings.Migrations.empty()) return;
  TKXConnection C = Connect();
  KXRunMigrations(C, FSettings.Migrations);
}
