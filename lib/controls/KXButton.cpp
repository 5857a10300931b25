/*
 * Registers the two button classes and renders a button in one of three ways: plain submit markup
 * for plain requests, an INPUT or BUTTON element for full pages, and a KXBUTTON tag for
 * asynchronous answers. The Caption and HotKey properties feed all three renders. DoSubmit stores
 * the posted parameter before it fires the click. HookControlEvents turns a browser click into a
 * page submit whenever OnClick is set or the button is of submit type.
 */
#include "controls/KXButton.h"

#include "render/KXBaseRenderContext.h"
#include "render/KXColor.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderRequest.h"
#include "core/KXTextEncoding.h"
#include "render/KXXMLTag.h"
#include "SkStrUtils.h"

namespace {

// Runs during static initialisation; because of the short-circuit &&, TKXButton is registered only
// when registering TKXCustomButton returned true.
const bool GRegistered = KXRegisterClass<TKXCustomButton>() && KXRegisterClass<TKXButton>();

// Indexed directly by FButtonType, so its order must match TKXButtonType: btSubmit (0) gives
// "submit", btButton (1) "button", btReset (2) "reset".
const char* const kButtonTypes[] = {"submit", "button", "reset"};

}  // namespace

const TKXEnumInfo& KXButtonTypeInfo() {
  // Value names are listed in TKXButtonType order, the same order kButtonTypes uses.
  static const TKXEnumInfo Info{"TKXButtonType", {"btSubmit", "btButton", "btReset"}};
  return Info;
}

const TKXClassInfo& TKXCustomButton::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXCustomButton, TKXCustomControl>("TKXCustomButton");
  return Info;
}

const TKXClassInfo& TKXButton::StaticClassInfo() {
  using T = TKXButton;
  static const TKXClassInfo Info = KXClass<T, TKXCustomButton>("TKXButton").Props({
      KXStringProp("Caption", &T::Caption, &T::SetCaption),
      KXEnumProp("ButtonType", &T::ButtonType, &T::SetButtonType, KXButtonTypeInfo()),
      KXStringProp("HotKey", &T::HotKey, &T::SetHotKey),
      KXColorProp("Color", &T::Color, &T::SetColor),
  });
  return Info;
}

TKXCustomButton::TKXCustomButton(TKXComponent* AOwner) : TKXCustomControl(AOwner) {
  (void)GRegistered;
  // clBtnFace is the "no colour" default: RenderHTML and RenderAsyncContent write a background
  // style only for other colours.
  FColor = clBtnFace;
  FNeedsFormTag = true;
  SetRenderSize(true);
  FHeight = 25;
  FWidth = 75;
  FCanReceiveFocus = true;
}

std::string_view TKXCustomButton::TypeClass(const TKXRenderRequest& ARequest) const {
  return ARequest.TypeClasses ? "kx-button" : "";
}

void TKXCustomButton::SetCaption(const std::string& AValue) {
  // An unchanged caption returns early, so TextChanged runs only on a real change.
  if (AValue == FCaption) return;
  FCaption = AValue;
  TextChanged();
}

void TKXCustomButton::DoSubmit(const std::string& AParam) {
  FSubmitParam = AParam;
  DoClick();
}

TKXHTMLTag* TKXCustomButton::RenderHTML(TKXComponent40Context& AContext) {
  if (AContext.Request().Plain()) return NewPlainTag(KXPlainSubmitMarkup(HTMLName(), "", FCaption));
  const std::string Text = TextToHTML(FCaption, true, false);
  TKXHTMLTag* Tag;
  if (!FHotKey.empty()) {
    Tag = new TKXHTMLTag("BUTTON");
    Tag->AddStringParam("ACCESSKEY", FHotKey);
    // The key is looked up in the encoded caption, so it is encoded the same way.
    const std::string Key = TextToHTML(FHotKey, true, false);
    std::string Content = Text;
    // Only the first match is underlined. For caption "Save" and key "a" the content becomes
    // "S<u>a</u>ve"; when the key is not in the caption, the caption is left as it is.
    if (const size_t At = PosText(Key, Content); At != std::string::npos)
      Content.replace(At, Key.size(), "<u>" + Key + "</u>");
    Tag->Contents().AddText(Content);
  } else {
    Tag = new TKXHTMLTag("INPUT");
    Tag->AddStringParam("VALUE", Text);
  }
  Tag->AddStringParam("NAME", HTMLName());
  // FButtonType must be 0 to 2, or this indexes past the table.
  Tag->AddStringParam("TYPE", kButtonTypes[FButtonType]);
  // clBtnFace leaves the browser's own button face.
  if (FFont->Enabled() && FColor != clBtnFace)
    Tag->AddStringParam("STYLE", "background-color: " + ColorToHTMLColor(FColor) + ";" +
                                     FFont->FontToStringStyle(AContext.Browser()));
  if (!FEnabled) Tag->Add("DISABLED");
  AddAccessibleCaption(*Tag);
  return Tag;
}

void TKXCustomButton::HookControlEvents(TKXComponent40Context& AContext, TKXScriptEvents& AEvents) {
  TKXCustomControl::HookControlEvents(AContext, AEvents);
  // A submit-type button always submits on click, even with no OnClick handler; other types submit
  // only when OnClick is set.
  if (OnClick || FButtonType == btSubmit) AEvents.HookEvent("OnClick", SubmitClickScript(AContext, "", "", false));
}

TKXXMLTag* TKXCustomButton::RenderAsyncContent(TKXComponent40Context& AContext) {
  TKXXMLTag* Tag = NewAsyncTag("KXBUTTON");
  RenderAsyncPropertyAsString("Caption", *Tag, false, FCaption);
  // Unlike RenderHTML, only the background colour goes into the style, without the font's style.
  // The numeric Color property is still sent every time.
  if (FFont->Enabled() && FColor != clBtnFace) AddAsyncStyle(*Tag, "background-color: " + ColorToHTMLColor(FColor) + ";");
  RenderAsyncProperty("Color", *Tag, static_cast<int>(FColor));
  RenderAsyncCommonProperties(AContext, *Tag, kKXAllAsyncCommonProps);
  return Tag;
}
