/*
 * The photo step attaches a chosen upload only after it passes a name, size and count check, so
 * the session's claim holds at most kMaxPhotos pictures. Each button runs that check first; Attach
 * and Next stop when it refuses, while Back leaves anyway. Next makes the summary step once,
 * refills it from the claim every time, and shows it.
 */
#include "ClaimPhotosForm.h"

#include <algorithm>

#include "Claim.h"
#include "ClaimSummaryForm.h"
#include "controls/KXButton.h"
#include "controls/KXFile.h"
#include "controls/KXLabel.h"
#include "render/KXTemplateProcessorHTML.h"
#include "session/KXApplication.h"
#include "SkStrUtils.h"

namespace {
const bool GRegistered = KXRegisterClass<TClaimPhotosForm>();

// What the insurer's staff can open; the browser's content type is only a claim, the name is checked.
bool IsPicture(const std::string& AFileName) {
  // The extension after the last dot is lowercased: "Roof.PNG" gives "png" and passes, "a.jpg.txt"
  // gives "txt", and a name with no dot gives an empty extension and fails.
  const size_t Dot = AFileName.find_last_of('.');
  const std::string Extension = Dot == std::string::npos ? std::string() : LowerCase(AFileName.substr(Dot + 1));
  for (const char* E : {"jpg", "jpeg", "png", "gif", "webp", "heic"})
    if (Extension == E) return true;
  return false;
}
}  // namespace

const TKXClassInfo& TClaimPhotosForm::StaticClassInfo() {
  (void)GRegistered;
  using T = TClaimPhotosForm;
  static const TKXClassInfo Info =
      KXClass<T, TKXAppForm>("TClaimPhotosForm")
          .Methods({KXMethod("AttachClick", &T::AttachClick), KXMethod("RemoveLastClick", &T::RemoveLastClick),
                    KXMethod("BackClick", &T::BackClick), KXMethod("NextClick", &T::NextClick)})
          .Fields(KX_FIELD_TABLE(TCLAIMPHOTOSFORM_FIELDS));
  return Info;
}

TClaim& TClaimPhotosForm::Claim() { return *static_cast<TClaim*>(WebApplication()->Data()); }

bool TClaimPhotosForm::TakeChosenPhoto() {
  std::unique_ptr<THTTPFile> Chosen = Photo->TakeUpload();
  // Nothing chosen is no refusal, and the caption is left as it was.
  if (!Chosen) return true;
  const std::string Name = Chosen->FileName();
  std::string Refusal;
  // The checks run in this order (type, size, count), so only the first reason is shown. A file of
  // exactly kMaxPhotoBytes (10485760 bytes) still passes, and with five photos already held a
  // sixth is refused.
  if (!IsPicture(Name))
    Refusal = "\"" + Name + "\" is not a photo: please choose a JPEG, PNG, GIF, WebP or HEIC file.";
  else if (Chosen->Size() > kMaxPhotoBytes)
    Refusal = "\"" + Name + "\" is larger than 10 MB.";
  else if (static_cast<int>(Claim().Photos.size()) >= TClaim::kMaxPhotos)
    Refusal = "A claim takes " + std::to_string(TClaim::kMaxPhotos) + " photos at most.";
  Problem->SetCaption(Refusal);
  // A refused upload goes with Chosen, its temporary file with it.
  if (!Refusal.empty()) return false;
  Claim().Photos.push_back(std::move(Chosen));
  ShowPhotos();
  return true;
}

void TClaimPhotosForm::ShowPhotos() {
  const TClaim& C = Claim();
  Attached->SetCaption(C.Photos.empty() ? std::string("No photos yet.")
                                        : std::to_string(C.Photos.size()) + " attached: " + C.PhotoNames());
  RemoveLast->SetEnabled(!C.Photos.empty());
}

void TClaimPhotosForm::AttachClick(TKXComponent*) {
  // This check is needed because TakeChosenPhoto treats no upload as success and would say
  // nothing.
  if (!Photo->HasUpload()) {
    Problem->SetCaption("Choose a photo first, then attach it.");
    return;
  }
  TakeChosenPhoto();
}

void TClaimPhotosForm::RemoveLastClick(TKXComponent*) {
  // A chosen photo is attached before the removal; if it is refused, nothing is removed.
  if (!TakeChosenPhoto()) return;
  if (!Claim().Photos.empty()) Claim().Photos.pop_back();
  Problem->SetCaption("");
  ShowPhotos();
}

// The details step is still under this one: hiding this one shows it again, as it was left.
void TClaimPhotosForm::BackClick(TKXComponent*) {
  TakeChosenPhoto();
  Hide();
}

void TClaimPhotosForm::NextClick(TKXComponent*) {
  if (!TakeChosenPhoto()) return;
  if (!FSummary) {
    FSummary = KXCreate<TClaimSummaryForm>(WebApplication());
    FSummary->PreviousStep = this;
  }
  // Refilled on every Next, since photos may have been added or removed since the summary was
  // made.
  FSummary->ShowClaim();
  FSummary->Show();
}
