#pragma once
// The application form, the form class applications derive theirs from, and the program's main
// form classes (each server's TKXMainForms starts from them).
#include "forms/KXForm.h"

// The application form: an HTML 4.0 form of type ftApp that the session shows. Applications
// derive their forms from it and register the main one with SetAsMainForm.
class TKXAppForm : public TKXForm {
public:
  explicit TKXAppForm(TKXComponent* AOwner);
  KX_DECLARE_CLASS_INFO

  void GenerateForm(TKXRenderStream& AStream) override;
  const TKXClassInfo* MessageForm() const override;

  // The program's main form class for a client type (HTML 4.0 unless told otherwise), declared
  // before the host runs; a server's environment may set its own (TKXMainForms).
  template <class T>
  static void SetAsMainForm() {
    SetMainFormClass(&T::StaticClassInfo());
  }
  static void SetMainFormClass(const TKXClassInfo* AClass, TKXClientType AClient = ctHTML40);
  static const TKXClassInfo* MainFormClass(TKXClientType AClient = ctHTML40);
  // An application form of AClass owned by ASession (nullptr when the class cannot be made);
  // "Form must be an application form." when the class makes another kind of component.
  static TKXAppForm* CreateOfClass(const TKXClassInfo* AClass, TKXApplication* ASession);
};
