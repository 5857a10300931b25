#pragma once
// Step 3 of 3: what will be sent, to check before sending. Submit saves the claim (photos and a
// summary in a folder of its own), shows the confirmation and lets the three steps go.
#include "forms/KXAppForm.h"

class TKXButton;
class TKXLabel;
class TKXTemplateProcessorHTML;
struct TClaim;

class TClaimSummaryForm : public TKXAppForm {
public:
  using TKXAppForm::TKXAppForm;
  KX_DECLARE_CLASS_INFO

#define TCLAIMSUMMARYFORM_FIELDS(X)                                                                        \
  X(TKXLabel, SumPolicy) X(TKXLabel, SumDate) X(TKXLabel, SumKind) X(TKXLabel, SumDescription)             \
      X(TKXLabel, SumPhotos) X(TKXButton, Back) X(TKXButton, Submit) X(TKXTemplateProcessorHTML, PageTemplate)
  KX_FIELDS(TCLAIMSUMMARYFORM_FIELDS)

  // The step before this one (the photos).
  TKXAppForm* PreviousStep = nullptr;
  // Shows the session's claim as it stands now.
  void ShowClaim();
  void BackClick(TKXComponent* Sender);
  void SubmitClick(TKXComponent* Sender);

private:
  TClaim& Claim();
};
