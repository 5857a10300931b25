#pragma once
// The example's one page: the server's clock, a counter of clicks from every window, and a job
// whose progress the page shows while it runs. None of them needs a click to change.
#include "forms/KXAppForm.h"

class TKXApplication;
class TKXButton;
class TKXLabel;
class TLiveController;

class TLiveForm : public TKXAppForm {
public:
  using TKXAppForm::TKXAppForm;
  KX_DECLARE_CLASS_INFO

#define TLIVEFORM_FIELDS(X) \
  X(TKXLabel, Clock) X(TKXButton, CountButton) X(TKXLabel, Count) X(TKXButton, JobButton) X(TKXLabel, Progress)
  KX_FIELDS(TLIVEFORM_FIELDS)

  // The session's page when it shows this form (posted work finds it this way).
  static TLiveForm* Of(TKXApplication& ASession);

  void LiveCreate(TKXComponent* Sender);
  void CountButtonAsyncClick(TKXComponent* Sender, TSkStringList& AParams);
  void JobButtonAsyncClick(TKXComponent* Sender, TSkStringList& AParams);

  void ShowTime();
  void ShowCount();
  // APercent of the job done: a bar of ten cells and the figure; at 100 the button is free again.
  void ShowProgress(int APercent);

private:
  TLiveController& Shared();
};
