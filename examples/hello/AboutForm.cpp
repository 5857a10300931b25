#include "AboutForm.h"

namespace {
const bool GRegistered = KXRegisterClass<TAboutForm>();
}  // namespace

const TKXClassInfo& TAboutForm::StaticClassInfo() {
  using T = TAboutForm;
  static const TKXClassInfo Info =
      KXClass<T, TKXAppForm>("TAboutForm").Methods({KXMethod("BackButtonClick", &T::BackButtonClick)});
  return Info;
}

void TAboutForm::BackButtonClick(TKXComponent*) {
  // Freed after this request; the form below it becomes the page again.
  Release();
}
