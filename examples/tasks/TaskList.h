#pragma once
// The tasks of one browser session: the session owns the list (its per-session object), both
// forms read and change it.
#include <string>
#include <vector>

struct TKXTask {
  std::string Title;
  std::string Notes;
  bool Done = false;
};

struct TKXTaskList {
  std::vector<TKXTask> Tasks;

  // The task numbered ANumber as the page shows it (from 1), or none.
  TKXTask* Find(int ANumber) {
    return ANumber >= 1 && ANumber <= static_cast<int>(Tasks.size()) ? &Tasks[ANumber - 1] : nullptr;
  }
  int OpenCount() const {
    int N = 0;
    for (const TKXTask& T : Tasks) N += T.Done ? 0 : 1;
    return N;
  }
};
