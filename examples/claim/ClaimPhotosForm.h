#pragma once
// Step 2 of 3: photos of the damage. Any click here first takes a photo the visitor chose (the
// file control hands it over once), so Attach, Next and Back all keep it; the photos wait in the
// session's claim until the claim is submitted.
#include "forms/KXAppForm.h"

class TKXButton;
class TKXFile;
class TKXLabel;
class TKXTemplateProcessorHTML;
class TClaimSummaryForm;
struct TClaim;

class TClaimPhotosForm : public TKXAppForm {
public:
  using TKXAppForm::TKXAppForm;
  KX_DECLARE_CLASS_INFO

#define TCLAIMPHOTOSFORM_FIELDS(X)                                                                        \
  X(TKXFile, Photo) X(TKXButton, Attach) X(TKXLabel, Attached) X(TKXButton, RemoveLast) X(TKXLabel, Problem) \
      X(TKXButton, Back) X(TKXButton, Next) X(TKXTemplateProcessorHTML, PageTemplate)
  KX_FIELDS(TCLAIMPHOTOSFORM_FIELDS)

  // The step before this one (the details).
  TKXAppForm* PreviousStep = nullptr;
  void AttachClick(TKXComponent* Sender);
  void RemoveLastClick(TKXComponent* Sender);
  void BackClick(TKXComponent* Sender);
  void NextClick(TKXComponent* Sender);

  static constexpr int64_t kMaxPhotoBytes = 10 * 1024 * 1024;

private:
  TClaim& Claim();
  // Takes the photo the visitor chose, when there is one; false (with the reason shown) when it
  // is refused.
  bool TakeChosenPhoto();
  void ShowPhotos();
  TClaimSummaryForm* FSummary = nullptr;
};
