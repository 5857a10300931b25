#pragma once
// Where a session's tasks are kept. The forms reach them only through ITaskStore, so another
// storage (a database) replaces the one in memory without the forms changing; the grid reads the
// tasks through the store's data provider, which pages and sorts where the tasks are.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/KXDataProvider.h"

struct TKXTask {
  int Id = 0;
  std::string Title, Notes, Category;
  bool Done = false;
};

class ITaskStore {
public:
  virtual ~ITaskStore() = default;
  // The grid's rows: the key is the task's id, the fields are "Done" (a check box whose changes
  // the store takes), "Title" and "Category".
  virtual IKXDataProvider& Provider() = 0;
  // The new task's id.
  virtual int Add(const std::string& ATitle, const std::string& ACategory) = 0;
  virtual std::optional<TKXTask> Find(int AId) = 0;
  // The task of ATask's id takes its values; false when there is none.
  virtual bool Update(const TKXTask& ATask) = 0;
  virtual bool Remove(int AId) = 0;
  virtual int Count() = 0;
  virtual int OpenCount() = 0;
};

// The tasks in memory: a session's own, gone with it.
class TKXMemoryTaskStore : public ITaskStore {
public:
  TKXMemoryTaskStore();
  IKXDataProvider& Provider() override { return *FProvider; }
  int Add(const std::string& ATitle, const std::string& ACategory) override;
  std::optional<TKXTask> Find(int AId) override;
  bool Update(const TKXTask& ATask) override;
  bool Remove(int AId) override;
  int Count() override { return static_cast<int>(FTasks.size()); }
  int OpenCount() override;

private:
  std::vector<TKXTask> FTasks;
  std::unique_ptr<TKXVectorDataProvider<TKXTask>> FProvider;
  int FLastId = 0;
};
