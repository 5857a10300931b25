/*
 * Registers the guestbook form and binds its one handler, which adds each signed entry to the
 * Entries label.
 */
#include "GuestbookForm.h"

#include "controls/KXButton.h"
#include "controls/KXCompEdit.h"
#include "controls/KXLabel.h"
#include "controls/KXRegion.h"
#include "render/KXTemplateProcessorHTML.h"
#include "session/KXApplication.h"

namespace {
const bool GRegistered = KXRegisterClass<TGuestbookForm>();
}  // namespace

const TKXClassInfo& TGuestbookForm::StaticClassInfo() {
  using T = TGuestbookForm;
  static const TKXClassInfo Info = KXClass<T, TKXAppForm>("TGuestbookForm")
                                       .Methods({KXMethod("SignButtonClick", &T::SignButtonClick)})
                                       .Fields(KX_FIELD_TABLE(TGUESTBOOKFORM_FIELDS));
  return Info;
}

void TGuestbookForm::SignButtonClick(TKXComponent*) {
  // Both edits are required; otherwise a message is shown and nothing changes.
  if (NameEdit->Text().empty() || MessageEdit->Text().empty()) {
    WebApplication()->ShowMessage("Please give your name and a message.", smSameWindowFrame);
    return;
  }
  // Newest first; the label encodes what it shows.
  std::string Entry = NameEdit->Text() + ": " + MessageEdit->Text();
  // When FSigned is 0, the entry replaces the label's initial caption instead of being put above
  // it.
  Entries->SetCaption(FSigned == 0 ? Entry : Entry + "\n" + Entries->Caption());
  Count->SetCaption(std::to_string(++FSigned));
  // Only the message is cleared, so the name stays for the next entry.
  MessageEdit->SetText("");
}
