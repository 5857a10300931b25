#include "TaskForm.h"

#include "controls/KXButton.h"
#include "controls/KXComboBox.h"
#include "controls/KXCompEdit.h"
#include "controls/KXLabel.h"
#include "session/KXApplication.h"
#include "SkStrUtils.h"
#include "TaskListForm.h"
#include "TaskStore.h"

namespace {
const bool GRegistered = KXRegisterClass<TKXTaskForm>();
}  // namespace

const TKXClassInfo& TKXTaskForm::StaticClassInfo() {
  (void)GRegistered;
  using T = TKXTaskForm;
  static const TKXClassInfo Info =
      KXClass<T, TKXAppForm>("TKXTaskForm")
          .Methods({KXMethod("SaveClick", &T::SaveClick), KXMethod("CancelClick", &T::CancelClick)})
          .Fields({KXField("KXHeading", &T::KXHeading), KXField("KXTitle", &T::KXTitle),
                   KXField("KXTitleError", &T::KXTitleError), KXField("KXNotesError", &T::KXNotesError),
                   KXField("KXErrors", &T::KXErrors),
                   KXField("KXCategory", &T::KXCategory), KXField("KXNotes", &T::KXNotes),
                   KXField("KXSave", &T::KXSave), KXField("KXCancel", &T::KXCancel)});
  return Info;
}

void TKXTaskForm::Bind() {
  FBinder.Field("Title", KXTitle, &TKXTask::Title).Required().Length(1, 200).Message(KXTitleError);
  FBinder.Field("Category", KXCategory, &TKXTask::Category).Required();
  FBinder.Field("Notes", KXNotes, &TKXTask::Notes).Length(0, 2000).Message(KXNotesError);
  FBinder.Summary(KXErrors);
}

void TKXTaskForm::Edit(TKXTaskListForm* AList, int AId) {
  FList = AList;
  FId = AId;
  Bind();
  const auto Task = static_cast<ITaskStore*>(WebApplication()->Data())->Find(AId);
  KXHeading->SetCaption(Task ? "Task: " + Task->Title : std::string("Task"));
  if (!Task) return;
  // A category the list does not offer (stored by another version) is offered too.
  if (!Task->Category.empty() && KXCategory->Items().IndexOf(Task->Category) < 0) KXCategory->AddItem(Task->Category);
  FBinder.Show(*Task);
}

void TKXTaskForm::SaveClick(TKXComponent*) {
  auto& Store = *static_cast<ITaskStore*>(WebApplication()->Data());
  auto Task = Store.Find(FId);
  if (!Task) {
    WebApplication()->ShowMessage("That task is gone.");
    Close();
    return;
  }
  if (!FBinder.Take(*Task)) return;   // the messages show; the form stays
  Store.Update(*Task);
  // other open lists show the edit too, as they do an added or ticked task
  if (FList) FList->TasksChanged();
  Release();
}

void TKXTaskForm::CancelClick(TKXComponent*) { Close(); }

std::string TKXTaskForm::SaveSessionState() { return std::to_string(FId); }

// The fields come back with their typed values; the task's id, the list under this form and the
// binder's rules do not, and without them a save would keep nothing of what was typed.
void TKXTaskForm::LoadSessionState(std::string_view AState) {
  FId = StrToIntDef(std::string(AState), 0);
  for (TKXComponent* F : WebApplication()->Forms())
    if (auto* List = dynamic_cast<TKXTaskListForm*>(F)) FList = List;
  Bind();
}

// The list is still the session's form under this one: releasing this one shows it again.
void TKXTaskForm::Close() {
  if (FList) FList->ShowTasks();
  Release();
}
