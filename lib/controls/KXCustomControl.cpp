/*
 * Registers the two control classes and the colour names while the program starts, then implements
 * the base that each rendered control builds on. TKXCustomControl keeps its name, friendly name
 * and tab order in step with its parent container, caching the parent's faces by parent
 * generation. It turns its bounds into per-browser HTML coordinates and an inline style. It builds
 * its page script: the client object, an update call on partial updates, alignment and anchors, a
 * frame, status and confirmation hooks, and async callbacks registered with the application.
 * RenderHTMLTag makes the tag, RenderScripts adds script and title, and RenderFinishedTag writes
 * it. The async helpers build XML "control" tags whose properties and style become child elements.
 */
#include "controls/KXCustomControl.h"

#include <algorithm>
#include <cctype>

#include "core/KXCast.h"
#include "session/KXApplication.h"
#include "render/KXBaseRenderContext.h"
#include "render/KXContainerLayout.h"
#include "core/KXException.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderContext.h"
#include "core/KXScratch.h"
#include "core/KXStreams.h"
#include "core/KXTextEncoding.h"
#include "render/KXXMLTag.h"
#include "SkStrUtils.h"

namespace {

// Stored descriptions name colours by identifier: the web table first, then the platform names.
bool RegisterColorNames() {
  for (const TKXColorIdent& C : KXWebColors) KXColorNames().Register(C.Name, C.Value);
  for (int I = 0; I < KXPlatformColorCount; ++I) KXColorNames().Register(KXPlatformColors[I].Name, KXPlatformColors[I].Value);
  // Returns true so the registration can join the && chain that initializes GRegistered.
  return true;
}

// Runs during static initialization of this file; && stops at the first registration that returns
// false, so later ones are skipped.
const bool GRegistered =
    KXRegisterClass<TKXCustomControl>() && KXRegisterClass<TKXCustomInputControl>() && RegisterColorNames();

// Shared by both throws in SetFocus: the control cannot take focus, or no HTML 4.0 form was found
// above it.
const char* const kCannotFocus = "Control cannot receive focus";

// One row per async event: the member holding the handler, the browser event it hooks, and the
// suffix of the callback name. A and B become the fourth and sixth arguments of the generated
// processAjaxEvent call.
struct TAsyncEventRow {
  TKXAsyncEvent TKXCustomControl::*Event;
  const char* BrowserEvent;
  const char* AsyncName;
  bool A, B;
};

// HookAsyncEvents walks these 16 rows in this order, so hooks and callback registrations follow
// it.
const TAsyncEventRow kAsyncEvents[] = {
    {&TKXCustomControl::OnAsyncClick, "OnClick", "DoOnAsyncClick", false, true},
    {&TKXCustomControl::OnAsyncDoubleClick, "OnDblClick", "DoOnAsyncDoubleClick", false, true},
    {&TKXCustomControl::OnAsyncChange, "OnChange", "DoOnAsyncChange", false, false},
    {&TKXCustomControl::OnAsyncEnter, "OnFocus", "DoOnAsyncEnter", true, false},
    {&TKXCustomControl::OnAsyncExit, "OnBlur", "DoOnAsyncExit", true, false},
    {&TKXCustomControl::OnAsyncKeyDown, "OnKeyDown", "DoOnAsyncKeyDown", false, true},
    {&TKXCustomControl::OnAsyncKeyUp, "OnKeyUp", "DoOnAsyncKeyUp", false, true},
    {&TKXCustomControl::OnAsyncKeyPress, "OnKeyPress", "DoOnAsyncKeyPress", false, true},
    {&TKXCustomControl::OnAsyncMouseDown, "OnMouseDown", "DoOnAsyncMouseDown", true, true},
    {&TKXCustomControl::OnAsyncMouseMove, "OnMouseMove", "DoOnAsyncMouseMove", false, false},
    {&TKXCustomControl::OnAsyncMouseOver, "OnMouseOver", "DoOnAsyncMouseOver", false, false},
    {&TKXCustomControl::OnAsyncMouseOut, "OnMouseOut", "DoOnAsyncMouseOut", false, false},
    {&TKXCustomControl::OnAsyncMouseUp, "OnMouseUp", "DoOnAsyncMouseUp", false, true},
    {&TKXCustomControl::OnAsyncSelect, "OnSelect", "DoOnAsyncSelect", false, true},
    {&TKXCustomControl::OnAsyncLoad, "OnLoad", "DoOnAsyncLoad", false, true},
    {&TKXCustomControl::OnAsyncUnLoad, "OnUnLoad", "DoOnAsyncUnLoad", false, true},
};

// Gives JavaScript boolean literals for the generated scripts.
const char* BoolText(bool A) { return A ? "true" : "false"; }

}  // namespace

// Built once, on the first call; each entry binds a stored property name to a getter and setter or
// to a field, on top of TKXWinControl's properties.
const TKXClassInfo& TKXCustomControl::StaticClassInfo() {
  using T = TKXCustomControl;
  static const TKXClassInfo Info = KXClass<T, TKXWinControl>("TKXCustomControl").Props({
      KXStringProp("Css", &T::Css, &T::SetCss),
      KXStringProp("SkinId", &T::SkinId, &T::SetSkinId),
      KXEnumProp("Cursor", &T::Cursor, &T::SetCursor, KXCursorInfo()),
      KXBoolProp("KX50Hint", &T::KX50Hint, &T::SetKX50Hint),
      KXStringProp("StatusText", &T::StatusText, &T::SetStatusText),
      KXIntProp("ZIndex", &T::ZIndex, &T::SetZIndex),
      KXBoolProp("RenderSize", &T::RenderSize, &T::SetRenderSize),
      KXObjectProp("StyleRenderOptions", &T::FStyleRenderOptions),
      KXObjectProp("ScriptEvents", &T::FScriptEvents),
      KXStringProp("FriendlyName", &T::FriendlyName, &T::SetFriendlyName),
      KXStringProp("Confirmation", &T::Confirmation, &T::SetConfirmation),
      KXStringProp("AccessibleCaption", &T::AccessibleCaption, &T::SetAccessibleCaption),
      KXBoolProp("DoSubmitValidation", &T::DoSubmitValidation, &T::SetDoSubmitValidation),
      KXBoolProp("SubmitOnAsyncEvent", &T::SubmitOnAsyncEvent, &T::SetSubmitOnAsyncEvent),
      KXBoolProp("UseFrame", &T::UseFrame, &T::SetUseFrame),
      KXBoolProp("DontSubmitFiles", &T::DontSubmitFiles, &T::SetDontSubmitFiles),
      KXObjectProp("Font", &T::FFont),
      KXStringProp("Hint", &T::Hint, &T::SetHint),
      KXBoolProp("ShowHint", &T::ShowHint, &T::SetShowHint),
      KXBoolProp("ParentShowHint", &T::ParentShowHint, &T::SetParentShowHint),
      KXBoolProp("Enabled", &T::Enabled, &T::SetEnabled),
      KXIntProp("TabOrder", &T::TabOrderValue, &T::SetTabOrder),
      KXStringsProp("ExtraTagParams", &T::FExtraTagParams),
      KXEventProp("OnClick", &T::OnClick),
      KXEventProp("OnAsyncClick", &T::OnAsyncClick),
      KXEventProp("OnAsyncDoubleClick", &T::OnAsyncDoubleClick),
      KXEventProp("OnAsyncChange", &T::OnAsyncChange),
      KXEventProp("OnAsyncEnter", &T::OnAsyncEnter),
      KXEventProp("OnAsyncExit", &T::OnAsyncExit),
      KXEventProp("OnAsyncKeyDown", &T::OnAsyncKeyDown),
      KXEventProp("OnAsyncKeyUp", &T::OnAsyncKeyUp),
      KXEventProp("OnAsyncKeyPress", &T::OnAsyncKeyPress),
      KXEventProp("OnAsyncMouseDown", &T::OnAsyncMouseDown),
      KXEventProp("OnAsyncMouseMove", &T::OnAsyncMouseMove),
      KXEventProp("OnAsyncMouseOver", &T::OnAsyncMouseOver),
      KXEventProp("OnAsyncMouseOut", &T::OnAsyncMouseOut),
      KXEventProp("OnAsyncMouseUp", &T::OnAsyncMouseUp),
      KXEventProp("OnAsyncSelect", &T::OnAsyncSelect),
      KXEventProp("OnAsyncLoad", &T::OnAsyncLoad),
      KXEventProp("OnAsyncUnLoad", &T::OnAsyncUnLoad),
  });
  return Info;
}

// New controls start at 24 by 24; the font belongs to the control, so the captured this lasts as
// long as the font.
TKXCustomControl::TKXCustomControl(TKXComponent* AOwner) : TKXWinControl(AOwner), FFont(std::make_unique<TKXFont>()) {
  (void)GRegistered;
  FWidth = 24;
  FHeight = 24;
  FFont->OnChange = [this](TKXFont*) { Invalidate(); };
}

// Detaches from the parent before the members are destroyed, so the parent's child lists no longer
// hold this control.
TKXCustomControl::~TKXCustomControl() { SetParent(nullptr); }

void TKXCustomControl::AfterConstruction() {
  TKXWinControl::AfterConstruction();
  // A control that already has a name, or has no owner to search, keeps its name.
  if (!Name().empty() || !Owner()) return;
  // Run-time controls get the first free "<class name><n>".
  for (int I = 1;; ++I) {
    // The loop ends at the first free number: if the owner already holds "<class>1" and
    // "<class>2", the control becomes "<class>3".
    const std::string Candidate = ClassName() + std::to_string(I);
    if (!Owner()->FindComponent(Candidate)) {
      SetName(Candidate);
      return;
    }
  }
}

void TKXCustomControl::SetName(const std::string& AName) {
  // A name containing an underscore is refused with an exception before anything changes.
  if (AName.find('_') != std::string::npos) throw EKXException("\"" + AName + "\" is not a valid component name.");
  // The old name is read before the base class replaces it; it is needed for the friendly-name
  // comparison below.
  const std::string Old = Name();
  TKXWinControl::SetName(AName);
  // The friendly name follows the name only while it is empty or equals the old name ignoring
  // case: "Edit1" renamed to "Total" moves a friendly name of "Edit1" along, but "Customer" stays.
  if (FFriendlyName.empty() || SameText(FFriendlyName, Old)) FFriendlyName = AName;
}

void TKXCustomControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Any change of position or size sets the refresh flag, which makes RenderScripts emit a
  // KXCLUpdate call on a partial update.
  if (ALeft != FLeft || ATop != FTop || AWidth != FWidth || AHeight != FHeight) FDoRefreshControl = true;
  TKXWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TKXCustomControl::SetVisible(bool AValue) {
  // Showing or hiding also sets the refresh flag, so a partial update sends the new visibility.
  if (AValue != FVisible) FDoRefreshControl = true;
  TKXWinControl::SetVisible(AValue);
}

void TKXCustomControl::SetRenderSize(bool AValue) {
  // Both copies change together: RenderStyle writes the size only when both are set, or when the
  // control is not auto-sized.
  FRenderSize = AValue;
  FStyleRenderOptions.RenderSize = AValue;
}

void TKXCustomControl::SetColor(TKXColor AValue) {
  // ColorChanged runs only on a real change; assigning the same colour does nothing.
  if (AValue == FColor) return;
  FColor = AValue;
  ColorChanged();
}

void TKXCustomControl::SetEditable(bool AValue) {
  // The flag is set only when the value changes, and before the field is written so the comparison
  // sees the old value.
  if (AValue != FEditable) FDoRefreshControl = true;
  FEditable = AValue;
}

// True only when the control exposes an input face and that face reports it is editable.
bool TKXCustomControl::SupportsInput() {
  IKXInputControl* Input = OwnFaces().Input;
  return Input && Input->Editable();
}

// Built on first use: a null Component marks the faces as not yet made; the field is mutable so
// this const method can fill it.
const TKXComponentFaces& TKXCustomControl::OwnFaces() const {
  if (!FOwnFaces.Component) FOwnFaces = TKXComponentFaces(const_cast<TKXCustomControl*>(this));
  return FOwnFaces;
}

const TKXComponentFaces& TKXCustomControl::ParentFaces() const {
  // Names, tab indexes and scripts ask about the parent all the time; it rarely changes.
  if (!FParentFaces || FParentFacesGeneration != ParentGeneration()) {
    // A control without a parent shares one empty set of faces.
    static const TKXComponentFaces kNoParent;
    TKXWinControl* P = Parent();
    const TKXComponentFaces* Kept = P ? P->KeptFaces() : &kNoParent;
    // Any faces made for a previous parent are freed here, before the new ones are chosen.
    FOtherParentFaces.reset();
    // A parent that keeps no shared set gets one made for it, owned by this control; containers
    // hand out the shared set from KeptFaces.
    if (!Kept) {
      FOtherParentFaces = std::make_unique<const TKXComponentFaces>(P);
      Kept = FOtherParentFaces.get();
    }
    FParentFaces = Kept;
    FParentFacesGeneration = ParentGeneration();
  }
  return *FParentFaces;
}

// A form parent answers at once; a parent that is itself a custom control answers from its own
// cache. Otherwise the walk starts at the grandparent, because the parent is already known not to
// be a form.
IKXForm* TKXCustomControl::OwnerForm() const {
  const TKXComponentFaces& P = ParentFaces();
  if (P.Form) return P.Form;
  if (P.CustomControl) return P.CustomControl->OwnerForm();   // a region answers from its own cache
  for (TKXWinControl* W = Parent() ? Parent()->Parent() : nullptr; W; W = W->Parent())
    if (auto* Form = KXCast<IKXForm>(W)) return Form;
  return nullptr;
}

// The name plus the parent container's suffix, upper-cased: "Edit1" in a TKXContainer, whose
// suffix is empty, gives "EDIT1".
std::string TKXCustomControl::HTMLName() const {
  std::string N = Name();
  if (IKXBaseContainer* C = ParentContainer()) N += C->ContainerSuffix();
  for (char& Ch : N) Ch = UpCaseChar(Ch);
  return N;
}

// Matches the same text as HTMLName() ignoring case, without building a string: "EDIT1" matches
// "Edit1" with an empty suffix, while "EDIT12" fails because "2" is left over.
bool TKXCustomControl::HasHTMLName(std::string_view AName) const {
  // The name, then the container's suffix: compared in place, as HTMLName() would build them.
  const std::string& N = Name();
  if (AName.size() < N.size() || !SameText(AName.substr(0, N.size()), N)) return false;
  const IKXBaseContainer* C = ParentContainer();
  return SameText(AName.substr(N.size()), C ? C->ContainerSuffix() : std::string());
}

void TKXCustomControl::ParentChanged(TKXWinControl*) {}

// ---------------------------------------------------------------------------------------------
// Tab order

int TKXCustomControl::GetTabOrder() {
  // Inside a container the tab order is the position in its tab list, or -1 when absent; with no
  // container the stored value is returned.
  if (IKXBaseContainer* C = ParentContainer()) {
    auto& L = C->TabOrderList();
    auto It = std::find(L.begin(), L.end(), static_cast<TKXComponent*>(this));
    return It == L.end() ? -1 : static_cast<int>(It - L.begin());
  }
  return FTabOrder;
}

void TKXCustomControl::SetTabOrder(int AValue) {
  // A control that takes no tab order always stores -1 and is never put in a list.
  if (!HasTabOrder()) {
    FTabOrder = -1;
    return;
  }
  if (IKXBaseContainer* C = ParentContainer()) {
    auto& L = C->TabOrderList();
    // Removes every earlier entry for this control first, so it appears in the list at most once.
    L.erase(std::remove(L.begin(), L.end(), static_cast<TKXComponent*>(this)), L.end());
    const bool ContainerLoading = C->ContainerObject()->Loading() || Loading();
    // While loading, for -1, or for a value past the end, the control is appended. During loading
    // the stored value below is kept so the list can be sorted by it once loading ends.
    if (ContainerLoading || AValue == -1 || AValue >= static_cast<int>(L.size())) {
      L.push_back(this);
      FTabOrder = static_cast<int>(L.size()) - 1;
    } else {
      // Otherwise it is inserted at that index: with three others listed, 1 puts it second.
      L.insert(L.begin() + AValue, this);
    }
  }
  // Any value but -1 is stored as given, even after an append: 7 with three others listed appends
  // at index 3 but stores 7.
  if (AValue != -1) FTabOrder = AValue;
}

// ---------------------------------------------------------------------------------------------
// Position and style

int TKXCustomControl::GetHTMLLeft(TKXBrowser B) {
  // Without a parent, the left is used as is; a right-aligned control subtracts the parent's
  // client left once.
  TKXWinControl* P = Parent();
  if (!P) return FLeft;
  if (FAlign == alRight) return FLeft - P->ClientLeft();
  // Other controls subtract the client left once, or twice on Opera and Safari, and Safari also
  // subtracts 1. With left 50 and client left 3: IE gives 47, Opera 44, Safari 43.
  const int M = (B == brOpera || B == brSafari) ? 2 : 1;
  const int S = B == brSafari ? 1 : 0;
  int Result = FLeft - S - M * P->ClientLeft();
  // In a scrolling parent the horizontal scroll position is added back, except for left-aligned
  // controls.
  if (P->IsScrolling() && FAlign != alLeft) Result += P->HorzScrollPosition();
  return Result;
}

// Same rules as GetHTMLLeft on the vertical axis, with bottom alignment as the single-subtraction
// case and top-aligned controls skipping the scroll position.
int TKXCustomControl::GetHTMLTop(TKXBrowser B) {
  TKXWinControl* P = Parent();
  if (!P) return FTop;
  if (FAlign == alBottom) return FTop - P->ClientTop();
  const int M = (B == brOpera || B == brSafari) ? 2 : 1;
  const int S = B == brSafari ? 1 : 0;
  int Result = FTop - S - M * P->ClientTop();
  if (P->IsScrolling() && FAlign != alTop) Result += P->VertScrollPosition();
  return Result;
}

int TKXCustomControl::GetHTMLWidth(TKXBrowser B) {
  // With a frame on Gecko or Netscape 6 the width shrinks by 4: 100 becomes 96; every other
  // browser gets the stored width.
  return FWidth - ((FUseFrame && (B == brGecko || B == brNetscape6)) ? 4 : 0);
}

int TKXCustomControl::GetHTMLHeight(TKXBrowser B) {
  return FHeight - ((FUseFrame && (B == brGecko || B == brNetscape6)) ? 4 : 0);
}

// Starts from the layout manager's style when the context has one, then appends z-index, size,
// clip, font and cursor. With no context the browser is taken as IE and there is no layout part.
std::string TKXCustomControl::RenderStyle(TKXComponent40Context* AContext) {
  std::string S;
  if (AContext && AContext->ContainerContext() && AContext->ContainerContext()->LayoutManager())
    S = AContext->ContainerContext()->LayoutManager()->RenderStyle(*this, AContext->Browser());
  S.reserve(S.size() + 192);   // size, font and cursor are appended in place
  // Every control of every page comes through here: the pieces are appended in one go.
  using namespace std::string_view_literals;
  // A z-index of -100 writes nothing; any other value is shifted by 100, so 0 becomes
  // "z-index:100;".
  const bool ZIndex = FStyleRenderOptions.RenderZIndex && FZIndex != -100;
  const bool Size = (FRenderSize && FStyleRenderOptions.RenderSize) || !FAutoSize;
  const TKXBrowser B = AContext ? AContext->Browser() : brIE;
  // The digit texts are always built; width and height are measured only when size or clip will
  // use them, otherwise 0 is formatted and never written.
  const TSkDigits Z(FZIndex + 100), Width(Size || FClip ? GetHTMLWidth(B) : 0), Height(Size || FClip ? GetHTMLHeight(B) : 0);
  // A width of 80 and height of 20 add "width:80px;height:20px;"; unused pieces are empty views,
  // so one call appends everything.
  AppendAll(S, {ZIndex ? "z-index:"sv : ""sv, ZIndex ? Z : ""sv, ZIndex ? ";"sv : ""sv, Size ? "width:"sv : ""sv,
                Size ? Width : ""sv, Size ? "px;height:"sv : ""sv, Size ? Height : ""sv, Size ? "px;"sv : ""sv});
  // The clip rectangle uses the same per-browser width and height, even when the size itself is
  // not written.
  if (FClip) AppendAll(S, {"clip:rect(0px,", Width, "px,", Height, "px,0px);"});
  AppendAll(S, {FStyleRenderOptions.RenderFont ? std::string_view(FFont->StringStyle(B)) : ""sv,
                FCursor != crAuto ? std::string_view(KXCursorStyle(FCursor)) : ""sv});
  return S;
}

std::string TKXCustomControl::RenderCSSClass(TKXComponent40Context& AContext) {
  // An explicit Css value wins; otherwise the class is the HTML name plus "CSS", such as
  // "EDIT1CSS".
  if (!FCss.empty()) return FCss;
  // In its own context the name comes from the context, otherwise from HTMLName().
  std::string Class = AContext.Component() == this ? AContext.HTMLName() : HTMLName();
  Class += "CSS";
  return Class;
}

// ---------------------------------------------------------------------------------------------
// Rendering

TKXHTMLTag* TKXCustomControl::RenderHTML(TKXComponent40Context&) { return new TKXHTMLTag("DIV"); }

// Records the page generation of the request. On a partial update the STYLE param becomes the
// tag's "style" value followed by RenderStyle's output.
TKXHTMLTag* TKXCustomControl::RenderHTMLTag(TKXComponent40Context& AContext) {
  TKXHTMLTag* Tag = RenderHTML(AContext);
  FPageGeneration = AContext.Request().PageGeneration;
  if (Tag && AContext.Request().PartialUpdate) Tag->AddStringParam("STYLE", Tag->Params().Values("style") + RenderStyle(&AContext));
  return Tag;
}

// The form's real tab index plus one: index 4 gives 5, and with no form the result is 0.
int TKXCustomControl::PageTabIndex() {
  IKXForm* Form = OwnerForm();
  return (Form ? Form->RealTabIndexOf(this) : -1) + 1;
}

void TKXCustomControl::SetAccessibleCaption(const std::string& AValue) {
  // Only a real change invalidates the control.
  if (AValue == FAccessibleCaption) return;
  FAccessibleCaption = AValue;
  Invalidate();
}

void TKXCustomControl::AddAccessibleCaption(TKXHTMLTag& ATag) const {
  // The caption is escaped with TextToHTML before it becomes the aria-label value.
  ATag.AddStringParam("aria-label", TextToHTML(FAccessibleCaption, false, false));
}

// Does nothing when the context holds no tag. Otherwise it adds the tab index, then the stored
// extra params, then the context's extra params, writes the tag and then the context's post-render
// text.
void TKXCustomControl::RenderFinishedTag(TKXComponent40Context& AContext, TKXRenderStream& AStream) {
  TKXHTMLTag* Tag = AContext.HTMLTag();
  if (!Tag) return;
  // The tab index is written only when the control takes a tab order and allows a tab index.
  if (HasTabOrder() && TabIndexAllowed()) Tag->AddIntegerParam("TabIndex", PageTabIndex());
  Tag->Params().AppendParams(FExtraTagParams);
  for (const auto& P : AContext.ExtraParams()) Tag->AddStringParam(P.first, P.second);
  Tag->Render(AStream);
  AStream.WriteString(AContext.PostRender());
}

std::string TKXCustomControl::RenderFinishedTagText(TKXComponent40Context& AContext) {
  // Renders into memory and returns the text instead of writing to a page stream.
  TKXRenderStream Stream(rnInMemory);
  RenderFinishedTag(AContext, Stream);
  return Stream.Extract();
}

void TKXCustomControl::DoHTMLTag(TKXHTMLTag* ATag) {
  // The tag is passed to the handler only when one is assigned.
  if (FOnHTMLTag) FOnHTMLTag(this, ATag);
}

TKXXMLTag* TKXCustomControl::RenderAsyncComponent(TKXComponent40Context& AContext) { return RenderAsyncContent(AContext); }

void TKXCustomControl::RenderScripts(TKXComponent40Context& AContext) {
  // Stays empty in the control's own context; otherwise it holds the name, keeping the string that
  // N refers to alive for the whole method.
  std::string OtherName;   // only when rendering through another component's context
  const std::string& N = AContext.Component() == this ? AContext.HTMLName() : (OtherName = HTMLName());
  // The variable is declared once per page, however often the control renders.
  AContext.AddToJavaScriptOnce({"var ", N, "KXCL = null;"});
  const TKXComponentFaces& P = ParentFaces();
  const bool InRegion = P.Container && !P.Form && P.Base;
  // Inside a region the client object's parent is the region's object, otherwise the form's: Edit1
  // on a form gives EDIT1KXCL = NewKXCL(KXCLForm,"EDIT1",false);.
  AContext.AddToKXCLInitProc(
      {N, "KXCL = NewKXCL(", InRegion ? P.Base->HTMLName() + "KXCL" : "KXCLForm", ",\"", N, "\",false);"});
  const TKXBrowser B = AContext.Browser();
  // A partial update after a move, resize or visibility change sends the new state, e.g.
  // KXCLUpdate("EDIT1",true,47,10,80,20);.
  if (AContext.Request().PartialUpdate && FDoRefreshControl)
    AContext.AddToUpdateInitProc("KXCLUpdate(\"" + N + "\"," + BoolText(Visible()) + "," + std::to_string(GetHTMLLeft(B)) +
                                 "," + std::to_string(GetHTMLTop(B)) + "," + std::to_string(GetHTMLWidth(B)) + "," +
                                 std::to_string(GetHTMLHeight(B)) + ");");
  TKXContainerContext* CC = AContext.ContainerContext();
  TKXContainerLayout* Layout = CC ? CC->LayoutManager() : nullptr;
  const bool DefaultLayout = CC && CC->IsDefaultLayout();
  const bool FormLayout = Layout && (DefaultLayout || Layout->IsTemplateProcessor());
  // Alignment and anchors are sent only under the default or a template-processor layout, and only
  // when they differ from no alignment with left and top anchors.
  if (FormLayout && (FAlign != alNone || !(FAnchors == TKXAnchors{akLeft, akTop}))) {
    AContext.AddToKXCLInitProc("if (" + N + "KXCL != null) {");
    AContext.AddToKXCLInitProc("  " + N + "KXCL.SetAlign(" + KXAlignInfo().NameOf(FAlign) + ");\r\n " + N +
                               "KXCL.SetAnchors(new CreateAnchors(" + BoolText(FAnchors.Contains(akLeft)) + ", " +
                               BoolText(FAnchors.Contains(akRight)) + ", " + BoolText(FAnchors.Contains(akTop)) + ", " +
                               BoolText(FAnchors.Contains(akBottom)) + "));");
    AContext.AddToKXCLInitProc("}");
  }
  // The frame's border width is set on the client object only under the default layout.
  if (FUseFrame && DefaultLayout) {
    AContext.AddToKXCLInitProc("if (" + N + "KXCL) {");
    AContext.AddToKXCLInitProc(N + "KXCL.BorderWidthPixels = 2;");
    AContext.AddToKXCLInitProc("}");
  }
  // The control's events with the framework's hooks: a set of the thread's, refilled.
  const TKXScratch<TKXScriptEvents> Lent;
  TKXScriptEvents& Events = *Lent;
  // Controls whose async input face posts on async events get content-change hooks; others get a
  // plain copy of their script events.
  if (IKXAsyncInputControl* Async = OwnFaces().AsyncInput; Async && Async->SubmitOnAsyncEvent())
    HookContentChanges(FScriptEvents, Events);
  else
    Events.AssignEvents(FScriptEvents);
  HookControlEvents(AContext, Events);
  RenderTitle(AContext.HTMLTag());
  // The events are rendered with the name; the last argument is true only for IE.
  FRenderedEvents.Render(Events, AContext, N, AContext.Browser() == brIE);
}

void TKXCustomControl::HookContentChanges(const TKXScriptEvents& AOwn, TKXScriptEvents& AEvents) {
  // A control that posts its changes reports every edit of its content to the page script.
  const auto Hook = [](const TKXScriptEvents& AFrom, TKXScriptEvents& ATo) {
    ATo.AssignEvents(AFrom);
    // OnChange, OnKeyPress, OnClick and OnSelect each get an OnControlContentChange hook after the
    // control's own events are copied in.
    for (const char* E : {"OnChange", "OnKeyPress", "OnClick", "OnSelect"}) ATo.HookEvent(E, "OnControlContentChange(event);");
  };
  // A control with its own events gets a fresh hooked copy each time.
  if (AOwn.Count() > 0) return Hook(AOwn, AEvents);
  // Most such controls have no events of their own: they all get the same set, made once.
  thread_local TKXScriptEvents Hooked;
  // Each thread builds the shared hooked set once, from an empty set, and copies it from then on.
  thread_local bool Made = false;
  if (!Made) {
    Hook(TKXScriptEvents(), Hooked);
    Made = true;
  }
  AEvents.AssignEvents(Hooked);
}

void TKXCustomControl::HookControlEvents(TKXComponent40Context& AContext, TKXScriptEvents& AEvents) {
  std::string Text;
  // With KX50Hint the hint is used, and only while ShowHint is on; otherwise the status text, with
  // apostrophes replaced so it fits in the quoted Status call.
  if (FKX50Hint) {
    if (FShowHint && !FHint.empty()) Text = FHint;
  } else if (!FStatusText.empty()) {
    Text = ReplaceAll(FStatusText, "'", "&#39");
  }
  // The text shows on mouse-over and focus and clears on mouse-out and blur; with no text no
  // status hooks are added.
  if (!Text.empty()) {
    AEvents.HookEvent("OnMouseOver", "return Status('" + Text + "')");
    AEvents.HookEvent("OnFocus", "return Status('" + Text + "')");
    AEvents.HookEvent("OnMouseOut", "return Status('')");
    AEvents.HookEvent("OnBlur", "return Status('')");
  }
  HookAsyncEvents(AContext, AEvents);
}

void TKXCustomControl::HookAsyncEvents(TKXComponent40Context& AContext, TKXScriptEvents& AEvents) {
  std::string N;
  for (const TAsyncEventRow& Row : kAsyncEvents) {
    // Rows whose handler is unassigned add no hook and register no callback.
    if (!(this->*Row.Event)) continue;
    // The HTML name is worked out once, at the first assigned event.
    if (N.empty()) N = HTMLName();
    // The callback name is the HTML name and the row's suffix, such as "EDIT1.DoOnAsyncClick".
    const std::string CallName = N + "." + Row.AsyncName;
    if (TKXApplication* S = AContext.WebApplication()) {
      // Only the click callback is ignored while the control is disabled.
      const bool OnlyEnabled = Row.Event == &TKXCustomControl::OnAsyncClick;
      TKXAsyncEvent TKXCustomControl::*Event = Row.Event;
      // Registration needs an application on the context; without one the script is still hooked.
      S->RegisterCallBack(CallName, [this, Event, OnlyEnabled](TSkStringList& AParams) {
        if (OnlyEnabled && !FEnabled) return;
        // A copy: the handler may free this control, and the event with it.
        if (const TKXAsyncEvent Handler = this->*Event) Handler(this, AParams);
      }, this);
    }
    // For a click this gives processAjaxEvent(event, EDIT1KXCL,"EDIT1.DoOnAsyncClick",false, null,
    // true);.
    std::string Script = std::string("processAjaxEvent(event, ") + N + "KXCL,\"" + CallName + "\"," + BoolText(Row.A) +
                         ", null, " + BoolText(Row.B) + ");";
    // A click asks first, as a submitting click does; a refusal stops the event there.
    if (Row.Event == &TKXCustomControl::OnAsyncClick && !FConfirmation.empty())
      Script = "if (!window.confirm('" + TextToJSStringLiteral(FConfirmation) + "')) return false;\r\n" + Script +
               "\r\nreturn true;";
    // The row's browser event name passes through AsyncBrowserEvent before the script is hooked to
    // it.
    AEvents.HookEvent(AsyncBrowserEvent(Row.BrowserEvent), Script);
  }
}

void TKXCustomControl::RenderTitle(TKXHTMLTag* ATag) {
  // The title is added only with a tag, ShowHint on and a hint set; apostrophes are replaced as in
  // the status text.
  if (ATag && FShowHint && !FHint.empty()) ATag->AddStringParam("title", ReplaceAll(FHint, "'", "&#39"));
}

// ---------------------------------------------------------------------------------------------
// Values, submit and focus

void TKXCustomControl::ListInputNames(TSkStringList& AList) {
  // The list is cleared first, so afterwards it holds just the control's HTML name.
  AList.Clear();
  AList.Add(HTMLName());
}

// An exact, case-sensitive comparison, unlike HasHTMLName.
bool TKXCustomControl::OwnsInputName(const std::string& AName) { return AName == HTMLName(); }

void TKXCustomControl::DoClick() {
  if (OnClick) OnClick(this);
}

void TKXCustomControl::SetFocus() {
  // The nearest HTML 4.0 form among the ancestors gets this control as its active control; a
  // control that cannot take focus, or has no such form above it, throws.
  if (!FCanReceiveFocus) throw EKXException(kCannotFocus);
  for (TKXWinControl* P = Parent(); P; P = P->Parent()) {
    if (auto* Form = KXCast<IKXHTML40Form>(P)) {
      Form->SetActiveControl(this);
      return;
    }
  }
  throw EKXException(kCannotFocus);
}

std::string TKXCustomControl::SubmitClickScript(const TKXComponent40Context& AContext, const std::string& AParam,
                                                const std::string& AName, bool AReturnFalse) {
  // An empty AName means the control's own HTML name.
  const std::string Name = AName.empty() ? HTMLName() : AName;
  // With DontSubmitFiles set, file controls are ignored and the plain submit below is used.
  const std::string& FileControl = FDontSubmitFiles ? std::string() : AContext.Request().FirstFileControl;
  if (!FileControl.empty()) {
    // The files go first; the page script then posts with the clicked control as the action.
    std::string Script = "SubmitNextFile('" + Name + "','" + AParam + "');" +
                         (AReturnFalse ? "return false;" : "return true;");
    // Validation wraps the file submit first and the confirmation wraps both, so the user is asked
    // before validation runs.
    if (FDoSubmitValidation) Script = "if (Validate()){" + Script + "}else{return false;}";
    if (!FConfirmation.empty()) Script = "if (window.confirm('" + TextToJSStringLiteral(FConfirmation) + "')) {" + Script + "}";
    return Script;
  }
  // Button1 with an empty parameter, no validation and no confirmation gives return
  // SubmitClickConfirm('BUTTON1','', false, '');.
  const std::string Tail = "SubmitClickConfirm('" + Name + "','" + AParam + "', " + BoolText(FDoSubmitValidation) + ", '" +
                           TextToJSStringLiteral(FConfirmation) + "');";
  return AReturnFalse ? Tail + "return false;" : "return " + Tail;
}

// ---------------------------------------------------------------------------------------------
// TKXCustomInputControl

const TKXClassInfo& TKXCustomInputControl::StaticClassInfo() {
  // Adds no properties of its own to TKXCustomControl's.
  static const TKXClassInfo Info = KXClass<TKXCustomInputControl, TKXCustomControl>("TKXCustomInputControl");
  return Info;
}

TKXCustomInputControl::TKXCustomInputControl(TKXComponent* AOwner) : TKXCustomControl(AOwner) {
  // Input controls default to posting on async events, which makes RenderScripts hook their
  // content changes.
  FSubmitOnAsyncEvent = true;
}

// ---------------------------------------------------------------------------------------------
// Asynchronous update element

std::string KXPlainSubmitMarkup(const std::string& AControl, const std::string& AParam, const std::string& ACaption) {
  // Control "BUTTON1", parameter "OK" and caption "Send" give <input type="submit"
  // name="BUTTON1_DO_OK" value="Send" />; the parameter and caption are escaped.
  return "<input type=\"submit\" name=\"" + AControl + "_DO_" + TextToHTML(AParam, false, false) + "\" value=\"" +
         TextToHTML(ACaption, false, false) + "\" />";
}

std::vector<std::pair<std::string, std::string>> StyleToAttributes(const std::string& AStyle) {
  // Line breaks are removed and spaces after colons and semicolons dropped before splitting.
  std::string S = RemoveChars(RemoveChars(AStyle, '\r'), '\n');
  S = ReplaceAll(ReplaceAll(S, ": ", ":"), "; ", ";");
  std::vector<std::string> Pieces;
  for (const std::string& Raw : SplitString(S, ';')) {
    const std::string Piece = Trim(Raw);
    if (Piece.empty()) continue;
    // A piece without a colon belonged to the declaration before it (a ";" inside a value).
    if (Piece.find(':') == std::string::npos && !Pieces.empty())
      Pieces.back() += ";" + Piece;
    else
      Pieces.push_back(Piece);
  }
  std::vector<std::pair<std::string, std::string>> Result;
  for (const std::string& Piece : Pieces) {
    const size_t Colon = Piece.find(':');
    // A colonless piece survives only when it comes first, since later ones were joined to the
    // piece before them.
    if (Colon == std::string::npos) continue;   // a leading piece without a declaration: dropped
    std::string Name;
    const std::string Raw = Trim(Piece.substr(0, Colon));
    // Hyphenated names become camel case: "font-size" gives "fontSize"; a trailing hyphen is
    // dropped.
    for (size_t I = 0; I < Raw.size(); ++I) {
      if (Raw[I] == '-') {
        if (I + 1 < Raw.size()) Name += static_cast<char>(std::toupper(static_cast<unsigned char>(Raw[++I])));
      } else {
        Name += Raw[I];
      }
    }
    // "font-size: 12px; background: url(a;b)" yields fontSize = 12px and background = url(a;b).
    Result.emplace_back(Name, Trim(Piece.substr(Colon + 1)));
  }
  return Result;
}

TKXHTMLTag* TKXCustomControl::NewPlainTag(const std::string& AMarkup) {
  // The markup is put in a SPAN as text contents.
  auto* Tag = new TKXHTMLTag("SPAN");
  Tag->Contents().AddText(AMarkup);
  return Tag;
}

TKXXMLTag* TKXCustomControl::NewAsyncTag(const std::string& AKind) {
  // The element is <control> with the HTML name as id and AKind as type.
  auto* Tag = new TKXXMLTag("control");
  Tag->AddStringParam("id", HTMLName());
  Tag->AddStringParam("type", AKind);
  return Tag;
}

void TKXCustomControl::RenderAsyncPropertyAsString(const std::string& AName, TKXXMLTag& ATag, bool AIgnoreEmpty,
                                                   const std::string& AValue) {
  // With AIgnoreEmpty an empty value writes no element; otherwise the lower-cased name holds the
  // value, escaped with TextToHTML: "Hint" gives <hint>.
  if (AIgnoreEmpty && AValue.empty()) return;
  ATag.Contents().AddTag(LowerCase(AName))->Contents().AddText(TextToHTML(AValue, true, false));
}

void TKXCustomControl::RenderAsyncProperty(const std::string& AName, TKXXMLTag& ATag, bool AValue) {
  // "true" and "false" are never empty, so the flag is always written.
  RenderAsyncPropertyAsString(AName, ATag, true, BoolText(AValue));
}

void TKXCustomControl::RenderAsyncProperty(const std::string& AName, TKXXMLTag& ATag, int AValue) {
  RenderAsyncPropertyAsString(AName, ATag, true, std::to_string(AValue));
}

void TKXCustomControl::RenderAsyncPropertyAsColor(const std::string& AName, TKXXMLTag& ATag, TKXColor AValue) {
  RenderAsyncPropertyAsString(AName, ATag, true, ColorToHTMLColor(AValue));
}

void TKXCustomControl::RenderAsyncPropertyAsPixel(const std::string& AName, TKXXMLTag& ATag, int AValue) {
  // The value gets a pixel unit: 12 becomes "12px".
  RenderAsyncPropertyAsString(AName, ATag, true, std::to_string(AValue) + "px");
}

void TKXCustomControl::AddAsyncStyle(TKXXMLTag& ATag, const std::string& AStyle) {
  // An empty style adds nothing; otherwise one <style> element gets an <attribute> child per
  // declaration, named as StyleToAttributes gives it.
  if (AStyle.empty()) return;
  TKXMarkupLanguageTag* Style = ATag.Contents().AddTag("style");
  for (const auto& [Name, Value] : StyleToAttributes(AStyle)) {
    TKXMarkupLanguageTag* Attribute = Style->Contents().AddTag("attribute");
    Attribute->AddStringParam("name", Name);
    Attribute->Contents().AddText(Value);
  }
}

void TKXCustomControl::RenderAsyncCommonProperties(TKXComponent40Context& AContext, TKXXMLTag& ATag,
                                                   TKXAsyncCommonPropToRender AMask) {
  // Without RenderSize the height and width bits are cleared, whatever the caller asked for.
  if (!FRenderSize) AMask &= ~((1u << acpHeight) | (1u << acpWidth));
  const auto Has = [AMask](TKXAsyncCommonProp P) { return (AMask & (1u << P)) != 0; };
  const TKXStyleRenderOptions& O = FStyleRenderOptions;
  if (Has(acpCSS)) RenderAsyncPropertyAsString("Css", ATag, true, FCss);
  if (Has(acpEnabled) && O.RenderStatus) RenderAsyncProperty("Enabled", ATag, FEnabled);
  if (Has(acpHint)) RenderAsyncPropertyAsString("Hint", ATag, true, FHint);
  // Unlike GetHTMLWidth, the frame takes 4 off width and height on every browser: width 100
  // becomes "width:96px;".
  const int Frame = FUseFrame ? 4 : 0;
  std::string Style;
  if (Has(acpVisible) && O.RenderVisibility) Style += Visible() ? "visibility:inherit;" : "visibility:hidden;";
  if (Has(acpLeft) && O.RenderPosition) Style += "left:" + std::to_string(GetHTMLLeft(AContext.Browser())) + "px;";
  if (Has(acpTop) && O.RenderPosition) Style += "top:" + std::to_string(GetHTMLTop(AContext.Browser())) + "px;";
  if (Has(acpHeight) && O.RenderSize) Style += "height:" + std::to_string(FHeight - Frame) + "px;";
  if (Has(acpWidth) && O.RenderSize) Style += "width:" + std::to_string(FWidth - Frame) + "px;";
  // As in RenderStyle, -100 writes no z-index and other values are shifted by 100.
  if (Has(acpZIndex) && O.RenderZIndex && FZIndex != -100) Style += "z-index:" + std::to_string(FZIndex + 100) + ";";
  if (Has(acpFont) && O.RenderFont) Style += FFont->FontToStringStyle(AContext.Browser());
  // All the style pieces go into one style element, which is skipped when none were written.
  AddAsyncStyle(ATag, Style);
}
