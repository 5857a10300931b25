/*
 * Builds and shows a message form at run time. ShowMessageFor picks the active form's own message
 * form class, or TKXShowMessage when there is none, and creates the form under the session.
 * ShowMessage then adds a text control and an Ok button by class name and sets their published
 * values through class info. A click on Ok releases the message form. If no form is active
 * afterwards, it shows a new main form from the session's form factory.
 */
#include "forms/KXShowMessage.h"

#include "session/KXApplication.h"
#include "controls/KXButton.h"
#include "controls/KXCustomControl.h"
#include "core/KXEnvironment.h"
#include "core/KXException.h"
#include "core/KXGlobal.h"
#include "controls/KXText.h"
#include "render/KXTemplateCache.h"
#include "session/KXServerControllerIntf.h"
#include "render/KXTemplateProcessorHTML.h"
#include "SkStrUtils.h"

namespace {

// Sets one published value of a control made by class name; a class without it is left alone.
void SetStringProp(TKXPersistent& AObject, const char* AName, const std::string& AValue) {
  // A string property is set directly, and a string-list property gets the text split into lines
  // by SetText. A property with neither setter is skipped.
  if (const TKXPropInfo* P = AObject.ClassInfo().FindProperty(AName)) {
    if (P->SetString) P->SetString(AObject, AValue);
    else if (P->SetStrings) {
      TSkStringList L;
      L.SetText(AValue);
      P->SetStrings(AObject, L);
    }
  }
}

TKXCustomControl* MakeControl(TKXShowMessage& AForm, const char* AClass, const char* AName, int ALeft, int ATop,
                              int AWidth, int AHeight) {
  // Returns nullptr when the class is not registered, cannot be created or is not a control, and
  // ShowMessage then goes on without that control.
  const TKXClassInfo* Class = KXClassRegistry().FindClass(AClass);
  if (!Class || !Class->CanCreate()) return nullptr;
  auto* Control = dynamic_cast<TKXCustomControl*>(Class->Create(&AForm));
  if (!Control) return nullptr;
  Control->SetName(AName);
  Control->SetParent(&AForm);
  Control->SetBounds(ALeft, ATop, AWidth, AHeight);
  return Control;
}

}  // namespace

const TKXClassInfo& TKXShowMessage::StaticClassInfo() {
  using T = TKXShowMessage;
  static const TKXClassInfo Info =
      KXClass<T, TKXAppForm>("TKXShowMessage").Methods({KXMethod("ButtonOkClick", &T::ButtonOkClick)});
  return Info;
}

void TKXShowMessage::ShowMessage(const std::string& AMsg, const std::string& ATemplate, TKXShowMessageType AType) {
  FMessage = AMsg;
  // Naming the two classes links them into every program that can show a message, even one
  // whose own forms use neither (their registration would otherwise be left out of the link).
  KXRegisterClass<TKXText>();
  KXRegisterClass<TKXButton>();
  if (TKXCustomControl* Text = MakeControl(*this, "TKXText", "textMessage", 8, 8, 337, 121)) {
    SetStringProp(*Text, "Lines", AMsg);
    // Only smSameWindowFrame draws a frame around the text.
    Text->SetUseFrame(AType == smSameWindowFrame);
  }
  if (TKXCustomControl* Ok = MakeControl(*this, "TKXButton", "butnOk", 136, 136, 75, 25)) {
    SetStringProp(*Ok, "Caption", "Ok");
    // The handler captures this form, so a click reaches this instance's ButtonOkClick.
    Ok->OnClick = [this](TKXComponent* Sender) { ButtonOkClick(Sender); };
  }
  TKXApplication* S = WebApplication();
  // A template is used only when there is a session and the file exists in its environment's
  // templates folder. Otherwise the form keeps its default layout.
  if (S && !ATemplate.empty() && KXTemplateFileExists(S->Environment().Folders().Templates, ATemplate)) {
    auto* Layout = new TKXTemplateProcessorHTML(this);
    Layout->Templates().SetDefault(ATemplate);
    SetLayoutMgr(Layout);
  }
  Show();
}

void TKXShowMessage::ButtonOkClick(TKXComponent*) {
  TKXApplication* S = WebApplication();
  if (!S) return;
  // Only a message form is released here.
  if (auto* Active = dynamic_cast<TKXShowMessage*>(static_cast<TKXComponent*>(S->ActiveForm()))) Active->Release();
  // If the session still has an active form after the release, that form stays and no main form is
  // made.
  if (S->ActiveForm()) return;
  // Owned by the session, so it outlives this form, which goes at the end of the request.
  IKXSessionForm* Main = S->FormFactory() ? S->FormFactory()->CreateMainForm(*S) : nullptr;
  // A session with no form factory, or whose factory makes no main form, ends in this exception.
  if (!Main) throw EKXException("No main form is defined.");
  Main->FormObject()->Show();
}

void TKXShowMessage::ShowMessageFor(TKXApplication* ASession, const std::string& AMsg, const std::string& ATemplate,
                                    TKXShowMessageType AType) {
  const TKXClassInfo* Class = &TKXShowMessage::StaticClassInfo();
  // The active form's message form class is used only when there is an active form and it names
  // one.
  if (TKXBaseForm* Active = ASession->ActiveForm())
    if (const TKXClassInfo* M = Active->MessageForm()) Class = M;
  // Keeps ASession as the current session for the rest of this call, while the form is created and
  // filled.
  TKXCurrentSessionScope Scope(ASession);
  auto* Form = dynamic_cast<TKXShowMessage*>(Class->Create(ASession));
  // A class that does not derive from TKXShowMessage is refused here.
  if (!Form) throw EKXException("Form must be an application form.");
  Form->ShowMessage(AMsg, ATemplate, AType);
}
