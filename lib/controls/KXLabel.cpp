/*
 * Renders the label as a SPAN, or as a LABEL pointing at its ForControl's target, both as full
 * page markup and as an asynchronous update. The Caption setter calls TextChanged and the Live and
 * Alignment setters call Invalidate; the NoWrap, ConvertSpaces and RawText setters in the header
 * only store the flag. The label holds a free notification on its ForControl, so the pointer is
 * cleared when that control goes, and the destructor unbinds it. AutoSize decides whether a width
 * and height are written.
 */
#include "controls/KXLabel.h"

#include "render/KXBaseRenderContext.h"
#include "render/KXColor.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderRequest.h"
#include "core/KXTextEncoding.h"
#include "render/KXXMLTag.h"

namespace {

// Runs during static initialisation; the constructors reference the flag so the variable counts as
// used.
const bool GRegistered = KXRegisterClass<TKXCustomLabel>() && KXRegisterClass<TKXLabel>();

}  // namespace

const TKXEnumInfo& KXAlignmentInfo() {
  // Names are listed in the same order as the TKXAlignment values, so each value is its own index
  // into the list.
  static const TKXEnumInfo Info{"TKXAlignment", {"taLeftJustify", "taRightJustify", "taCenter"}};
  return Info;
}

std::string KXAlignmentStyle(TKXAlignment AValue) {
  switch (AValue) {
    case taRightJustify: return "text-align:right;";
    case taCenter: return "text-align:center;";
    // Reached by taLeftJustify and by any value outside the enum.
    default: return "text-align:left;";
  }
}

const TKXClassInfo& TKXCustomLabel::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXCustomLabel, TKXCustomControl>("TKXCustomLabel");
  return Info;
}

const TKXClassInfo& TKXLabel::StaticClassInfo() {
  using T = TKXLabel;
  // Each entry maps a stored property name to its getter and setter, so the label's properties can
  // be read and written by name.
  static const TKXClassInfo Info = KXClass<T, TKXCustomLabel>("TKXLabel").Props({
      KXStringProp("Caption", &T::Caption, &T::SetCaption),
      KXEnumProp("Alignment", &T::Alignment, &T::SetAlignment, KXAlignmentInfo()),
      KXColorProp("BGColor", &T::BGColor, &T::SetBGColor),
      KXBoolProp("NoWrap", &T::NoWrap, &T::SetNoWrap),
      KXBoolProp("ConvertSpaces", &T::ConvertSpaces, &T::SetConvertSpaces),
      KXBoolProp("RawText", &T::RawText, &T::SetRawText),
      KXComponentProp("ForControl", &T::ForControl, &T::SetForControl),
      // The same binding under the name desktop toolkits give it.
      KXComponentProp("FocusControl", &T::ForControl, &T::SetForControl),
      KXBoolProp("HasTabOrder", &T::HasTabOrder, &T::SetHasTabOrder),
      KXBoolProp("AutoSize", &T::AutoSize, &T::SetAutoSize),
      KXBoolProp("Live", &T::Live, &T::SetLive),
  });
  return Info;
}

TKXCustomLabel::TKXCustomLabel(TKXComponent* AOwner) : TKXCustomControl(AOwner) {
  (void)GRegistered;
  FWidth = 121;
  FHeight = 21;
  // Goes through the label's override, so render size is switched off along with auto-size turning
  // on.
  SetAutoSize(true);
  // With clNone, neither render path writes a background colour.
  FColor = clNone;
}

std::string_view TKXCustomLabel::TypeClass(const TKXRenderRequest& ARequest) const {
  return ARequest.TypeClasses ? "kx-label" : "";
}

// Unbinding removes this label from the target's notification list, so the target never notifies a
// label that has been destroyed.
TKXCustomLabel::~TKXCustomLabel() { SetForControl(nullptr); }

void TKXCustomLabel::Notification(TKXComponent* AComponent, TKXOperation AOperation) {
  TKXCustomControl::Notification(AComponent, AOperation);
  // The target is already going away, so the pointer is only dropped, without calling
  // RemoveFreeNotification on it.
  if (AOperation == opRemove && AComponent == FForControl) FForControl = nullptr;
}

void TKXCustomLabel::SetForControl(TKXCustomControl* AValue) {
  if (AValue == FForControl) return;
  if (FForControl) FForControl->RemoveFreeNotification(this);
  FForControl = AValue;
  if (FForControl) FForControl->FreeNotification(this);
}

void TKXCustomLabel::SetCaption(const std::string& AValue) {
  if (AValue == FCaption) return;
  FCaption = AValue;
  TextChanged();
}

void TKXCustomLabel::SetLive(bool AValue) {
  if (AValue == FLive) return;
  FLive = AValue;
  Invalidate();
}

void TKXCustomLabel::SetAlignment(TKXAlignment AValue) {
  if (AValue == FAlignment) return;
  FAlignment = AValue;
  Invalidate();
}

void TKXCustomLabel::SetAutoSize(bool AValue) {
  TKXCustomControl::SetAutoSize(AValue);
  // Keeps render size the inverse of auto-size: AutoSize true gives RenderSize false, and the
  // reverse.
  SetRenderSize(!AValue);
}

std::string TKXCustomLabel::ContentText() const {
  // An empty caption still yields an element, so the label keeps a node in the page.
  if (FCaption.empty()) return "<span></span>";
  // With RawText on, the caption is inserted as markup without conversion.
  std::string Text = FRawText ? FCaption : TextToHTML(FCaption, true, FConvertSpaces);
  return FNoWrap ? "<nobr>" + Text + "</nobr>" : Text;
}

TKXHTMLTag* TKXCustomLabel::RenderHTML(TKXComponent40Context&) {
  auto* Tag = new TKXHTMLTag(FForControl ? "LABEL" : "SPAN");
  if (FForControl) Tag->AddStringParam("for", FForControl->LabelTarget());
  Tag->Contents().AddText(ContentText());
  std::string Style;
  // When a CSS class is set, no inline alignment is written, so the class decides it.
  if (FCss.empty()) Style = KXAlignmentStyle(FAlignment);
  if (FColor != clNone) Style += "background-color:" + ColorToHTMLColor(FColor) + ";";
  if (!Style.empty()) Tag->Add("style=" + Style);
  if (FLive) Tag->AddStringParam("role", "status");
  return Tag;
}

std::string TKXCustomLabel::RenderStyle(TKXComponent40Context* AContext) {
  // The setter keeps the two flags opposite, and then the base renders unchanged; the override
  // below only runs when they have been made equal some other way.
  if (FRenderSize != FAutoSize) return TKXCustomControl::RenderStyle(AContext);
  // Rendered as an auto-sized label: the base then writes no width and height.
  const bool SavedRenderSize = FRenderSize, SavedOption = FStyleRenderOptions.RenderSize, SavedAutoSize = FAutoSize;
  FRenderSize = false;
  FAutoSize = true;
  std::string Result = TKXCustomControl::RenderStyle(AContext);
  // All three values are put back, including the base's render option, so the label's own settings
  // are the same after the call whatever the base did with them.
  FRenderSize = SavedRenderSize;
  FStyleRenderOptions.RenderSize = SavedOption;
  FAutoSize = SavedAutoSize;
  return Result;
}

TKXXMLTag* TKXCustomLabel::RenderAsyncContent(TKXComponent40Context& AContext) {
  TKXXMLTag* Tag = NewAsyncTag("KXLABEL");
  Tag->Contents().AddTag("innerHTML")->Contents().AddText(ContentText());
  // Unlike the page, an update always carries the alignment: it may replace a class's.
  std::string Style = KXAlignmentStyle(FAlignment);
  if (FColor != clNone) Style += "background-color:" + ColorToHTMLColor(FColor) + ";";
  // Whether a background colour is set or cleared, the style is resent in full, so a cleared
  // colour drops out of the element's style.
  AddAsyncStyle(*Tag, Style);
  RenderAsyncCommonProperties(AContext, *Tag, kKXAllAsyncCommonProps);
  return Tag;
}
