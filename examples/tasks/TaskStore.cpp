/*
 * Keeps the tasks in memory. They sit in a vector that is searched linearly by id. Ids come from a
 * counter that only grows, so the id of a removed task is never handed out again. The grid's data
 * provider is built over the same vector and keys each row by the task's id as a string.
 */
#include "TaskStore.h"

#include <algorithm>

TKXMemoryTaskStore::TKXMemoryTaskStore()
    : FProvider(std::make_unique<TKXVectorDataProvider<TKXTask>>(FTasks, [](const TKXTask& T) { return std::to_string(T.Id); })) {
  // Done is the one field with a setter, which is how a tick in the grid reaches the vector. Title
  // and Category are read-only for the grid.
  FProvider->CheckField("Done", [](const TKXTask& T) { return T.Done; }, [](TKXTask& T, bool V) { T.Done = V; })
      .Field("Title", [](const TKXTask& T) { return T.Title; })
      .Field("Category", [](const TKXTask& T) { return T.Category; });
}

int TKXMemoryTaskStore::Add(const std::string& ATitle, const std::string& ACategory) {
  // The first task gets id 1. The initializer follows the member order Id, Title, Notes, Category,
  // Done, so a new task has empty notes and is open.
  FTasks.push_back({++FLastId, ATitle, "", ACategory, false});
  return FLastId;
}

std::optional<TKXTask> TKXMemoryTaskStore::Find(int AId) {
  const auto It = std::find_if(FTasks.begin(), FTasks.end(), [AId](const TKXTask& T) { return T.Id == AId; });
  if (It == FTasks.end()) return std::nullopt;
  // This returns a copy, so changing it alters nothing stored until it is passed to Update.
  return *It;
}

bool TKXMemoryTaskStore::Update(const TKXTask& ATask) {
  const auto It = std::find_if(FTasks.begin(), FTasks.end(), [&](const TKXTask& T) { return T.Id == ATask.Id; });
  if (It == FTasks.end()) return false;
  *It = ATask;
  return true;
}

bool TKXMemoryTaskStore::Remove(int AId) {
  // std::erase_if returns how many tasks it removed, so an unknown id gives false.
  return std::erase_if(FTasks, [AId](const TKXTask& T) { return T.Id == AId; }) > 0;
}

int TKXMemoryTaskStore::OpenCount() {
  return static_cast<int>(std::count_if(FTasks.begin(), FTasks.end(), [](const TKXTask& T) { return !T.Done; }));
}
