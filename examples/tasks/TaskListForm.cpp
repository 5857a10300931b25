/*
 * Handles the task list form's events. On creation the grid is bound to the session store's data
 * provider, and the session subscribes to the "tasks" channel. Every add, tick or delete goes to
 * the store first and then to TasksChanged, which redraws this form and publishes the change so
 * that other sessions showing a task list redraw too. The details link opens a TKXTaskForm on the
 * clicked row's task and passes this form, so the edit form can show it again and tell it of a
 * save. The store is reached through the application's Data(), which TKXTasksController sets for
 * each new session.
 */
#include "TaskListForm.h"

#include <chrono>
#include <thread>

#include "controls/KXButton.h"
#include "controls/KXComboBox.h"
#include "controls/KXCompEdit.h"
#include "controls/KXLabel.h"
#include "controls/KXProgressIndicator.h"
#include "server/KXServerControllerBase.h"
#include "server/KXServerEnvironment.h"
#include "session/KXApplication.h"
#include "SkStrUtils.h"
#include "TaskForm.h"
#include "TaskStore.h"

namespace {
// TKXProgressIndicator is registered together with the form, so it is registered whenever this
// file is linked in.
const bool GRegistered = KXRegisterClass<TKXTaskListForm>() && KXRegisterClass<TKXProgressIndicator>();

// The task a cell's row shows, by the row's key (the task's id).
int TaskId(const TKXGridCell& ACell) { return StrToIntDef(ACell.RowKey, 0); }
}  // namespace

const TKXClassInfo& TKXTaskListForm::StaticClassInfo() {
  (void)GRegistered;
  using T = TKXTaskListForm;
  static const TKXClassInfo Info =
      KXClass<T, TKXAppForm>("TKXTaskListForm")
          .Methods({KXMethod("TaskListCreate", &T::TaskListCreate),
                    KXMethod("NewTaskAsyncChange", &T::NewTaskAsyncChange), KXMethod("AddAsyncClick", &T::AddAsyncClick),
                    KXMethod("DoneAsyncClick", &T::DoneAsyncClick), KXMethod("DeleteAsyncClick", &T::DeleteAsyncClick),
                    KXMethod("DetailsClick", &T::DetailsClick), KXMethod("ReportAsyncClick", &T::ReportAsyncClick)})
          .Fields({KXField("KXNewTask", &T::KXNewTask), KXField("KXCategory", &T::KXCategory),
                   KXField("KXAdd", &T::KXAdd), KXField("KXReport", &T::KXReport), KXField("KXHint", &T::KXHint),
                   KXField("KXCount", &T::KXCount), KXField("KXTasks", &T::KXTasks)});
  return Info;
}

// This relies on the session's Data() holding an ITaskStore; TKXTasksController::TasksNewSession
// puts one there.
ITaskStore& TKXTaskListForm::Store() { return *static_cast<ITaskStore*>(WebApplication()->Data()); }

void TKXTaskListForm::TaskListCreate(TKXComponent*) {
  // The provider must be set before ShowTasks, because ShowTasks refreshes the grid from it.
  KXTasks->SetProvider(&Store().Provider());
  ShowTasks();
  // The subscription is what lets this session receive the callbacks that TasksChanged publishes
  // from other sessions.
  WebApplication()->Subscribe("tasks");
}

// Every other open list shows the change too, without a click there.
void TKXTaskListForm::TasksChanged() {
  ShowTasks();
  // The cast to a reference throws std::bad_cast if the application's controller is not a
  // TKXServerControllerBase.
  TKXServerEnvironment& Server = dynamic_cast<TKXServerControllerBase&>(WebApplication()->Controller()).ServerEnvironment();
  // The publisher's id is captured by value. The callback skips the publishing session, which
  // already redrew itself above, and any session whose active form is not a task list.
  Server.Live().Publish("tasks", [Publisher = WebApplication()->AppID()](TKXApplication& S) {
    auto* List = dynamic_cast<TKXTaskListForm*>(static_cast<TKXComponent*>(S.ActiveForm()));
    if (List && S.AppID() != Publisher) List->ShowTasks();
  });
}

void TKXTaskListForm::ShowTasks() {
  KXTasks->Refresh();
  // For example, 3 tasks with 1 of them done give "2 open of 3".
  KXCount->SetCaption(std::to_string(Store().OpenCount()) + " open of " + std::to_string(Store().Count()));
}

// Runs when the browser reports the field changed (on leaving it): a hint, nothing stored yet.
void TKXTaskListForm::NewTaskAsyncChange(TKXComponent*, TSkStringList&) {
  // Trimming means a title of only spaces counts as empty and gets the prompt.
  const std::string Title = Trim(KXNewTask->Text());
  KXHint->SetCaption(Title.empty() ? "Type a task, then press Add." : "Press Add to save \"" + Title + "\".");
}

void TKXTaskListForm::AddAsyncClick(TKXComponent*, TSkStringList&) {
  const std::string Title = Trim(KXNewTask->Text());
  if (Title.empty()) {
    KXHint->SetCaption("A task needs a title.");
    return;
  }
  // When no category is chosen, the task is stored under "General".
  Store().Add(Title, KXCategory->Text().empty() ? "General" : KXCategory->Text());
  KXNewTask->SetText("");
  KXHint->SetCaption("Added \"" + Title + "\".");
  // This comes after the edit is cleared and the hint is set, so the same answer carries the new
  // row, the count and the cleared field.
  TasksChanged();
}

// The store took the tick already (the grid hands it over before the event).
void TKXTaskListForm::DoneAsyncClick(TKXGridColumn*, const TKXGridCell& ACell) {
  // Because the grid has already written the tick, Done here is the new state. A task that is gone
  // just skips the hint, but the lists are still redrawn.
  if (const auto Task = Store().Find(TaskId(ACell)))
    KXHint->SetCaption(std::string(Task->Done ? "Done: " : "Open again: ") + Task->Title);
  TasksChanged();
}

void TKXTaskListForm::DeleteAsyncClick(TKXGridColumn*, const TKXGridCell& ACell) {
  // The task is looked up before it is removed, so its title is still there for the hint. If it is
  // missing, or Remove reports nothing removed, there is no hint and no redraw.
  const auto Task = Store().Find(TaskId(ACell));
  if (!Task || !Store().Remove(Task->Id)) return;
  KXHint->SetCaption("Deleted \"" + Task->Title + "\".");
  TasksChanged();
}

void TKXTaskListForm::DetailsClick(TKXGridColumn*, const TKXGridCell& ACell) {
  // Checking first means a row deleted in another session shows a message instead of opening an
  // empty form.
  if (!Store().Find(TaskId(ACell))) {
    WebApplication()->ShowMessage("That task is gone.");
    return;
  }
  // Edit must run before Show, because it binds the fields and fills them from the task.
  auto* Details = KXCreate<TKXTaskForm>(WebApplication());
  Details->Edit(this, TaskId(ACell));
  Details->Show();
}

// Stands for real work (a query, a mail): the progress layer covers the page until it ends.
void TKXTaskListForm::ReportAsyncClick(TKXComponent*, TSkStringList&) {
  // The sleep blocks the handling of this request for ReportMilliseconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(ReportMilliseconds));
  const int Open = Store().OpenCount();
  // Done is derived as Count minus OpenCount: 5 tasks with 2 open give "Report: 3 done, 2 still
  // open."
  KXHint->SetCaption("Report: " + std::to_string(Store().Count() - Open) + " done, " + std::to_string(Open) +
                     " still open.");
}
