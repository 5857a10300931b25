#include "HelloForm.h"

#include "AboutForm.h"
#include "controls/KXButton.h"
#include "controls/KXCompEdit.h"
#include "controls/KXLabel.h"
#include "session/KXApplication.h"

namespace {
const bool GRegistered = KXRegisterClass<THelloForm>();
}  // namespace

const TKXClassInfo& THelloForm::StaticClassInfo() {
  using T = THelloForm;
  static const TKXClassInfo Info =
      KXClass<T, TKXAppForm>("THelloForm")
          .Methods({KXMethod("GreetButtonClick", &T::GreetButtonClick),
                    KXMethod("AboutButtonClick", &T::AboutButtonClick)})
          .Fields(KX_FIELD_TABLE(THELLOFORM_FIELDS));
  return Info;
}

void THelloForm::GreetButtonClick(TKXComponent*) {
  if (NameEdit->Text().empty()) {
    WebApplication()->ShowMessage("Please type your name first.", smSameWindowFrame);
    return;
  }
  Greeting->SetCaption("Hello, " + NameEdit->Text() + "!");
}

void THelloForm::AboutButtonClick(TKXComponent*) {
  // Owned by the session; its Back button releases it, and this form is shown again as it was.
  KXCreate<TAboutForm>(WebApplication())->Show();
}
