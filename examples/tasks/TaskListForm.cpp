#include "TaskListForm.h"

#include <chrono>
#include <thread>

#include "controls/KXButton.h"
#include "controls/KXCompEdit.h"
#include "controls/KXLabel.h"
#include "controls/KXProgressIndicator.h"
#include "controls/KXText.h"
#include "session/KXApplication.h"
#include "SkStrUtils.h"
#include "TaskForm.h"
#include "TaskList.h"

namespace {
const bool GRegistered = KXRegisterClass<TKXTaskListForm>() && KXRegisterClass<TKXProgressIndicator>();
}  // namespace

const TKXClassInfo& TKXTaskListForm::StaticClassInfo() {
  (void)GRegistered;
  using T = TKXTaskListForm;
  static const TKXClassInfo Info =
      KXClass<T, TKXAppForm>("TKXTaskListForm")
          .Methods({KXMethod("TaskListCreate", &T::TaskListCreate),
                    KXMethod("NewTaskAsyncChange", &T::NewTaskAsyncChange), KXMethod("AddAsyncClick", &T::AddAsyncClick),
                    KXMethod("ToggleAsyncClick", &T::ToggleAsyncClick),
                    KXMethod("ReportAsyncClick", &T::ReportAsyncClick), KXMethod("OpenClick", &T::OpenClick)})
          .Fields({KXField("KXNewTask", &T::KXNewTask), KXField("KXNumber", &T::KXNumber), KXField("KXAdd", &T::KXAdd),
                   KXField("KXToggle", &T::KXToggle), KXField("KXOpen", &T::KXOpen), KXField("KXReport", &T::KXReport),
                   KXField("KXHint", &T::KXHint), KXField("KXCount", &T::KXCount), KXField("KXList", &T::KXList)});
  return Info;
}

TKXTaskList& TKXTaskListForm::Tasks() { return *static_cast<TKXTaskList*>(WebApplication()->Data()); }

int TKXTaskListForm::ChosenNumber() { return StrToIntDef(Trim(KXNumber->Text()), 0); }

void TKXTaskListForm::TaskListCreate(TKXComponent*) { ShowTasks(); }

void TKXTaskListForm::ShowTasks() {
  TSkStringList Lines;
  const TKXTaskList& List = Tasks();
  for (size_t I = 0; I < List.Tasks.size(); ++I)
    Lines.Add(std::to_string(I + 1) + ". [" + (List.Tasks[I].Done ? "x" : " ") + "] " + List.Tasks[I].Title);
  if (List.Tasks.empty()) Lines.Add("Nothing to do yet.");
  KXList->SetLines(Lines);
  KXCount->SetCaption(std::to_string(List.OpenCount()) + " open of " + std::to_string(List.Tasks.size()));
}

// Runs when the browser reports the field changed (on leaving it): a hint, nothing stored yet.
void TKXTaskListForm::NewTaskAsyncChange(TKXComponent*, TSkStringList&) {
  const std::string Title = Trim(KXNewTask->Text());
  KXHint->SetCaption(Title.empty() ? "Type a task, then press Add." : "Press Add to save \"" + Title + "\".");
}

void TKXTaskListForm::AddAsyncClick(TKXComponent*, TSkStringList&) {
  const std::string Title = Trim(KXNewTask->Text());
  if (Title.empty()) {
    KXHint->SetCaption("A task needs a title.");
    return;
  }
  Tasks().Tasks.push_back({Title, "", false});
  KXNewTask->SetText("");
  KXHint->SetCaption("Added \"" + Title + "\".");
  ShowTasks();
}

void TKXTaskListForm::ToggleAsyncClick(TKXComponent*, TSkStringList&) {
  TKXTask* Task = Tasks().Find(ChosenNumber());
  if (!Task) {
    KXHint->SetCaption("No task numbered \"" + KXNumber->Text() + "\".");
    return;
  }
  Task->Done = !Task->Done;
  KXHint->SetCaption(std::string(Task->Done ? "Done: " : "Open again: ") + Task->Title);
  ShowTasks();
}

// Stands for real work (a query, a mail): the progress layer covers the page until it ends.
void TKXTaskListForm::ReportAsyncClick(TKXComponent*, TSkStringList&) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ReportMilliseconds));
  const TKXTaskList& List = Tasks();
  KXHint->SetCaption("Report: " + std::to_string(List.Tasks.size() - List.OpenCount()) + " done, " +
                     std::to_string(List.OpenCount()) + " still open.");
}

void TKXTaskListForm::OpenClick(TKXComponent*) {
  const int Number = ChosenNumber();
  if (!Tasks().Find(Number)) {
    WebApplication()->ShowMessage("Choose the number of a task first.");
    return;
  }
  auto* Details = KXCreate<TKXTaskForm>(WebApplication());
  Details->Edit(this, Number);
  Details->Show();
}
