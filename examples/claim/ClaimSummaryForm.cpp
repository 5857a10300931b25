/*
 * The summary step fills its labels from the session's claim when asked. Back only hides it, so
 * the photo step under it shows again. Submit saves the claim, shows a new confirmation with its
 * reference and releases the three step forms.
 */
#include "ClaimSummaryForm.h"

#include "Claim.h"
#include "ClaimDoneForm.h"
#include "ClaimPhotosForm.h"
#include "controls/KXButton.h"
#include "controls/KXLabel.h"
#include "render/KXTemplateProcessorHTML.h"
#include "session/KXApplication.h"

namespace {
const bool GRegistered = KXRegisterClass<TClaimSummaryForm>();

std::string DateText(const std::optional<TDateTime>& ADate) {
  if (!ADate) return {};
  const TSkDateParts P = DecodeDateTime(*ADate);
  // Months 1 to 12 index kShortMonthNames from 0; an unset date gives an empty caption.
  return std::to_string(P.Day) + " " + kShortMonthNames[P.Month - 1] + " " + std::to_string(P.Year);
}
}  // namespace

const TKXClassInfo& TClaimSummaryForm::StaticClassInfo() {
  (void)GRegistered;
  using T = TClaimSummaryForm;
  static const TKXClassInfo Info =
      KXClass<T, TKXAppForm>("TClaimSummaryForm")
          .Methods({KXMethod("BackClick", &T::BackClick), KXMethod("SubmitClick", &T::SubmitClick)})
          .Fields(KX_FIELD_TABLE(TCLAIMSUMMARYFORM_FIELDS));
  return Info;
}

TClaim& TClaimSummaryForm::Claim() { return *static_cast<TClaim*>(WebApplication()->Data()); }

void TClaimSummaryForm::ShowClaim() {
  const TClaim& C = Claim();
  SumPolicy->SetCaption(C.Policy);
  SumDate->SetCaption(DateText(C.IncidentDate));
  SumKind->SetCaption(C.Kind);
  SumDescription->SetCaption(C.Description.empty() ? std::string("(none given)") : C.Description);
  SumPhotos->SetCaption(C.Photos.empty() ? std::string("none") : C.PhotoNames());
}

void TClaimSummaryForm::BackClick(TKXComponent*) { Hide(); }

void TClaimSummaryForm::SubmitClick(TKXComponent*) {
  TKXApplication* Session = WebApplication();
  const std::string Reference = Claim().Submit(Session->Environment());
  auto* Done = KXCreate<TClaimDoneForm>(Session);
  Done->SetReference(Reference);
  Done->Show();
  // The steps are done with: they are freed after this request, the confirmation stays.
  auto* Photos = static_cast<TClaimPhotosForm*>(PreviousStep);
  Photos->PreviousStep->Release();
  Photos->Release();
  Release();
}
