// Grid pages from the application's database against the same pages from memory: 100,000 tasks,
// 50 rows a page, sorted by an indexed column (title), taken by the grid's provider (the row
// count and one page, as each render asks) from a SQLite file and from a std::vector. Also a
// handler's data work in a callback: one row inserted, then the count and the first page again.
// Targets: the SQLite page within 1.5x the in-memory page; the insert and page under 2 ms.
// The grid's rendering of a page is the same for both providers (KXGridBench measures it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/KXQueryDataProvider.h"
#include "data/KXDatabase.h"

namespace {

constexpr int kRows = 100000;
constexpr int kPageSize = 50;

struct TTask {
  int Id;
  std::string Title, Category;
  bool Done;
};

std::string TitleOf(int I) { return "Task " + std::to_string((I * 7919) % kRows); }

class TBenchDatabase {
public:
  TBenchDatabase() {
    std::filesystem::remove(File);
    Database = std::make_unique<TKXDatabase>(TKXDataSettings{File});
    TKXConnection Db = Database->Connect();
    Db.ExecuteScript("CREATE TABLE tasks (id INTEGER PRIMARY KEY, title TEXT NOT NULL, category TEXT NOT NULL, "
                     "done BOOLEAN NOT NULL DEFAULT FALSE); CREATE INDEX tasks_title ON tasks (title, id);");
    TKXTransaction T(Db);
    for (int I = 1; I <= kRows; ++I)
      Db.Execute("INSERT INTO tasks (id, title, category, done) VALUES ($1, $2, $3, $4)",
                 {I, TitleOf(I), I % 2 ? "Home" : "Work", I % 3 == 0});
    T.Commit();
    Db.ExecuteScript("ANALYZE");
  }
  ~TBenchDatabase() {
    Database.reset();
    for (const char* Suffix : {"", "-wal", "-shm"}) std::filesystem::remove(File + Suffix);
  }
  const std::string File = std::filesystem::temp_directory_path().string() + "/kxdatabench.db";
  std::unique_ptr<TKXDatabase> Database;
};

TBenchDatabase& Bench() {
  static TBenchDatabase B;
  return B;
}

TKXPageRequest PageRequest(int APage) {
  TKXPageRequest R;
  R.Offset = APage * kPageSize;
  R.Count = kPageSize;
  R.Fields = {"Done", "Title", "Category"};
  R.SortField = "Title";
  return R;
}

// What a render asks of the grid's provider: the row count, then the page the state names.
void TimePages(benchmark::State& AState, IKXDataProvider& AProvider) {
  const TKXPageRequest R = PageRequest(static_cast<int>(AState.range(0)));
  TKXDataPage Page;
  for (auto _ : AState) {
    Page.Clear();
    benchmark::DoNotOptimize(AProvider.RowCount());
    AProvider.FetchPage(R, Page);
  }
  if (Page.RowCount() != kPageSize) AState.SkipWithError("short page");
}

void BM_PageFromSQLite(benchmark::State& AState) {
  TKXQueryDataProvider P(*Bench().Database, "tasks", "id");
  P.CheckField("Done", "done").Field("Title", "title").Field("Category", "category");
  TimePages(AState, P);
}
BENCHMARK(BM_PageFromSQLite)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_PageFromVector(benchmark::State& AState) {
  std::vector<TTask> Tasks;
  Tasks.reserve(kRows);
  for (int I = 1; I <= kRows; ++I) Tasks.push_back({I, TitleOf(I), I % 2 ? "Home" : "Work", I % 3 == 0});
  TKXVectorDataProvider<TTask> P(Tasks, [](const TTask& T) { return std::to_string(T.Id); });
  P.CheckField("Done", [](const TTask& T) { return T.Done; })
      .Field("Title", [](const TTask& T) { return T.Title; })
      .Field("Category", [](const TTask& T) { return T.Category; })
      .SortBy("Title", [](const TTask& A, const TTask& B) { return A.Title < B.Title; });
  TimePages(AState, P);
}
BENCHMARK(BM_PageFromVector)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

// What an add handler asks of the database before the grid renders again.
void BM_InsertAndPageAgain(benchmark::State& AState) {
  TKXQueryDataProvider P(*Bench().Database, "tasks", "id");
  P.CheckField("Done", "done").Field("Title", "title").Field("Category", "category");
  const TKXPageRequest R = PageRequest(0);
  TKXDataPage Page;
  int N = 0;
  for (auto _ : AState) {
    {
      TKXConnection Db = Bench().Database->Connect();
      Db.Query("INSERT INTO tasks (title, category) VALUES ($1, $2) RETURNING id", {"Added " + std::to_string(++N), "Work"});
    }
    Page.Clear();
    benchmark::DoNotOptimize(P.RowCount());
    P.FetchPage(R, Page);
  }
}
BENCHMARK(BM_InsertAndPageAgain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
