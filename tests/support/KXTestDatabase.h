#pragma once
// Real databases for tests: a fresh SQLite file, or a PostgreSQL server of the test's own
// (initdb in a temporary folder, started on a free port of 127.0.0.1, stopped and removed at the
// end) with a fresh schema per test.
#include <memory>
#include <string>

#include "KXTestFolders.h"

// A SQLite file in a temporary folder, removed with it.
class TKXTestSQLiteFile {
public:
  TKXTestSQLiteFile() : FFile(FFolder.Path() + "/test.db") {}
  const std::string& Path() const { return FFile; }
  const std::string& Folder() const { return FFolder.Path(); }

private:
  TKXTempFolder FFolder;
  std::string FFile;
};

class TKXTestPostgres {
public:
  // Creates and starts the server; raises std::runtime_error with the tools' output on failure.
  TKXTestPostgres();
  ~TKXTestPostgres();
  TKXTestPostgres(const TKXTestPostgres&) = delete;
  TKXTestPostgres& operator=(const TKXTestPostgres&) = delete;

  // Whether the server's programs are installed (Debian's postgresql package).
  static bool Installed();
  // One server for the whole test program, started on first use.
  static TKXTestPostgres& Shared();

  int Port() const { return FPort; }
  // "host=127.0.0.1 port=N user=postgres dbname=postgres" and, with ASchema, its search path.
  std::string Connection(const std::string& ASchema = {}) const;
  // A schema made for one test: its connection string sees only its tables.
  std::string FreshSchema();
  // Stopping and starting again on the same port and data (the server going away mid-run).
  void Stop();
  void Start();

private:
  std::string Run(const std::string& ACommand) const;
  std::unique_ptr<TKXTempFolder> FFolder;
  std::string FBin, FData;
  int FPort = 0;
  int FSchemas = 0;
  bool FRunning = false;
};
