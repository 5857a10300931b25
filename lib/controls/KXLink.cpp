/*
 * Renders the link as an anchor that either goes to URL or, when URL is empty, raises the
 * control's click events. With OnClick, a click submits the page and the posted click comes back
 * through DoSubmit, which stores the parameter and fires DoClick. With only OnAsyncClick, the
 * default navigation is cancelled. A plain form has no script, so an OnClick link with no URL is
 * rendered as a submit button instead. The same choice of href is repeated in the asynchronous
 * update.
 */
#include "controls/KXLink.h"

#include "core/KXTextEncoding.h"
#include "render/KXBaseRenderContext.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderRequest.h"
#include "render/KXXMLTag.h"

namespace {

const bool GRegistered = KXRegisterClass<TKXCustomLink>() && KXRegisterClass<TKXLink>();

}  // namespace

const TKXClassInfo& TKXCustomLink::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXCustomLink, TKXCustomControl>("TKXCustomLink");
  return Info;
}

const TKXClassInfo& TKXLink::StaticClassInfo() {
  using T = TKXLink;
  static const TKXClassInfo Info = KXClass<T, TKXCustomLink>("TKXLink").Props({
      KXStringProp("Caption", &T::Caption, &T::SetCaption),
      KXStringProp("URL", &T::URL, &T::SetURL),
      KXStringProp("Target", &T::Target, &T::SetTarget),
  });
  return Info;
}

TKXCustomLink::TKXCustomLink(TKXComponent* AOwner) : TKXCustomControl(AOwner) {
  (void)GRegistered;
  // Default size in pixels at design time, before any stored Width or Height is applied.
  FWidth = 75;
  FHeight = 17;
  FCanReceiveFocus = true;
}

std::string_view TKXCustomLink::TypeClass(const TKXRenderRequest& ARequest) const {
  (void)ARequest;
  // Unlike the label, the type class is returned whatever the request says.
  return "kx-link";
}

void TKXCustomLink::SetCaption(const std::string& AValue) {
  if (AValue == FCaption) return;
  FCaption = AValue;
  TextChanged();
}

void TKXCustomLink::SetURL(const std::string& AValue) {
  if (AValue == FURL) return;
  FURL = AValue;
  Invalidate();
}

void TKXCustomLink::SetTarget(const std::string& AValue) {
  if (AValue == FTarget) return;
  FTarget = AValue;
  Invalidate();
}

void TKXCustomLink::DoSubmit(const std::string& AParam) {
  FSubmitParam = AParam;
  // The parameter is stored first, so the click handler can read it back through GetSubmitParam.
  DoClick();
}

TKXHTMLTag* TKXCustomLink::RenderHTML(TKXComponent40Context& AContext) {
  // A plain form reaches the events only by a submit: a button with the caption.
  if (AContext.Request().Plain() && FURL.empty() && OnClick) return NewPlainTag(KXPlainSubmitMarkup(HTMLName(), "", FCaption));
  auto* Tag = new TKXHTMLTag("A");
  // A link that raises events still needs an address to be reached with the keyboard.
  if (!FURL.empty())
    Tag->AddStringParam("HREF", TextToHTML(FURL, false, false));
  else if (RaisesEvents())
    Tag->AddStringParam("HREF", "#");
  // The target is added to every anchor, including those that raise events.
  Tag->AddStringParam("TARGET", TextToHTML(FTarget, false, false));
  AddAccessibleCaption(*Tag);
  Tag->Contents().AddText(TextToHTML(FCaption, true, false));
  return Tag;
}

void TKXCustomLink::HookControlEvents(TKXComponent40Context& AContext, TKXScriptEvents& AEvents) {
  TKXCustomControl::HookControlEvents(AContext, AEvents);
  // A link with an address just navigates, so it gets no click script beyond the base's.
  if (!FURL.empty()) return;
  if (OnClick)
    AEvents.HookEvent("OnClick", SubmitClickScript(AContext, "", "", true));
  else if (OnAsyncClick)
    AEvents.HookEvent("OnClick", "return false;");   // the page stays where it is: "#" is no place
}

TKXXMLTag* TKXCustomLink::RenderAsyncContent(TKXComponent40Context& AContext) {
  TKXXMLTag* Tag = NewAsyncTag("KXLINK");
  Tag->Contents().AddTag("innerhtml")->Contents().AddText(TextToHTML(FCaption, true, false));
  // The href follows the same rule as the page: the URL, else "#" when events are raised, else an
  // empty value.
  RenderAsyncPropertyAsString("Href", *Tag, false, FURL.empty() ? (RaisesEvents() ? "#" : "") : FURL);
  RenderAsyncCommonProperties(AContext, *Tag, kKXAllAsyncCommonProps);
  return Tag;
}
