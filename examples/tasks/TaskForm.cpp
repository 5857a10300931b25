#include "TaskForm.h"

#include "controls/KXButton.h"
#include "controls/KXCompEdit.h"
#include "controls/KXLabel.h"
#include "session/KXApplication.h"
#include "SkStrUtils.h"
#include "TaskList.h"
#include "TaskListForm.h"

namespace {
const bool GRegistered = KXRegisterClass<TKXTaskForm>();
}  // namespace

const TKXClassInfo& TKXTaskForm::StaticClassInfo() {
  (void)GRegistered;
  using T = TKXTaskForm;
  static const TKXClassInfo Info =
      KXClass<T, TKXAppForm>("TKXTaskForm")
          .Methods({KXMethod("SaveClick", &T::SaveClick), KXMethod("CancelClick", &T::CancelClick)})
          .Fields({KXField("KXHeading", &T::KXHeading), KXField("KXTitle", &T::KXTitle), KXField("KXNotes", &T::KXNotes),
                   KXField("KXSave", &T::KXSave), KXField("KXCancel", &T::KXCancel)});
  return Info;
}

void TKXTaskForm::Edit(TKXTaskListForm* AList, int ANumber) {
  FList = AList;
  FNumber = ANumber;
  const TKXTask* Task = static_cast<TKXTaskList*>(WebApplication()->Data())->Find(ANumber);
  KXHeading->SetCaption("Task " + std::to_string(ANumber));
  KXTitle->SetText(Task ? Task->Title : std::string());
  KXNotes->SetText(Task ? Task->Notes : std::string());
}

void TKXTaskForm::SaveClick(TKXComponent*) {
  const std::string Title = Trim(KXTitle->Text());
  if (Title.empty()) {
    WebApplication()->ShowMessage("A task needs a title.");
    return;
  }
  if (TKXTask* Task = static_cast<TKXTaskList*>(WebApplication()->Data())->Find(FNumber)) {
    Task->Title = Title;
    Task->Notes = KXNotes->Text();
  }
  Close();
}

void TKXTaskForm::CancelClick(TKXComponent*) { Close(); }

// The list is still the session's form under this one: releasing this one shows it again.
void TKXTaskForm::Close() {
  if (FList) FList->ShowTasks();
  Release();
}
