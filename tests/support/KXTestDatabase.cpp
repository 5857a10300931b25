/*
 * Runs a private PostgreSQL server for the tests. The constructor finds the newest installed
 * server's programs, initialises a cluster in a temporary folder, picks a free loopback port and
 * starts the server there. Shared keeps one instance per process, stopped when that instance is
 * destroyed. FreshSchema creates a new schema and returns a connection string whose search path
 * points at it, so each test gets its own tables on the shared server. As root, commands run as
 * the postgres account.
 */
#include "KXTestDatabase.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The newest installed server's programs, or empty.
std::string ServerBin() {
  std::vector<fs::path> Found;
  std::error_code Ec;
  for (const auto& E : fs::directory_iterator("/usr/lib/postgresql", Ec))
    if (fs::exists(E.path() / "bin" / "initdb")) Found.push_back(E.path() / "bin");
  if (Found.empty()) return {};
  // Version folders are compared as numbers, so 9 sorts before 16, whereas a string sort would put
  // "16" first.
  std::sort(Found.begin(), Found.end(), [](const fs::path& A, const fs::path& B) {
    return std::stoi(A.parent_path().filename().string()) < std::stoi(B.parent_path().filename().string());
  });
  return Found.back().string();
}

int FreePort() {
  const int S = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  // The port stays zero, so bind lets the system choose one, and getsockname reads it back. The
  // socket is closed before the server binds that port.
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof A;
  if (bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 || getsockname(S, reinterpret_cast<sockaddr*>(&A), &Len) != 0) {
    close(S);
    throw std::runtime_error("no free port for the test database");
  }
  close(S);
  return ntohs(A.sin_port);
}

}  // namespace

bool TKXTestPostgres::Installed() { return !ServerBin().empty(); }

TKXTestPostgres& TKXTestPostgres::Shared() {
  static TKXTestPostgres Server;
  return Server;
}

TKXTestPostgres::TKXTestPostgres() : FFolder(std::make_unique<TKXTempFolder>()), FBin(ServerBin()) {
  if (FBin.empty()) throw std::runtime_error("PostgreSQL's server is not installed (Debian package postgresql)");
  FData = FFolder->Path() + "/data";
  // The server refuses to run as root: as root, it runs as the postgres account.
  if (geteuid() == 0) {
    const passwd* P = getpwnam("postgres");
    if (!P || chown(FFolder->Path().c_str(), P->pw_uid, P->pw_gid) != 0)
      throw std::runtime_error("running as root, the test database needs the postgres account");
  }
  Run(FBin + "/initdb -D " + FData + " -U postgres -A trust -E UTF8 --no-locale --no-sync");
  FPort = FreePort();
  Start();
}

TKXTestPostgres::~TKXTestPostgres() {
  try {
    // Failures are swallowed, so stopping never throws out of the destructor.
    Stop();
  } catch (...) {
  }
}

std::string TKXTestPostgres::Run(const std::string& ACommand) const {
  // Errors are folded into the output, so a failed command's exception carries its messages.
  const std::string Command = (geteuid() == 0 ? "runuser -u postgres -- " : "") + ACommand + " 2>&1";
  std::string Output;
  FILE* P = popen(Command.c_str(), "r");
  if (!P) throw std::runtime_error("cannot run " + ACommand);
  std::array<char, 512> Buffer;
  size_t N;
  while ((N = fread(Buffer.data(), 1, Buffer.size(), P)) > 0) Output.append(Buffer.data(), N);
  if (pclose(P) != 0) throw std::runtime_error(ACommand + " failed:\n" + Output);
  return Output;
}

void TKXTestPostgres::Start() {
  if (FRunning) return;
  Run(FBin + "/pg_ctl -D " + FData + " -l " + FFolder->Path() + "/server.log -w -o \"-p " + std::to_string(FPort) + " -k " +
      FFolder->Path() + " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200\" start");
  FRunning = true;
}

void TKXTestPostgres::Stop() {
  if (!FRunning) return;
  // The flag is cleared before the stop, so a failing stop is not retried by the destructor.
  FRunning = false;
  Run(FBin + "/pg_ctl -D " + FData + " -m immediate -w stop");
}

std::string TKXTestPostgres::Connection(const std::string& ASchema) const {
  std::string C = "host=127.0.0.1 port=" + std::to_string(FPort) + " user=postgres dbname=postgres connect_timeout=5";
  if (!ASchema.empty()) C += " options=-csearch_path=" + ASchema;
  return C;
}

std::string TKXTestPostgres::FreshSchema() {
  // The name combines the process ID and a counter, e.g. test_4321_1, test_4321_2, so each call
  // gets a new schema.
  const std::string Name = "test_" + std::to_string(getpid()) + "_" + std::to_string(++FSchemas);
  Run("psql -q -X -v ON_ERROR_STOP=1 \"" + Connection() + "\" -c \"CREATE SCHEMA " + Name + "\"");
  return Connection(Name);
}
