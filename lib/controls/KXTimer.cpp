/*
 * Implements the timer. A render registers the "<HTMLName>.DoOnTimer" callback, which runs
 * OnTimer, and adds the KXTimer script call to the init procedure. Full renders and async answers
 * both send that call, so each answer starts, restarts or stops the browser's timer with the
 * current Enabled, handler and Interval.
 */
#include "controls/KXTimer.h"

#include <algorithm>

#include "render/KXBaseRenderContext.h"
#include "session/KXApplication.h"

namespace {

const bool GRegistered = KXRegisterClass<TKXCustomTimer>() && KXRegisterClass<TKXTimer>();

const char* const kTimerEvent = ".DoOnTimer";

}  // namespace

const TKXClassInfo& TKXCustomTimer::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXCustomTimer, TKXCustomControl>("TKXCustomTimer");
  return Info;
}

const TKXClassInfo& TKXTimer::StaticClassInfo() {
  using T = TKXTimer;
  static const TKXClassInfo Info = KXClass<T, TKXCustomTimer>("TKXTimer").Props({
      KXIntProp("Interval", &T::Interval, &T::SetInterval),
      KXEventProp("OnTimer", &T::OnTimer),
  });
  return Info;
}

TKXCustomTimer::TKXCustomTimer(TKXComponent* AOwner) : TKXCustomControl(AOwner) {
  (void)GRegistered;
}

void TKXCustomTimer::SetInterval(int AValue) {
  // Example: SetInterval(0) stores 50.
  AValue = std::max(AValue, kMinInterval);
  if (AValue == FInterval) return;
  FInterval = AValue;
  Invalidate();
}

std::string TKXCustomTimer::TimerScript() const {
  // Runs only when the timer is enabled and OnTimer has a handler. With the defaults and a handler
  // the call is KXTimer(true,1000,"<name>.DoOnTimer");
  const bool Running = FEnabled && OnTimer;
  return std::string("KXTimer(") + (Running ? "true" : "false") + "," + std::to_string(FInterval) + ",\"" + HTMLName() +
         kTimerEvent + "\");";
}

void TKXCustomTimer::RenderScripts(TKXComponent40Context& AContext) {
  if (TKXApplication* S = AContext.WebApplication()) {
    S->RegisterCallBack(HTMLName() + kTimerEvent, [this](TSkStringList& AParams) {
      // A tick that left the page before the timer was switched off there runs nothing.
      if (!FEnabled) return;
      // The handler is copied before it is called, so that the call does not go through the
      // control's member.
      if (const TKXAsyncEvent Handler = OnTimer) Handler(this, AParams);
    }, this);
  }
  AContext.AddToInitProc(TimerScript());
}

TKXXMLTag* TKXCustomTimer::RenderAsyncContent(TKXComponent40Context& AContext) {
  // The timer shows nothing, so the answer carries no tag, only the script.
  AContext.AddToInitProc(TimerScript());
  return nullptr;
}
