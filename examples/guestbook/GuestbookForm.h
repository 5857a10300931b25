#pragma once
// The guestbook: the entries signed so far, and a region to sign in. Where each control goes is
// the designer's business (Templates/); the coordinates below only serve a page without them.
#include "forms/KXAppForm.h"

class TKXButton;
class TKXEdit;
class TKXLabel;
class TKXRegion;
class TKXTemplateProcessorHTML;

class TGuestbookForm : public TKXAppForm {
public:
  using TKXAppForm::TKXAppForm;
  KX_DECLARE_CLASS_INFO

#define TGUESTBOOKFORM_FIELDS(X)                                                                      \
  X(TKXLabel, Entries) X(TKXLabel, Count) X(TKXRegion, SignRegion) X(TKXEdit, NameEdit)              \
      X(TKXEdit, MessageEdit) X(TKXButton, SignButton) X(TKXTemplateProcessorHTML, PageTemplate)      \
          X(TKXTemplateProcessorHTML, RegionTemplate)
  KX_FIELDS(TGUESTBOOKFORM_FIELDS)

  void SignButtonClick(TKXComponent* Sender);

private:
  int FSigned = 0;
};
