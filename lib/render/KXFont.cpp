/*
 * Builds the inline CSS for a font and registers the streamed properties of TKXFont and
 * TKXStyleRenderOptions. Each font setter stores only a changed value and then calls Changed,
 * which passes the change to OnChange. StringStyle caches the style it builds together with a key
 * of every input it read, so the cache stays valid until a field or the browser differs, with no
 * invalidation step. Given a base font, MakeStringStyle writes only what differs from it (except
 * under IE, which gets everything when anything differs).
 */
#include "render/KXFont.h"

#include "SkStrUtils.h"

namespace {

// CSS values in TKXCursor order. crHandPoint has no CSS equivalent; "pointer" is what a hand
// cursor looks like in every browser, so it is written as that.
const char* const kCursorCSS[] = {"",          "crosshair;", "default;",   "pointer;",   "move;",     "e-resize;",
                                  "ne-resize;", "nw-resize;", "n-resize;",  "se-resize;", "sw-resize;", "s-resize;",
                                  "w-resize;",  "text;",      "wait;",      "pointer;",   "help;"};

// The style pieces are constants, appended without temporaries: every control's first render of
// every session writes them.
std::string_view Decoration(TKXFontStyles AStyle) {
  // Both flags give a single declaration naming both lines; neither gives an explicit "none".
  if (AStyle.Contains(fsUnderline))
    return AStyle.Contains(fsStrikeOut) ? "text-decoration: underline line-through;" : "text-decoration: underline;";
  return AStyle.Contains(fsStrikeOut) ? "text-decoration: line-through;" : "text-decoration: none;";
}

std::string_view Weight(TKXFontStyles S) { return S.Contains(fsBold) ? "font-weight:bold;" : "font-weight:normal;"; }
std::string_view Slant(TKXFontStyles S) { return S.Contains(fsItalic) ? "font-style:italic;" : "font-style:normal;"; }
// Points to CSS pixels at 96 per inch, truncated: 12 pt gives 12*96/72 = 16, while 10 pt gives
// 960/72 = 13.
int Pixels(int APoints) { return APoints * 96 / 72; }

}  // namespace

const TKXEnumInfo& KXFontStyleInfo() {
  // The names must follow the enumeration's order, since a set is read and written by position.
  static const TKXEnumInfo Info{"TKXFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}};
  return Info;
}

const TKXEnumInfo& KXCursorInfo() {
  static const TKXEnumInfo Info{
      "TKXCursor",
      {"crAuto", "crCrossHair", "crDefault", "crPointer", "crMove", "crEResize", "crNEResize", "crNWResize", "crNResize",
       "crSEResize", "crSWResize", "crSResize", "crWResize", "crText", "crWait", "crHandPoint", "crHelp"}};
  return Info;
}

std::string KXCursorStyle(TKXCursor ACursor) {
  // crAuto and values outside the table give no declaration, so the browser's own cursor applies.
  if (ACursor == crAuto || ACursor < 0 || ACursor > crHelp) return {};
  return std::string("cursor :") + kCursorCSS[ACursor];
}

const TKXClassInfo& TKXFont::StaticClassInfo() {
  using T = TKXFont;
  // Each entry pairs a streamed name with its getter and setter, so a loaded value goes through
  // the setter and raises OnChange.
  static const TKXClassInfo Info = KXClass<T, TKXPersistent>("TKXFont").Props({
      KXColorProp("Color", &T::Color, &T::SetColor),
      KXBoolProp("Enabled", &T::Enabled, &T::SetEnabled),
      KXStringProp("FontName", &T::FontName, &T::SetFontName),
      KXStringProp("FontFamily", &T::FontFamily, &T::SetFontFamily),
      KXStringProp("FontVariant", &T::FontVariant, &T::SetFontVariant),
      KXIntProp("Size", &T::Size, &T::SetSize),
      KXSetProp("Style", &T::Style, &T::SetStyle, KXFontStyleInfo()),
  });
  return Info;
}

void TKXFont::Changed() {
  if (OnChange) OnChange(this);
}

void TKXFont::SetColor(TKXColor AValue) {
  // An equal value returns early, so OnChange fires only on a real change.
  if (FColor == AValue) return;
  FColor = AValue;
  Changed();
}

void TKXFont::SetFontName(const std::string& AValue) {
  if (FFontName == AValue) return;
  FFontName = AValue;
  Changed();
}

void TKXFont::SetSize(int AValue) {
  if (FSize == AValue) return;
  FSize = AValue;
  Changed();
}

void TKXFont::SetStyle(TKXFontStyles AValue) {
  if (FStyle == AValue) return;
  FStyle = AValue;
  Changed();
}

void TKXFont::Assign(const TKXPersistent& ASource) {
  const auto* F = dynamic_cast<const TKXFont*>(&ASource);
  // A source of another class falls back to the base class's Assign.
  if (!F) return TKXPersistent::Assign(ASource);
  FColor = F->FColor;
  FEnabled = F->FEnabled;
  FFontName = F->FFontName;
  FFontFamily = F->FFontFamily;
  FFontVariant = F->FFontVariant;
  FSize = F->FSize;
  FStyle = F->FStyle;
  // The fields are copied directly rather than through the setters, so listeners get one Changed
  // call for the whole copy instead of one per field.
  Changed();
}

bool TKXFont::CachedStyleFits(TKXBrowser ABrowser) const {
  const TStyleKey& K = FCachedKey;
  // Every field MakeStringStyle reads is compared, so a cached string is reused only when it would
  // come out the same.
  return FCached && K.Browser == ABrowser && K.Color == FColor && K.Enabled == FEnabled && K.Size == FSize &&
         K.Style == FStyle && K.FontName == FFontName && K.FontFamily == FFontFamily && K.FontVariant == FFontVariant;
}

std::string TKXFont::FontToStringStyle(TKXBrowser ABrowser, const TKXFont* ABase) const {
  // A diff against a base depends on two fonts, so it is built each time and not cached.
  if (ABase) return MakeStringStyle(ABrowser, ABase);
  return StringStyle(ABrowser);
}

const std::string& TKXFont::StringStyle(TKXBrowser ABrowser) const {
  if (!CachedStyleFits(ABrowser)) {
    FCachedStyle = MakeStringStyle(ABrowser, nullptr);
    FCachedKey = {ABrowser, FColor, FEnabled, FFontName, FFontFamily, FFontVariant, FSize, FStyle};
    FCached = true;
  }
  return FCachedStyle;
}

std::string TKXFont::MakeStringStyle(TKXBrowser ABrowser, const TKXFont* ABase) const {
  // A disabled font writes no style at all, not even a colour.
  if (!FEnabled) return {};
  std::string S;
  const TSkDigits Px(Pixels(FSize));
  auto FamilyAndVariant = [&] {
    if (!FFontFamily.empty()) AppendAll(S, {"font-family:", FFontFamily, ";"});
    if (!FFontVariant.empty()) AppendAll(S, {"font-variant:", FFontVariant, ";"});
  };
  if (ABrowser == brIE) {
    // IE writes the full set whenever name, size or style differs from the base; names are
    // compared without regard to case.
    const bool Differs = !ABase || !SameText(FFontName, ABase->FFontName) || FSize != ABase->FSize || !(FStyle == ABase->FStyle);
    if (Differs) {
      if (!FFontName.empty()) AppendAll(S, {"font-family:", FFontName, ";"});
      AppendAll(S, {Weight(FStyle), Slant(FStyle), Decoration(FStyle), "font-size:", Px, "px; "});
      FamilyAndVariant();
    }
  } else if (!ABase) {
    AppendAll(S, {Slant(FStyle), Weight(FStyle), "font-size:", Px, "px;"});
    if (!FFontName.empty()) AppendAll(S, {"font-family:'", FFontName, "';"});
    S += Decoration(FStyle);
    FamilyAndVariant();
  } else {
    const bool StyleDiffers = !(FStyle == ABase->FStyle);
    if (StyleDiffers) AppendAll(S, {Slant(FStyle), Weight(FStyle)});
    if (FSize != ABase->FSize) AppendAll(S, {"font-size:", Px, "px;"});
    if (!FFontName.empty() && !SameText(FFontName, ABase->FFontName)) AppendAll(S, {"font-family:'", FFontName, "';"});
    if (StyleDiffers) S += Decoration(FStyle);
    FamilyAndVariant();
  }
  // clNone and clWindowText write no colour, leaving the inherited one in place.
  if ((!ABase || FColor != ABase->FColor) && FColor != clNone && FColor != clWindowText)
    AppendAll(S, {"color:", ColorToHTMLColor(FColor), ";"});
  return S;
}

const TKXClassInfo& TKXStyleRenderOptions::StaticClassInfo() {
  using T = TKXStyleRenderOptions;
  static const TKXClassInfo Info = KXClass<T, TKXPersistent>("TKXStyleRenderOptions").Props({
      KXBoolProp("RenderSize", &T::RenderSize, &T::RenderSize),
      KXBoolProp("RenderPosition", &T::RenderPosition, &T::RenderPosition),
      KXBoolProp("RenderFont", &T::RenderFont, &T::RenderFont),
      KXBoolProp("RenderZIndex", &T::RenderZIndex, &T::RenderZIndex),
      KXBoolProp("RenderVisibility", &T::RenderVisibility, &T::RenderVisibility),
      KXBoolProp("RenderStatus", &T::RenderStatus, &T::RenderStatus),
      KXBoolProp("RenderAbsolute", &T::RenderAbsolute, &T::RenderAbsolute),
  });
  return Info;
}

void TKXStyleRenderOptions::Assign(const TKXPersistent& ASource) {
  const auto* O = dynamic_cast<const TKXStyleRenderOptions*>(&ASource);
  // The options are copied without a change notification.
  if (!O) return TKXPersistent::Assign(ASource);
  RenderSize = O->RenderSize;
  RenderPosition = O->RenderPosition;
  RenderFont = O->RenderFont;
  RenderZIndex = O->RenderZIndex;
  RenderVisibility = O->RenderVisibility;
  RenderStatus = O->RenderStatus;
  RenderAbsolute = O->RenderAbsolute;
}
