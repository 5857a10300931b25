#pragma once
// Step 1 of 3: the policy, the date of the incident (checked as the visitor leaves the field),
// what happened and a description. Next copies the checked values into the session's claim and
// shows the photo step, made once and kept, so that Back from there finds everything as typed.
#include "forms/KXAppForm.h"
#include "SkStringList.h"

class TKXButton;
class TKXDateEdit;
class TKXEdit;
class TKXLabel;
class TKXMemo;
class TKXRadioGroup;
class TKXTemplateProcessorHTML;
class TClaimPhotosForm;
struct TClaim;

class TClaimDetailsForm : public TKXAppForm {
public:
  using TKXAppForm::TKXAppForm;
  KX_DECLARE_CLASS_INFO

#define TCLAIMDETAILSFORM_FIELDS(X)                                                                       \
  X(TKXEdit, Policy) X(TKXDateEdit, IncidentDate) X(TKXRadioGroup, Kind) X(TKXMemo, Description)          \
      X(TKXLabel, Problem) X(TKXButton, Next) X(TKXTemplateProcessorHTML, PageTemplate)
  KX_FIELDS(TCLAIMDETAILSFORM_FIELDS)

  void DetailsCreate(TKXComponent* Sender);
  void IncidentDateAsyncChange(TKXComponent* Sender, TSkStringList& AParams);
  void NextClick(TKXComponent* Sender);

private:
  TClaim& Claim();
  TClaimPhotosForm* FPhotos = nullptr;
};
