/*
 * Registers the edit classes, setters that invalidate only on a change, and the one-line field's
 * rendering. A field that is not editable, with NonEditableAsLabel set, renders as a label;
 * otherwise it renders as an INPUT of FTagType, which is TEXT or PASSWORD. RestoreValue takes the
 * posted text. DoSubmit passes Return to OnSubmit, or else to the owner application form's default
 * action. HookControlEvents adds the Return-key script whenever either of those applies, and swaps
 * colours on focus and blur. A Required field adds a client-side validation.
 */
#include "controls/KXCompEdit.h"

#include <limits>

#include "session/KXApplication.h"
#include "render/KXBaseRenderContext.h"
#include "render/KXColor.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderRequest.h"
#include "core/KXTextEncoding.h"
#include "render/KXXMLTag.h"
#include "SkStrUtils.h"

namespace {

const bool GRegistered = KXRegisterClass<TKXCustomEdit>() && KXRegisterClass<TKXEdit>();

// The %s is replaced with the control's FFriendlyName before the message is used.
const char* const kRequiredField = "%s is a required field.";

// A descendant that handles Return itself.
const char* const kAdvancedEditClass = "TTKXAdvEdit";

// Characters, not bytes, of UTF-8 text: continuation bytes are not counted.
size_t CharacterCount(const std::string& AText) {
  size_t N = 0;
  // Example: "né" is the bytes 6E C3 A9; A9 & C0 is 0x80, so it counts as a continuation byte,
  // giving 2 characters.
  for (unsigned char C : AText) N += (C & 0xC0) != 0x80;
  return N;
}

IKXForm* OwnerAppForm(const TKXCustomControl& AControl) {
  IKXForm* Form = AControl.OwnerForm();
  // Returns nullptr when there is no owner form or when the owner form's type is not ftApp.
  return Form && Form->FormType() == ftApp ? Form : nullptr;
}

}  // namespace

const TKXClassInfo& TKXCustomEdit::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXCustomEdit, TKXCustomInputControl>("TKXCustomEdit");
  return Info;
}

const TKXClassInfo& TKXEdit::StaticClassInfo() {
  using T = TKXEdit;
  static const TKXClassInfo Info = KXClass<T, TKXCustomEdit>("TKXEdit").Props({
      KXStringProp("Text", &T::Text, &T::SetText),
      KXEnumProp("Alignment", &T::Alignment, &T::SetAlignment, KXAlignmentInfo()),
      KXColorProp("BGColor", &T::BGColor, &T::SetBGColor),
      KXColorProp("FocusColor", &T::FocusColor, &T::SetFocusColor),
      KXBoolProp("Editable", &T::Editable, &T::SetEditable),
      KXBoolProp("NonEditableAsLabel", &T::NonEditableAsLabel, &T::SetNonEditableAsLabel),
      KXIntProp("MaxLength", &T::MaxLength, &T::SetMaxLength),
      KXBoolProp("ReadOnly", &T::ReadOnly, &T::SetReadOnly),
      KXBoolProp("Required", &T::Required, &T::SetRequired),
      KXBoolProp("PasswordPrompt", &T::PasswordPrompt, &T::SetPasswordPrompt),
      KXEventProp("OnSubmit", &T::OnSubmit),
  });
  return Info;
}

TKXCustomEdit::TKXCustomEdit(TKXComponent* AOwner) : TKXCustomInputControl(AOwner) {
  (void)GRegistered;
  FNeedsFormTag = true;
  FHeight = 21;
  FWidth = 121;
  SetRenderSize(true);
  FCanReceiveFocus = true;
}

std::string_view TKXCustomEdit::TypeClass(const TKXRenderRequest& ARequest) const {
  return ARequest.TypeClasses ? "kx-edit" : "";
}

void TKXCustomEdit::SetText(const std::string& AValue) {
  if (AValue == FText) return;
  FText = AValue;
  TextChanged();
}

void TKXCustomEdit::SetAlignment(TKXAlignment AValue) {
  // Invalidates only on a change; the value is stored either way. The next five setters follow the
  // same pattern.
  if (AValue != FAlignment) Invalidate();
  FAlignment = AValue;
}

void TKXCustomEdit::SetBGColor(TKXColor AValue) {
  if (AValue != FBGColor) Invalidate();
  FBGColor = AValue;
}

void TKXCustomEdit::SetFocusColor(TKXColor AValue) {
  if (AValue != FFocusColor) Invalidate();
  FFocusColor = AValue;
}

void TKXCustomEdit::SetMaxLength(int AValue) {
  if (AValue != FMaxLength) Invalidate();
  FMaxLength = AValue;
}

void TKXCustomEdit::SetReadOnly(bool AValue) {
  if (AValue != FReadOnly) Invalidate();
  FReadOnly = AValue;
}

void TKXCustomEdit::SetRequired(bool AValue) {
  if (AValue != FRequired) Invalidate();
  FRequired = AValue;
}

void TKXCustomEdit::RestoreValue(const std::string& AValue) {
  // Identical text returns early and leaves FDoRefreshControl unchanged.
  if (AValue == FText) return;
  FText = AValue;
  FDoRefreshControl = false;
}

void TKXCustomEdit::DoSubmit(const std::string& AParam) {
  FSubmitParam = AParam;
  // OnSubmit takes precedence; the default action runs only without OnSubmit, and only on an ftApp
  // owner form that has one.
  if (OnSubmit) {
    DoSubmitEvent();
  } else if (IKXForm* Form = OwnerAppForm(*this); Form && Form->HasDefaultAction()) {
    Form->DoDefaultAction(this);
  }
}

void TKXCustomEdit::DoSubmitEvent() {
  if (OnSubmit) OnSubmit(this);
}

TKXHTMLTag* TKXCustomEdit::RenderHTML(TKXComponent40Context& AContext) {
  if (!FEditable && FNonEditableAsLabel) {
    // A temporary label with no owner copies the name, alignment, font and size; it keeps its own
    // Left and Top.
    TKXLabel Label(nullptr);
    Label.SetName(Name());
    Label.SetAlignment(FAlignment);
    Label.Font().Assign(*FFont);
    Label.SetBounds(Label.Left(), Label.Top(), FWidth, FHeight);
    // A password shows one '*' per character rather than per byte, so "né" shows as "**".
    Label.SetCaption(PasswordPrompt() ? std::string(CharacterCount(FText), '*') : FText);
    return Label.RenderHTML(AContext);
  }
  auto* Tag = new TKXHTMLTag("INPUT");
  Tag->AddStringParam("TYPE", FTagType);
  Tag->AddStringParam("NAME", HTMLName());
  // A field that is not editable is made both disabled and read-only.
  if (!FEditable) {
    Tag->AddBoolParam("DISABLED", true);
    Tag->AddBoolParam("READONLY", true);
  }
  if (!FEnabled) Tag->AddBoolParam("DISABLED", true);
  // A MaxLength of 0 (no limit) is written as 2147483647 instead of being left out.
  Tag->AddIntegerParam("MAXLENGTH", FMaxLength ? FMaxLength : std::numeric_limits<int32_t>::max());
  Tag->AddStringParam("VALUE", TextToHTML(FText, true, false));
  if (FReadOnly) Tag->Add("READONLY");
  AddAccessibleCaption(*Tag);
  if (FRequired) {
    const std::string N = HTMLName();
    // The check runs in the browser against the element named HTMLName() + "KXCL" and fails when
    // its value is empty.
    AContext.AddValidation(N + "KXCL != null && " + N + "KXCL.value.length==0",
                           ReplaceAll(kRequiredField, "%s", FFriendlyName));
  }
  return Tag;
}

std::string TKXCustomEdit::RenderStyle(TKXComponent40Context* AContext) {
  std::string S = TKXCustomControl::RenderStyle(AContext);
  // Colours set to clNone are skipped, leaving the browser's defaults.
  if (FFont->Color() != clNone) S += "color:" + ColorToHTMLColor(FFont->Color()) + ";";
  if (FBGColor != clNone) S += "background-color:" + ColorToHTMLColor(FBGColor) + ";";
  return S + KXAlignmentStyle(FAlignment);
}

void TKXCustomEdit::HookControlEvents(TKXComponent40Context& AContext, TKXScriptEvents& AEvents) {
  TKXCustomControl::HookControlEvents(AContext, AEvents);
  IKXForm* Form = OwnerForm();
  // This uses OwnerForm, not OwnerAppForm, so a default action on any form type hooks the key. The
  // advanced edit class is left out, since it handles Return itself.
  if (OnSubmit || (Form && Form->HasDefaultAction() && ClassName() != kAdvancedEditClass)) {
    // The key code is read from a different event property depending on the browser.
    const std::string Key = AContext.Browser() == brIE ? "event.keyCode" : "event.which";
    AEvents.HookEvent("OnKeyPress", "var res = CheckReturnKey(" + Key + ", '" + HTMLName() + "', " +
                                        (FDoSubmitValidation ? "true" : "false") + ")\r\nreturn res;");
  }
  // Focus colouring applies only to editable fields; blur restores FBGColor.
  if (FFocusColor != clNone && FEditable) {
    AEvents.HookEvent("OnFocus", "this.style.backgroundColor='" + ColorToHTMLColor(FFocusColor) + "'; return true;");
    AEvents.HookEvent("OnBlur", "this.style.backgroundColor='" + ColorToHTMLColor(FBGColor) + "'; return true;");
  }
}

TKXXMLTag* TKXCustomEdit::RenderAsyncContent(TKXComponent40Context& AContext) {
  TKXXMLTag* Tag = NewAsyncTag("KXEDIT");
  if (FBGColor != clNone) AddAsyncStyle(*Tag, "background-color:" + ColorToHTMLColor(FBGColor) + ";");
  AddAsyncStyle(*Tag, KXAlignmentStyle(FAlignment));
  RenderAsyncProperty("ReadOnly", *Tag, FReadOnly);
  RenderAsyncPropertyAsString("Text", *Tag, false, FText);
  // The raw value is sent, so 0 means no limit here, unlike the number written by RenderHTML.
  RenderAsyncProperty("MaxLength", *Tag, FMaxLength);
  RenderAsyncCommonProperties(AContext, *Tag, kKXAllAsyncCommonProps);
  return Tag;
}
