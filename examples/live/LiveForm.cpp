/*
 * Shows the shared clock, click count and job progress on a session's page. Callbacks published or
 * posted from the controller's threads reach the form through Of, and Shared casts the session's
 * controller to TLiveController.
 */
#include "LiveForm.h"

#include <ctime>

#include "controls/KXButton.h"
#include "controls/KXLabel.h"
#include "LiveController.h"
#include "session/KXApplication.h"

namespace {
const bool GRegistered = KXRegisterClass<TLiveForm>();
}  // namespace

const TKXClassInfo& TLiveForm::StaticClassInfo() {
  (void)GRegistered;
  using T = TLiveForm;
  static const TKXClassInfo Info = KXClass<T, TKXAppForm>("TLiveForm")
                                       .Methods({KXMethod("LiveCreate", &T::LiveCreate),
                                                 KXMethod("CountButtonAsyncClick", &T::CountButtonAsyncClick),
                                                 KXMethod("JobButtonAsyncClick", &T::JobButtonAsyncClick)})
                                       .Fields(KX_FIELD_TABLE(TLIVEFORM_FIELDS));
  return Info;
}

TLiveForm* TLiveForm::Of(TKXApplication& ASession) {
  // Null when the session's active form is some other form, so callbacks then do nothing.
  return dynamic_cast<TLiveForm*>(static_cast<TKXComponent*>(ASession.ActiveForm()));
}

// A dynamic_cast of a reference throws std::bad_cast if the controller is of another class.
TLiveController& TLiveForm::Shared() { return dynamic_cast<TLiveController&>(WebApplication()->Controller()); }

void TLiveForm::LiveCreate(TKXComponent*) {
  // Subscribing comes first so that later publishes reach this page; StartClock does nothing once
  // an earlier page has started the clock.
  WebApplication()->Subscribe("clock");
  WebApplication()->Subscribe("count");
  Shared().StartClock();
  ShowTime();
  ShowCount();
}

// The other windows hear of it through the topic; this one at once.
void TLiveForm::CountButtonAsyncClick(TKXComponent*, TSkStringList&) {
  Shared().AddClick();
  ShowCount();
}

void TLiveForm::JobButtonAsyncClick(TKXComponent*, TSkStringList&) {
  // The button stays disabled until ShowProgress reaches 100, so a page runs one job at a time.
  JobButton->SetEnabled(false);
  ShowProgress(0);
  Shared().StartJob(WebApplication()->Poster());
}

void TLiveForm::ShowTime() {
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  // localtime_r fills Local instead of a shared static buffer.
  localtime_r(&Now, &Local);
  char Text[32];
  std::strftime(Text, sizeof Text, "%H:%M:%S", &Local);
  Clock->SetCaption(std::string("Server time: ") + Text);
}

void TLiveForm::ShowCount() { Count->SetCaption("Clicks in every window: " + std::to_string(Shared().Count())); }

void TLiveForm::ShowProgress(int APercent) {
  // 40 gives four full cells and six empty ones, then " 40%"; below 10 every cell is empty.
  const int Cells = APercent / 10;
  std::string Bar;
  for (int I = 0; I < 10; ++I) Bar += I < Cells ? "\u2588" : "\u2591";
  Progress->SetCaption(Bar + " " + std::to_string(APercent) + "%");
  if (APercent >= 100) JobButton->SetEnabled(true);
}
