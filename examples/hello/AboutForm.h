#pragma once
// A second form, shown over the main one; Back releases it.
#include "forms/KXAppForm.h"

class TAboutForm : public TKXAppForm {
public:
  using TKXAppForm::TKXAppForm;
  KX_DECLARE_CLASS_INFO

  void BackButtonClick(TKXComponent* Sender);
};
