/*
 * Implements IKXDataConnection over libpq. Each distinct SQL text is prepared once per connection,
 * under a generated name kept in FStatements. Query and Execute both go through Run, which binds
 * the parameters and runs the prepared statement, and through Check, which turns a failed result
 * into EKXDataError. Results are held in TResult, so PQclear runs on every path, including a
 * thrown error.
 */
#include "data/KXPostgresConnection.h"

#include <unordered_map>

#include <libpq-fe.h>

namespace {

constexpr Oid kByteaOid = 17;

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// bytea comes back in its text form, "\x" and two hex digits a byte.
std::string ByteaFromText(const char* AText, int ALength) {
  // Text not in the \x form is returned as it is. Example: "\x4142" gives "AB".
  if (ALength < 2 || AText[0] != '\\' || AText[1] != 'x') return std::string(AText, ALength);
  std::string Out;
  Out.reserve((ALength - 2) / 2);
  for (int I = 2; I + 1 < ALength; I += 2) Out += static_cast<char>(HexDigit(AText[I]) * 16 + HexDigit(AText[I + 1]));
  return Out;
}

struct TResultDeleter {
  void operator()(PGresult* R) const { PQclear(R); }
};
using TResult = std::unique_ptr<PGresult, TResultDeleter>;

class TKXPostgresConnection : public IKXDataConnection {
public:
  // A failed connect still returns a PGconn holding the message, so the message is read before
  // PQfinish frees it.
  explicit TKXPostgresConnection(const std::string& AConnection) : FConn(PQconnectdb(AConnection.c_str())) {
    if (!FConn || PQstatus(FConn) != CONNECTION_OK) {
      const std::string Message = FConn ? PQerrorMessage(FConn) : "out of memory";
      PQfinish(FConn);
      throw EKXDataError("Cannot connect to the database: " + Trimmed(Message));
    }
    PQsetClientEncoding(FConn, "UTF8");
    // Notices (a table that exists already) are not errors; they stay out of the process's output.
    PQsetNoticeProcessor(FConn, [](void*, const char*) {}, nullptr);
  }
  ~TKXPostgresConnection() override { PQfinish(FConn); }

  TKXDatabaseKind Kind() const override { return dkPostgreSQL; }

  TKXRows Query(const std::string& ASQL, const TKXParams& AParams) override {
    TResult R = Run(ASQL, AParams);
    TKXRows Rows;
    const int Columns = PQnfields(R.get()), Count = PQntuples(R.get());
    std::vector<std::string> Names;
    for (int C = 0; C < Columns; ++C) Names.emplace_back(PQfname(R.get(), C));
    Rows.SetColumns(std::move(Names));
    // Cells are added row after row, matching TKXRows's layout. bytea columns are decoded to their
    // bytes; every other type keeps PostgreSQL's text form.
    for (int Row = 0; Row < Count; ++Row)
      for (int C = 0; C < Columns; ++C) {
        if (PQgetisnull(R.get(), Row, C)) {
          Rows.Add(std::nullopt);
          continue;
        }
        const char* V = PQgetvalue(R.get(), Row, C);
        const int Length = PQgetlength(R.get(), Row, C);
        Rows.Add(PQftype(R.get(), C) == kByteaOid ? ByteaFromText(V, Length) : std::string(V, Length));
      }
    return Rows;
  }

  int64_t Execute(const std::string& ASQL, const TKXParams& AParams) override {
    TResult R = Run(ASQL, AParams);
    // PQcmdTuples gives an empty string for commands that report no row count, such as BEGIN,
    // hence 0.
    const char* Changed = PQcmdTuples(R.get());
    return *Changed ? std::stoll(Changed) : 0;
  }

  void ExecuteScript(const std::string& ASQL) override {
    TResult R(PQexec(FConn, ASQL.c_str()));
    Check(R.get(), "Script", ASQL);
  }

  void Begin() override { Execute("BEGIN", {}); }

  bool Healthy() override { return PQstatus(FConn) == CONNECTION_OK; }

private:
  static std::string Trimmed(std::string AText) {
    while (!AText.empty() && (AText.back() == '\n' || AText.back() == ' ')) AText.pop_back();
    return AText;
  }

  void Check(PGresult* R, std::string_view AWhat, const std::string& ASQL) {
    const ExecStatusType S = R ? PQresultStatus(R) : PGRES_FATAL_ERROR;
    if (S == PGRES_COMMAND_OK || S == PGRES_TUPLES_OK) return;
    const std::string Message = R ? PQresultErrorMessage(R) : PQerrorMessage(FConn);
    // The connection status after a failure tells a lost server apart from a statement error, and
    // the message says which.
    if (PQstatus(FConn) != CONNECTION_OK)
      throw EKXDataError(KXStatementError(AWhat, "the connection to the database was lost: " + Trimmed(Message), ASQL));
    throw EKXDataError(KXStatementError(AWhat, Message, ASQL));
  }

  // Texts keeps the strings alive while Values points into them. A null parameter leaves its
  // pointer null, which libpq sends as NULL. Blobs go in binary format (1) with their length, so
  // their bytes pass unchanged; everything else goes as text (0), and results are asked for as
  // text.
  TResult Run(const std::string& ASQL, const TKXParams& AParams) {
    const std::string& Name = Prepared(ASQL);
    std::vector<std::string> Texts(AParams.size());
    std::vector<const char*> Values(AParams.size());
    std::vector<int> Lengths(AParams.size()), Formats(AParams.size());
    for (size_t I = 0; I < AParams.size(); ++I) {
      const TKXParam& P = AParams[I];
      if (P.Kind() == TKXParam::pkNull) continue;
      Texts[I] = P.AsText();
      Values[I] = Texts[I].c_str();
      Lengths[I] = static_cast<int>(Texts[I].size());
      Formats[I] = P.Kind() == TKXParam::pkBlob ? 1 : 0;
    }
    TResult R(PQexecPrepared(FConn, Name.c_str(), static_cast<int>(AParams.size()), Values.data(), Lengths.data(),
                             Formats.data(), 0));
    Check(R.get(), "Statement", ASQL);
    return R;
  }

  // Names run kx1, kx2 and so on from the map's size. A statement that fails to prepare is not
  // stored, so the next statement reuses that name.
  const std::string& Prepared(const std::string& ASQL) {
    auto It = FStatements.find(ASQL);
    if (It != FStatements.end()) return It->second;
    std::string Name = "kx" + std::to_string(FStatements.size() + 1);
    TResult R(PQprepare(FConn, Name.c_str(), ASQL.c_str(), 0, nullptr));
    Check(R.get(), "Statement", ASQL);
    return FStatements.emplace(ASQL, std::move(Name)).first->second;
  }

  PGconn* FConn;
  std::unordered_map<std::string, std::string> FStatements;
};

}  // namespace

std::unique_ptr<IKXDataConnection> KXOpenPostgreSQL(const std::string& AConnection) {
  return std::make_unique<TKXPostgresConnection>(AConnection);
}
