#pragma once
// The timer: while the page is open and the timer is enabled, the browser raises OnTimer every
// Interval milliseconds as an asynchronous event. Handlers switch it on and off (Enabled) and
// change its interval; the page follows with the next answer. It shows nothing.
#include "controls/KXCustomControl.h"

class TKXCustomTimer : public TKXCustomControl {
public:
  explicit TKXCustomTimer(TKXComponent* AOwner);
  KX_DECLARE_CLASS_INFO

  // Milliseconds; values under kMinInterval are raised to it.
  int Interval() const { return FInterval; }
  void SetInterval(int AValue);
  TKXAsyncEvent OnTimer;
  static constexpr int kMinInterval = 50;   // a mistaken 0 must not make every page call back non-stop

  bool HasTabOrder() const override { return false; }
  void RenderScripts(TKXComponent40Context& AContext) override;

protected:
  TKXHTMLTag* RenderHTML(TKXComponent40Context&) override { return nullptr; }
  TKXXMLTag* RenderAsyncContent(TKXComponent40Context& AContext) override;
  // Starts, restarts or stops the browser's timer.
  std::string TimerScript() const;

  int FInterval = 1000;
};

class TKXTimer : public TKXCustomTimer {
public:
  explicit TKXTimer(TKXComponent* AOwner) : TKXCustomTimer(AOwner) {}
  KX_DECLARE_CLASS_INFO
};
