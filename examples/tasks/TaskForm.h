#pragma once
// One task in a form of its own: its title, category and notes are edited and saved with a full
// submit, then the list shows again. A binder copies the task into the fields and back, and a
// refused field keeps the form open with its message beside it and in the summary.
#include "forms/KXAppForm.h"
#include "forms/KXRecordBinder.h"
#include "session/KXSessionState.h"
#include "TaskStore.h"

class TKXButton;
class TKXComboBox;
class TKXEdit;
class TKXLabel;
class TKXTaskListForm;

class TKXTaskForm : public TKXAppForm, public IKXSessionStateData {
public:
  explicit TKXTaskForm(TKXComponent* AOwner) : TKXAppForm(AOwner) {}
  KX_DECLARE_CLASS_INFO

  TKXLabel *KXHeading = nullptr, *KXTitleError = nullptr, *KXNotesError = nullptr, *KXErrors = nullptr;
  TKXEdit *KXTitle = nullptr, *KXNotes = nullptr;
  TKXComboBox* KXCategory = nullptr;
  TKXButton *KXSave = nullptr, *KXCancel = nullptr;

  // Shows the task of id AId; AList is shown again when this form closes.
  void Edit(TKXTaskListForm* AList, int AId);
  void SaveClick(TKXComponent* Sender);
  void CancelClick(TKXComponent* Sender);

  // A session brought back from the store goes on editing the same task, with what was typed.
  std::string SaveSessionState() override;
  void LoadSessionState(std::string_view AState) override;

private:
  void Bind();
  void Close();
  TKXTaskListForm* FList = nullptr;
  int FId = 0;
  TKXRecordBinder<TKXTask> FBinder;
};
