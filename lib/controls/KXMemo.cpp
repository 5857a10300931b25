#include "controls/KXMemo.h"

#include <algorithm>

#include "core/KXTextEncoding.h"
#include "render/KXBaseRenderContext.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderRequest.h"
#include "render/KXXMLTag.h"

namespace {

const bool GRegistered = KXRegisterClass<TKXCustomMemo>() && KXRegisterClass<TKXMemo>();

TSkStringList LinesOf(const std::string& AText) {
  TSkStringList Lines;
  if (!AText.empty()) Lines.SetText(AText);
  // A text ending with a line end has an empty last line the list would not keep.
  if (!AText.empty() && AText.back() == '\n') Lines.Add("");
  return Lines;
}

}  // namespace

const TKXClassInfo& TKXCustomMemo::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXCustomMemo, TKXCustomInputControl>("TKXCustomMemo");
  return Info;
}

const TKXClassInfo& TKXMemo::StaticClassInfo() {
  using T = TKXMemo;
  static const TKXClassInfo Info = KXClass<T, TKXCustomMemo>("TKXMemo").Props({
      KXStringsProp("Lines", &T::Lines, &T::SetLines),
      KXIntProp("MaxLength", &T::MaxLength, &T::SetMaxLength),
      KXBoolProp("ReadOnly", &T::ReadOnly, &T::SetReadOnly),
      KXBoolProp("WordWrap", &T::WordWrap, &T::SetWordWrap),
  });
  return Info;
}

TKXCustomMemo::TKXCustomMemo(TKXComponent* AOwner) : TKXCustomInputControl(AOwner) {
  (void)GRegistered;
  FNeedsFormTag = true;
  FCanReceiveFocus = true;
  FWidth = 185;
  FHeight = 89;
  SetRenderSize(true);
}

std::string_view TKXCustomMemo::TypeClass(const TKXRenderRequest& ARequest) const {
  (void)ARequest;
  return "kx-memo";
}

void TKXCustomMemo::SetLines(const TSkStringList& AValue) {
  if (AValue.Lines() == FLines.Lines()) return;
  FLines = AValue;
  TextChanged();
}

void TKXCustomMemo::SetText(const std::string& AValue) { SetLines(LinesOf(AValue)); }

void TKXCustomMemo::SetMaxLength(int AValue) {
  if (AValue != FMaxLength) Invalidate();
  FMaxLength = AValue;
}

void TKXCustomMemo::SetReadOnly(bool AValue) {
  if (AValue != FReadOnly) Invalidate();
  FReadOnly = AValue;
}

void TKXCustomMemo::SetWordWrap(bool AValue) {
  if (AValue != FWordWrap) Invalidate();
  FWordWrap = AValue;
}

void TKXCustomMemo::RestoreValue(const std::string& AValue) {
  TSkStringList Lines = LinesOf(AValue);
  if (Lines.Lines() == FLines.Lines()) return;
  FLines = std::move(Lines);
  FDoRefreshControl = false;   // the browser shows it already
}

std::string TKXCustomMemo::RenderStyle(TKXComponent40Context* AContext) {
  // Laid out at a fixed size: the user cannot drag it larger.
  return TKXCustomControl::RenderStyle(AContext) + "resize:none;box-sizing:border-box;" +
         (FWordWrap ? "" : "white-space:pre;overflow-x:auto;");
}

TKXHTMLTag* TKXCustomMemo::RenderHTML(TKXComponent40Context& AContext) {
  if (AContext.Request().Plain()) {
    // Rows and columns from the size at the default font (8 by 16 pixels): plain markup wants both.
    const std::string Rows = std::to_string(std::max(2, FHeight / 16)), Cols = std::to_string(std::max(10, FWidth / 8));
    return NewPlainTag("<textarea name=\"" + HTMLName() + "\" rows=\"" + Rows + "\" cols=\"" + Cols + "\"" +
                       (FReadOnly ? " readonly=\"readonly\"" : "") + (FEnabled && FEditable ? "" : " disabled=\"disabled\"") +
                       ">\n" + TextToHTML(FLines.Join("\n"), false, false) + "</textarea>");
  }
  auto* Tag = new TKXHTMLTag("TEXTAREA");
  Tag->AddStringParam("NAME", HTMLName());
  if (FMaxLength > 0) Tag->AddIntegerParam("MAXLENGTH", FMaxLength);
  if (FReadOnly) Tag->Add("READONLY");
  if (!FEnabled || !FEditable) Tag->Add("DISABLED");
  if (!FWordWrap) Tag->AddStringParam("WRAP", "off");
  AddAccessibleCaption(*Tag);
  // The browser drops one line end right after the opening tag: a text that starts with an
  // empty line keeps it.
  Tag->Contents().AddText("\n" + TextToHTML(FLines.Join("\n"), false, false));
  return Tag;
}

TKXXMLTag* TKXCustomMemo::RenderAsyncContent(TKXComponent40Context& AContext) {
  TKXXMLTag* Tag = NewAsyncTag("KXMEMO");
  // The field's value with its line ends as they are (a "text" property would turn them into markup).
  Tag->Contents().AddTag("value")->Contents().AddText(TextToHTML(FLines.Join("\n"), false, false));
  RenderAsyncProperty("ReadOnly", *Tag, FReadOnly);
  RenderAsyncProperty("MaxLength", *Tag, FMaxLength);
  RenderAsyncCommonProperties(AContext, *Tag, kKXAllAsyncCommonProps);
  return Tag;
}
