/*
 * The confirmation step shows the reference it is given. Another puts a new empty claim in the
 * session, shows a newly made details step, then releases this form.
 */
#include "ClaimDoneForm.h"

#include "Claim.h"
#include "ClaimDetailsForm.h"
#include "controls/KXButton.h"
#include "controls/KXLabel.h"
#include "render/KXTemplateProcessorHTML.h"
#include "session/KXApplication.h"

namespace {
const bool GRegistered = KXRegisterClass<TClaimDoneForm>();
}  // namespace

const TKXClassInfo& TClaimDoneForm::StaticClassInfo() {
  (void)GRegistered;
  using T = TClaimDoneForm;
  static const TKXClassInfo Info = KXClass<T, TKXAppForm>("TClaimDoneForm")
                                       .Methods({KXMethod("AnotherClick", &T::AnotherClick)})
                                       .Fields(KX_FIELD_TABLE(TCLAIMDONEFORM_FIELDS));
  return Info;
}

void TClaimDoneForm::SetReference(const std::string& AReference) { Reference->SetCaption(AReference); }

void TClaimDoneForm::AnotherClick(TKXComponent*) {
  TKXApplication* Session = WebApplication();
  // A new claim, so the new steps copy into one with no values and no photos.
  Session->SetData(new TClaim());
  KXCreate<TClaimDetailsForm>(Session)->Show();
  Release();
}
