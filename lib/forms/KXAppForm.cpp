/*
 * Registers the application and message form classes, describes UpdateMode, and keeps the
 * program's main form class per client type in a table guarded by a shared mutex. CreateOfClass
 * builds a form of a given class with the session current and insists it is an application form.
 */
#include <map>
#include <mutex>
#include <shared_mutex>

#include "core/KXCast.h"
#include "session/KXApplication.h"
#include "core/KXException.h"
#include "forms/KXAppForm.h"
#include "forms/KXFormSubmission.h"
#include "core/KXGlobal.h"
#include "render/KXRenderContext.h"
#include "forms/KXShowMessage.h"
#include "core/KXStreams.h"
#include "SkWebResponse.h"

void KXRegisterFrameworkResources();   // generated with the embedded resources

namespace {

const bool GRegistered = KXRegisterClass<TKXAppForm>() && KXRegisterClass<TKXShowMessage>();

// The program's declarations; each server environment's TKXMainForms falls back on them.
struct TMainForms {
  std::shared_mutex Lock;   // guards Classes; written before the host runs, shared when sessions start
  std::map<TKXClientType, const TKXClassInfo*> Classes;
};

TMainForms& MainForms() {
  // Built on first use, so registrations from other files' static initializers find it ready.
  static TMainForms M;
  return M;
}

const TKXEnumInfo& UpdateModeInfo() {
  static const TKXEnumInfo Info{"TKXFormUpdateMode", {"umAll", "umPartial"}};
  return Info;
}

}  // namespace

const TKXClassInfo& TKXAppForm::StaticClassInfo() {
  using T = TKXAppForm;
  static const TKXClassInfo Info = KXClass<T, TKXForm>("TKXAppForm").Props({
      KXEnumProp("UpdateMode", &T::UpdateMode, &T::SetUpdateMode, UpdateModeInfo()),
  });
  return Info;
}

TKXAppForm::TKXAppForm(TKXComponent* AOwner) : TKXForm(AOwner) {
  (void)GRegistered;
  // Registration runs once per process, even when forms are built on several threads at once.
  static std::once_flag Resources;
  std::call_once(Resources, KXRegisterFrameworkResources);   // the message form's stored description
  BecomeApplicationForm(foHTML40);
  FWidth = 300;
  FHeight = 200;
}

void TKXAppForm::GenerateForm(TKXRenderStream& AStream) {
  if (TKXApplication* S = WebApplication()) FFormAction = S->FormAction();
  TKXForm::GenerateForm(AStream);
}

const TKXClassInfo* TKXAppForm::MessageForm() const { return &TKXShowMessage::StaticClassInfo(); }

void TKXAppForm::SetMainFormClass(const TKXClassInfo* AClass, TKXClientType AClient) {
  std::unique_lock Guard(MainForms().Lock);
  // A later call for the same client type replaces the class.
  MainForms().Classes[AClient] = AClass;
}

const TKXClassInfo* TKXAppForm::MainFormClass(TKXClientType AClient) {
  std::shared_lock Guard(MainForms().Lock);
  auto It = MainForms().Classes.find(AClient);
  // nullptr when no class was set for the client type.
  return It == MainForms().Classes.end() ? nullptr : It->second;
}

TKXAppForm* TKXAppForm::CreateOfClass(const TKXClassInfo* AClass, TKXApplication* ASession) {
  if (!AClass || !AClass->CanCreate()) return nullptr;
  // The session is current while the class constructs, since TKXForm's constructor reads
  // CurrentSession.
  TKXCurrentSessionScope Scope(ASession);
  TKXComponent* Made = AClass->Create(ASession);
  auto* Form = KXCast<TKXAppForm>(Made);
  if (!Form) {
    // Freed before the throw, so the caller gets nothing to own.
    delete Made;
    throw EKXException("Form must be an application form.");
  }
  return Form;
}
