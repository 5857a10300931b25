#pragma once
// The confirmation: the claim's reference. Another claim starts afresh in the same session.
#include <string>

#include "forms/KXAppForm.h"

class TKXButton;
class TKXLabel;
class TKXTemplateProcessorHTML;

class TClaimDoneForm : public TKXAppForm {
public:
  using TKXAppForm::TKXAppForm;
  KX_DECLARE_CLASS_INFO

#define TCLAIMDONEFORM_FIELDS(X) X(TKXLabel, Reference) X(TKXButton, Another) X(TKXTemplateProcessorHTML, PageTemplate)
  KX_FIELDS(TCLAIMDONEFORM_FIELDS)

  void SetReference(const std::string& AReference);
  void AnotherClick(TKXComponent* Sender);
};
