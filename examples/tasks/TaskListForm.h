#pragma once
// The task list: new tasks are added, marked done and reported on without reloading the page
// (asynchronous clicks and changes); "Details..." opens a task in a form of its own.
#include "forms/KXAppForm.h"
#include "SkStringList.h"

class TKXButton;
class TKXEdit;
class TKXLabel;
class TKXText;
struct TKXTaskList;

class TKXTaskListForm : public TKXAppForm {
public:
  explicit TKXTaskListForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO

  TKXEdit *KXNewTask = nullptr, *KXNumber = nullptr;
  TKXButton *KXAdd = nullptr, *KXToggle = nullptr, *KXOpen = nullptr, *KXReport = nullptr;
  TKXLabel *KXHint = nullptr, *KXCount = nullptr;
  TKXText* KXList = nullptr;

  void TaskListCreate(TKXComponent* Sender);
  void NewTaskAsyncChange(TKXComponent* Sender, TSkStringList& AParams);
  void AddAsyncClick(TKXComponent* Sender, TSkStringList& AParams);
  void ToggleAsyncClick(TKXComponent* Sender, TSkStringList& AParams);
  void ReportAsyncClick(TKXComponent* Sender, TSkStringList& AParams);
  void OpenClick(TKXComponent* Sender);

  // Writes the list and the count from the session's tasks.
  void ShowTasks();
  // How long the report takes to "compute"; the progress layer shows meanwhile.
  static inline int ReportMilliseconds = 1500;

private:
  TKXTaskList& Tasks();
  int ChosenNumber();
};
