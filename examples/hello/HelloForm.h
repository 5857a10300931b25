#pragma once
// The main form: greets the name typed, and leads to the about form.
#include "forms/KXAppForm.h"

class TKXButton;
class TKXEdit;
class TKXLabel;

class THelloForm : public TKXAppForm {
public:
  using TKXAppForm::TKXAppForm;
  KX_DECLARE_CLASS_INFO

  // The controls of HelloForm.kxd this class uses, each with its class; filled when it is read.
#define THELLOFORM_FIELDS(X) X(TKXEdit, NameEdit) X(TKXButton, GreetButton) X(TKXLabel, Greeting)
  KX_FIELDS(THELLOFORM_FIELDS)

  void GreetButtonClick(TKXComponent* Sender);
  void AboutButtonClick(TKXComponent* Sender);
};
