#pragma once
// The task list: a grid of the session's tasks, ticked done and deleted in place (asynchronous
// events of its cells), new tasks added in a chosen category without reloading the page, a report that runs under the
// progress layer, and a link per task to the form that edits it.
#include "controls/KXDataGrid.h"
#include "forms/KXAppForm.h"
#include "SkStringList.h"

class TKXButton;
class TKXComboBox;
class TKXEdit;
class TKXLabel;
class ITaskStore;

class TKXTaskListForm : public TKXAppForm {
public:
  explicit TKXTaskListForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO

  TKXEdit* KXNewTask = nullptr;
  TKXComboBox* KXCategory = nullptr;
  TKXButton *KXAdd = nullptr, *KXReport = nullptr;
  TKXLabel *KXHint = nullptr, *KXCount = nullptr;
  TKXDataGrid* KXTasks = nullptr;

  void TaskListCreate(TKXComponent* Sender);
  void NewTaskAsyncChange(TKXComponent* Sender, TSkStringList& AParams);
  void AddAsyncClick(TKXComponent* Sender, TSkStringList& AParams);
  void DoneAsyncClick(TKXGridColumn* Sender, const TKXGridCell& ACell);
  void DeleteAsyncClick(TKXGridColumn* Sender, const TKXGridCell& ACell);
  void DetailsClick(TKXGridColumn* Sender, const TKXGridCell& ACell);
  void ReportAsyncClick(TKXComponent* Sender, TSkStringList& AParams);

  // The grid and the count again, from the session's tasks.
  void ShowTasks();
  // ShowTasks here and on every other open task list.
  void TasksChanged();
  // How long the report takes to "compute"; the progress layer shows meanwhile.
  static inline int ReportMilliseconds = 1500;

private:
  ITaskStore& Store();
};
