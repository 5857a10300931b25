/*
 * Builds check box markup and runs the check box control. The box posts under "<name>_CHECKBOX",
 * which ListInputNames and OwnsInputName claim. RestoreValue reads that posted value and records
 * whether it changed Checked; DoSubmit then uses the record to fire OnChange once before OnClick.
 * Rendering takes three forms: a plain form with a hidden "off" default, a full page through
 * KXCheckBoxMarkup inside a SPAN, and an asynchronous KXCHECKBOX tag.
 */
#include "controls/KXCheckBox.h"

#include "core/KXTextEncoding.h"
#include "render/KXBaseRenderContext.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderRequest.h"
#include "render/KXXMLTag.h"

namespace {

const bool GRegistered = KXRegisterClass<TKXCustomCheckBox>() && KXRegisterClass<TKXCheckBox>();

// Appends ` name="value"` with the value HTML-encoded, so callers pass plain text.
void AppendAttribute(std::string& AOut, std::string_view AName, std::string_view AValue) {
  AOut += ' ';
  AOut += AName;
  AOut += "=\"";
  AppendTextToHTML(AOut, AValue, false, false);
  AOut += '"';
}

}  // namespace

std::string KXCheckBoxMarkup(const TKXCheckBoxParts& AParts) {
  std::string S = "<input type=\"checkbox\"";
  // The id is always written, even when it is empty, because the label's for refers to it.
  AppendAttribute(S, "id", AParts.Id);
  if (!AParts.Name.empty()) AppendAttribute(S, "name", AParts.Name);
  if (AParts.Checked) S += " checked";
  if (!AParts.Enabled) S += " disabled";
  // Example: Id "C_CHECKBOX", Name empty, Checked, TabIndex 3 gives `<input type="checkbox"
  // id="C_CHECKBOX" checked tabindex="3">`, with no name attribute, so the box is not posted.
  if (AParts.TabIndex >= 0) AppendAttribute(S, "tabindex", std::to_string(AParts.TabIndex));
  if (!AParts.AccessibleCaption.empty()) AppendAttribute(S, "aria-label", AParts.AccessibleCaption);
  S += '>';
  // A label is still written when only CaptionId is set, even with an empty caption, so the page
  // has an element to update later.
  if (AParts.Caption.empty() && AParts.CaptionId.empty()) return S;
  S += "<label";
  AppendAttribute(S, "for", AParts.Id);
  if (!AParts.CaptionId.empty()) AppendAttribute(S, "id", AParts.CaptionId);
  S += '>';
  AppendTextToHTML(S, AParts.Caption, true, false);
  return S + "</label>";
}

const TKXClassInfo& TKXCustomCheckBox::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXCustomCheckBox, TKXCustomInputControl>("TKXCustomCheckBox");
  return Info;
}

const TKXClassInfo& TKXCheckBox::StaticClassInfo() {
  using T = TKXCheckBox;
  static const TKXClassInfo Info = KXClass<T, TKXCustomCheckBox>("TKXCheckBox").Props({
      KXStringProp("Caption", &T::Caption, &T::SetCaption),
      KXBoolProp("Checked", &T::Checked, &T::SetChecked),
      KXEventProp("OnChange", &T::OnChange),
  });
  return Info;
}

TKXCustomCheckBox::TKXCustomCheckBox(TKXComponent* AOwner) : TKXCustomInputControl(AOwner) {
  (void)GRegistered;
  FNeedsFormTag = true;
  FCanReceiveFocus = true;
  FWidth = 121;
  FHeight = 21;
  SetRenderSize(true);
}

std::string_view TKXCustomCheckBox::TypeClass(const TKXRenderRequest& ARequest) const {
  (void)ARequest;
  return "kx-checkbox";
}

void TKXCustomCheckBox::SetCaption(const std::string& AValue) {
  if (AValue == FCaption) return;
  FCaption = AValue;
  TextChanged();
}

void TKXCustomCheckBox::SetChecked(bool AValue) {
  if (AValue == FChecked) return;
  FChecked = AValue;
  // Only a real change invalidates the control.
  Invalidate();
}

void TKXCustomCheckBox::ListInputNames(TSkStringList& AList) {
  // The list is cleared first, so it ends up holding exactly the one posted name.
  AList.Clear();
  AList.Add(HTMLName() + "_CHECKBOX");
}

bool TKXCustomCheckBox::OwnsInputName(const std::string& AName) { return AName == HTMLName() + "_CHECKBOX"; }

void TKXCustomCheckBox::RestoreValue(const std::string& AValue) {
  // Only the text after the last comma counts. "off,on" gives "on" (checked); "off" gives "off"
  // (cleared); a value with no comma is used whole; an empty value clears.
  const std::string Last = AValue.substr(AValue.rfind(',') == std::string::npos ? 0 : AValue.rfind(',') + 1);
  const bool Value = Last == "on" || Last == "true";
  // The flag stays set until DoSubmit consumes it.
  FPostChanged = Value != FChecked;
  if (!FPostChanged) return;
  FChecked = Value;
  FDoRefreshControl = false;   // the browser shows it already
}

void TKXCustomCheckBox::DoSubmit(const std::string& AParam) {
  FSubmitParam = AParam;
  const bool Changed = FPostChanged;
  // The flag is reset before OnChange runs, so a later DoSubmit without a new changing post does
  // not fire OnChange again.
  FPostChanged = false;
  if (Changed && OnChange) OnChange(this);
  DoClick();
}

std::string_view TKXCustomCheckBox::AsyncBrowserEvent(std::string_view ADefault) const {
  // Only "OnClick" is redirected; every other event name passes through unchanged.
  return ADefault == "OnClick" ? std::string_view("OnChange") : ADefault;
}

TKXHTMLTag* TKXCustomCheckBox::RenderHTML(TKXComponent40Context& AContext) {
  const std::string N = HTMLName();
  if (AContext.Request().Plain()) {
    // An unticked box posts nothing: the hidden "off" before it posts for it ("off,on" when ticked).
    std::string S = "<input type=\"hidden\" name=\"" + N + "_CHECKBOX\" value=\"off\" /><input type=\"checkbox\" name=\"" +
                    N + "_CHECKBOX\" value=\"on\"" + (FChecked ? " checked=\"checked\"" : "") +
                    (FEnabled && FEditable ? "" : " disabled=\"disabled\"") + " /> " + TextToHTML(FCaption, true, false);
    // The plain form gets an apply button only when there is a handler to run.
    if (OnClick || OnChange) S += " " + KXPlainSubmitMarkup(N, "", kKXPlainApply);
    return NewPlainTag(S);
  }
  auto* Tag = new TKXHTMLTag("SPAN");
  TKXCheckBoxParts Parts;
  // The id and the posted name are the same string, and they match what ListInputNames reports.
  Parts.Id = Parts.Name = N + "_CHECKBOX";
  Parts.CaptionId = N + "_CHKBCAPTION";
  Parts.Caption = FCaption;
  Parts.AccessibleCaption = FAccessibleCaption;
  Parts.Checked = FChecked;
  Parts.Enabled = FEnabled && FEditable;
  // The tab stop goes on the inner box, not on the wrapping SPAN.
  Parts.TabIndex = PageTabIndex();
  Tag->Contents().AddText(KXCheckBoxMarkup(Parts));
  return Tag;
}

std::string TKXCustomCheckBox::RenderStyle(TKXComponent40Context* AContext) {
  return TKXCustomControl::RenderStyle(AContext) + "display:flex;align-items:center;white-space:nowrap;";
}

void TKXCustomCheckBox::HookControlEvents(TKXComponent40Context& AContext, TKXScriptEvents& AEvents) {
  TKXCustomControl::HookControlEvents(AContext, AEvents);
  // Hooked on the box's change rather than its click, for the reason given at AsyncBrowserEvent.
  if (OnClick || OnChange) AEvents.HookEvent("OnChange", SubmitClickScript(AContext, "", "", false));
}

TKXXMLTag* TKXCustomCheckBox::RenderAsyncContent(TKXComponent40Context& AContext) {
  TKXXMLTag* Tag = NewAsyncTag("KXCHECKBOX");
  // The page puts the caption in as markup: encoded once for the page, once for the answer.
  RenderAsyncPropertyAsString("Caption", *Tag, false, TextToHTML(FCaption, true, false));
  RenderAsyncProperty("Checked", *Tag, FChecked);
  RenderAsyncCommonProperties(AContext, *Tag, kKXAllAsyncCommonProps);
  return Tag;
}
