/*
 * The first step's form limits the incident date to the last year up to today when it is created,
 * and checks the date alone when the field is left. On Next it checks every field together, copies
 * the values into the session's claim and shows the photo step. The photo step is made on the
 * first Next and reused, so Back keeps both its photos and this form's typed values.
 */
#include "ClaimDetailsForm.h"

#include <cmath>

#include "Claim.h"
#include "ClaimPhotosForm.h"
#include "controls/KXButton.h"
#include "controls/KXCompEdit.h"
#include "controls/KXDateEdit.h"
#include "controls/KXLabel.h"
#include "controls/KXMemo.h"
#include "controls/KXRadioGroup.h"
#include "render/KXTemplateProcessorHTML.h"
#include "session/KXApplication.h"
#include "SkStrUtils.h"

namespace {
const bool GRegistered = KXRegisterClass<TClaimDetailsForm>();
// Claims are taken for incidents of the last year.
constexpr int kDaysBack = 365;
}  // namespace

const TKXClassInfo& TClaimDetailsForm::StaticClassInfo() {
  (void)GRegistered;
  using T = TClaimDetailsForm;
  static const TKXClassInfo Info = KXClass<T, TKXAppForm>("TClaimDetailsForm")
                                       .Methods({KXMethod("DetailsCreate", &T::DetailsCreate),
                                                 KXMethod("IncidentDateAsyncChange", &T::IncidentDateAsyncChange),
                                                 KXMethod("NextClick", &T::NextClick)})
                                       .Fields(KX_FIELD_TABLE(TCLAIMDETAILSFORM_FIELDS));
  return Info;
}

// The session's data is set to a TClaim when the session starts (the controller) or when a new
// claim begins (the done form).
TClaim& TClaimDetailsForm::Claim() { return *static_cast<TClaim*>(WebApplication()->Data()); }

void TClaimDetailsForm::DetailsCreate(TKXComponent*) {
  // Whole days: the time of day is dropped, so the allowed range runs from 365 days before today
  // to today, both ends included, as the tests expect.
  const TDateTime Today = std::floor(NowLocal());
  IncidentDate->SetMaxDate(Today);
  IncidentDate->SetMinDate(Today - kDaysBack);
}

// Leaving the date field: its check, said at once (the label is a live region).
void TClaimDetailsForm::IncidentDateAsyncChange(TKXComponent*, TSkStringList&) {
  Problem->SetCaption(IncidentDate->ValidationMessage());
}

void TClaimDetailsForm::NextClick(TKXComponent*) {
  std::string Problems;
  // All problems go into one caption, so several wrong fields are told at once; an empty result
  // also clears an earlier message.
  const auto Refuse = [&](const std::string& AMessage) { Problems += (Problems.empty() ? "" : " ") + AMessage; };
  if (Trim(Policy->Text()).empty()) Refuse("Policy number is a required field.");
  if (!IncidentDate->Valid()) Refuse(IncidentDate->ValidationMessage());
  if (Kind->ItemIndex() < 0) Refuse("Please choose what happened.");
  Problem->SetCaption(Problems);
  if (!Problems.empty()) return;

  TClaim& C = Claim();
  C.Policy = Trim(Policy->Text());
  C.IncidentDate = IncidentDate->Date();
  C.Kind = Kind->Text();
  C.Description = Description->Text();
  if (!FPhotos) {
    FPhotos = KXCreate<TClaimPhotosForm>(WebApplication());
    FPhotos->PreviousStep = this;
  }
  FPhotos->Show();
}
