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
                   KXField("KXCategory", &T::KXCategory), KXField("KXNotes", &T::KXNotes),
                   KXField("KXSave", &T::KXSave), KXField("KXCancel", &T::KXCancel)});
  return Info;
}

void TKXTaskForm::Edit(TKXTaskListForm* AList, int AId) {
  FList = AList;
  FId = AId;
  const auto Task = static_cast<ITaskStore*>(WebApplication()->Data())->Find(AId);
  KXHeading->SetCaption(Task ? "Task: " + Task->Title : std::string("Task"));
  KXTitle->SetText(Task ? Task->Title : std::string());
  // A category the list does not offer (stored by another version) is offered too.
  if (Task && !Task->Category.empty()) {
    KXCategory->SetText(Task->Category);
    if (KXCategory->ItemIndex() < 0) {
      KXCategory->AddItem(Task->Category);
      KXCategory->SetText(Task->Category);
    }
  }
  KXNotes->SetText(Task ? Task->Notes : std::string());
}

void TKXTaskForm::SaveClick(TKXComponent*) {
  const std::string Title = Trim(KXTitle->Text());
  if (Title.empty()) {
    WebApplication()->ShowMessage("A task needs a title.");
    return;
  }
  auto& Store = *static_cast<ITaskStore*>(WebApplication()->Data());
  if (auto Task = Store.Find(FId)) {
    Task->Title = Title;
    Task->Category = KXCategory->Text().empty() ? "General" : KXCategory->Text();
    Task->Notes = KXNotes->Text();
    Store.Update(*Task);
  }
  Close();
}

void TKXTaskForm::CancelClick(TKXComponent*) { Close(); }

// The list is still the session's form under this one: releasing this one shows it again.
void TKXTaskForm::Close() {
  if (FList) FList->ShowTasks();
  Release();
}
