/*
 * Renders a multi-line static text block as a DIV, both in full pages and as an async KXTEXT
 * answer. The text is kept as a list of lines. ContentText turns that list into markup, either
 * escaped by TextToHTML or raw, and both render paths share it. A Color other than clNone becomes
 * the block's background colour in both the style and the async answer.
 */
#include "controls/KXText.h"

#include "render/KXColor.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderRequest.h"
#include "core/KXTextEncoding.h"
#include "render/KXXMLTag.h"

namespace {

const bool GRegistered = KXRegisterClass<TKXCustomText>() && KXRegisterClass<TKXText>();

}  // namespace

const TKXClassInfo& TKXCustomText::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXCustomText, TKXCustomControl>("TKXCustomText");
  return Info;
}

const TKXClassInfo& TKXText::StaticClassInfo() {
  using T = TKXText;
  static const TKXClassInfo Info = KXClass<T, TKXCustomText>("TKXText").Props({
      KXColorProp("BGColor", &T::BGColor, &T::SetBGColor),
      KXBoolProp("ConvertSpaces", &T::ConvertSpaces, &T::SetConvertSpaces),
      KXStringsProp("Lines", &T::Lines, &T::SetLines),
      KXBoolProp("RawText", &T::RawText, &T::SetRawText),
      KXBoolProp("UseFrame", &T::UseFrame, &T::SetUseFrame),
      KXBoolProp("WantReturns", &T::WantReturns, &T::SetWantReturns),
  });
  return Info;
}

// Color starts as clNone, so a new block has no background colour.
TKXCustomText::TKXCustomText(TKXComponent* AOwner) : TKXCustomControl(AOwner) {
  (void)GRegistered;
  FColor = clNone;
  FHeight = 121;
  FWidth = 121;
}

std::string_view TKXCustomText::TypeClass(const TKXRenderRequest& ARequest) const {
  return ARequest.TypeClasses ? "kx-text" : "";
}

void TKXCustomText::SetLines(const TSkStringList& AValue) {
  FLines = AValue;
  TextChanged();
}

std::string TKXCustomText::Text() const {
  std::string Result;
  for (int I = 0; I < FLines.Count(); ++I) {
    if (I) Result += "\r\n";
    Result += FLines[I];
  }
  return Result;
}

void TKXCustomText::SetText(const std::string& AValue) {
  FLines.SetText(AValue);
  TextChanged();
}

void TKXCustomText::Clear() {
  FLines.Clear();
  TextChanged();
}

// Invalidates only on a change, then lets the base store the value.
void TKXCustomText::SetUseFrame(bool AValue) {
  if (AValue != FUseFrame) Invalidate();
  TKXCustomControl::SetUseFrame(AValue);
}

std::string TKXCustomText::ContentText() const {
  std::string Lines;
  // Each line ends in CR LF, including the last; for ["a","b"] this gives "a\r\nb\r\n". Raw text
  // without WantReturns joins the lines with nothing between them.
  for (int I = 0; I < FLines.Count(); ++I) Lines += FLines[I] + (FRawText && !FWantReturns ? "" : "\r\n");
  return FRawText ? Lines : TextToHTML(Lines, FWantReturns, FConvertSpaces);
}

TKXHTMLTag* TKXCustomText::RenderHTML(TKXComponent40Context&) {
  auto* Tag = new TKXHTMLTag("DIV");
  Tag->Contents().AddText(ContentText());
  return Tag;
}

std::string TKXCustomText::RenderStyle(TKXComponent40Context* AContext) {
  std::string S = TKXCustomControl::RenderStyle(AContext);
  if (FColor != clNone) S += " background-color: " + ColorToHTMLColor(FColor) + ";";
  return S;
}

// The whole content is sent as innerhtml each time, together with the common properties.
TKXXMLTag* TKXCustomText::RenderAsyncContent(TKXComponent40Context& AContext) {
  TKXXMLTag* Tag = NewAsyncTag("KXTEXT");
  if (FColor != clNone) AddAsyncStyle(*Tag, "background-color:" + ColorToHTMLColor(FColor) + ";");
  Tag->Contents().AddTag("innerhtml")->Contents().AddText(ContentText());
  RenderAsyncCommonProperties(AContext, *Tag, kKXAllAsyncCommonProps);
  return Tag;
}
