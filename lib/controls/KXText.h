/*
 * Declares the static text block: its lines, how they become markup (escaped or raw, line breaks,
 * spaces) and its background colour. TKXText only adds the streamed properties to TKXCustomText.
 */
#pragma once
// The multi-line static text block.
#include <string>

#include "controls/KXCustomControl.h"
#include "SkStringList.h"

class TKXCustomText : public TKXCustomControl {
public:
  explicit TKXCustomText(TKXComponent* AOwner);
  KX_DECLARE_CLASS_INFO

  std::string_view TypeClass(const TKXRenderRequest& ARequest) const override;

  // Text and Lines are one value: Text is the lines joined with CR LF.
  const TSkStringList& Lines() const { return FLines; }
  // SetLines, SetText and Clear all end in TextChanged.
  void SetLines(const TSkStringList& AValue);
  std::string Text() const;
  void SetText(const std::string& AValue);
  void Clear();
  // BGColor is the control's Color, which RenderStyle paints as the background.
  TKXColor BGColor() const { return Color(); }
  void SetBGColor(TKXColor AValue) { SetColor(AValue); }
  bool WantReturns() const { return FWantReturns; }
  // These setters do not invalidate the control; a change shows at the next full render.
  void SetWantReturns(bool AValue) { FWantReturns = AValue; }
  bool ConvertSpaces() const { return FConvertSpaces; }
  void SetConvertSpaces(bool AValue) { FConvertSpaces = AValue; }
  bool RawText() const { return FRawText; }
  void SetRawText(bool AValue) { FRawText = AValue; }
  void SetUseFrame(bool AValue);

  bool HasTabOrder() const override { return false; }
  std::string RenderStyle(TKXComponent40Context* AContext) override;

protected:
  TKXHTMLTag* RenderHTML(TKXComponent40Context& AContext) override;
  TKXXMLTag* RenderAsyncContent(TKXComponent40Context& AContext) override;
  // The block's content as markup.
  std::string ContentText() const;

  TSkStringList FLines;
  bool FWantReturns = true, FConvertSpaces = false, FRawText = false;
};

class TKXText : public TKXCustomText {
public:
  explicit TKXText(TKXComponent* AOwner) : TKXCustomText(AOwner) {}
  KX_DECLARE_CLASS_INFO
};
