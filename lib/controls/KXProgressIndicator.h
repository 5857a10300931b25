#pragma once
// A layer that covers the page while it submits or waits for a callback: a form names it as its
// ProgressIndicator, the page writes its markup and wraps its four script lists into the
// functions the page scripts call before and after each.
#include <memory>
#include <string>

#include "core/KXComponent.h"
#include "controls/KXLabel.h"
#include "render/KXColor.h"
#include "render/KXFont.h"
#include "render/KXHTMLTag.h"
#include "render/KXInterfaces.h"
#include "SkStringList.h"

enum TKXProgressIndicatorMode { pimAsync, pimSync, pimBoth };
const TKXEnumInfo& KXProgressIndicatorModeInfo();

// The box's text and how it is written.
class TKXProgressTextSettings : public TKXPersistent {
public:
  KX_DECLARE_CLASS_INFO
  TKXProgressTextSettings();
  const std::string& Text() const { return FText; }
  void SetText(const std::string& AValue) { FText = AValue; }
  TKXAlignment TextAlignment() const { return FTextAlignment; }
  void SetTextAlignment(TKXAlignment AValue) { FTextAlignment = AValue; }
  TKXFont& Font() { return FFont; }

private:
  std::string FText = "Please wait...";
  TKXAlignment FTextAlignment = taCenter;
  TKXFont FFont;
};

class TKXProgressIndicator : public TKXComponent, public IKXProgressIndicator {
public:
  explicit TKXProgressIndicator(TKXComponent* AOwner);
  KX_DECLARE_CLASS_INFO

  TKXColor BGColor() const { return FBGColor; }
  void SetBGColor(TKXColor AValue) { FBGColor = AValue; }
  TKXColor BoxColor() const { return FBoxColor; }
  void SetBoxColor(TKXColor AValue) { FBoxColor = AValue; }
  TKXColor BoxBorderColor() const { return FBoxBorderColor; }
  void SetBoxBorderColor(TKXColor AValue) { FBoxBorderColor = AValue; }
  int Opacity() const { return FOpacity; }
  // Values outside 0..100 are ignored.
  void SetOpacity(int AValue);
  bool BoxVisible() const { return FBoxVisible; }
  void SetBoxVisible(bool AValue) { FBoxVisible = AValue; }
  TKXProgressIndicatorMode Mode() const { return FMode; }
  void SetMode(TKXProgressIndicatorMode AValue) { FMode = AValue; }
  bool UserDefined() const { return FUserDefined; }
  void SetUserDefined(bool AValue) { FUserDefined = AValue; }
  const std::string& Css() const { return FCss; }
  void SetCss(const std::string& AValue) { FCss = AValue; }
  TSkStringList& PreScript() { return FPreScript; }
  TSkStringList& PostScript() { return FPostScript; }
  TSkStringList& PreAsyncScript() { return FPreAsyncScript; }
  TSkStringList& PostAsyncScript() { return FPostAsyncScript; }
  TKXProgressTextSettings& ProgressTextSettings() { return FProgressTextSettings; }
  // The layer of a user-defined indicator, written as it is.
  TKXHTMLTag& RenderTag() { return *FRenderTag; }
  void SetRenderTag(const TKXHTMLTag& ATag);

  // The layer's markup for a page; fills the script lists unless user-defined.
  std::string Render(TKXBrowser ABrowser);

  // IKXProgressIndicator
  std::string RenderIndicatorMarkup(TKXPageContext40& APageContext) override;
  std::string ProgressScriptText(TKXProgressScript AScript) override;

private:
  void RenderBox(TKXBrowser ABrowser, TKXHTMLTag& ALayer);
  void FillScripts();

  TKXColor FBGColor = 0x00808080;
  TKXColor FBoxColor = 0x00FFFFFF;
  TKXColor FBoxBorderColor = 0;
  int FOpacity = 60;
  bool FBoxVisible = true;
  TKXProgressIndicatorMode FMode = pimSync;
  bool FUserDefined = false;
  std::string FCss;
  TSkStringList FPreScript, FPostScript, FPreAsyncScript, FPostAsyncScript;
  TKXProgressTextSettings FProgressTextSettings;
  std::unique_ptr<TKXHTMLTag> FRenderTag;
};
