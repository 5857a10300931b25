/*
 * Implements tab pages and the tab control that holds them. Pages are the tab-page children of the
 * control, counted in child order, and PlacePages stretches each one under a strip of height
 * TabHeight. A full render writes the strip and a hidden <HTMLName>_PAGE field before the pages,
 * hides every inactive page, and queues the tabcontrol.js script and its style sheet. An async
 * answer instead sends the strip's buttons, each page's display and the active index. Posted
 * values reach RestoreValue, and the switches that plain forms submit reach DoSubmit; both pick a
 * page through SetActivePage.
 */
#include "controls/KXTabControl.h"

#include <algorithm>
#include <charconv>

#include "core/KXCast.h"
#include "core/KXTextEncoding.h"
#include "render/KXBaseRenderContext.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderContext.h"
#include "render/KXXMLTag.h"
#include "session/KXApplication.h"
#include "SkStrUtils.h"

namespace {

// Registers both classes during static initialisation; each page's constructor names the constant
// so that it is used.
const bool GRegistered = KXRegisterClass<TKXTabPage>() && KXRegisterClass<TKXTabControl>();

const char* const kScript = "/js/tabcontrol.js";

// Added to the page once under the key "kx-tabs", however many tab controls the page holds.
const char* const kTabStyle =
    ".kx-tablist{display:flex;gap:2px;border-bottom:1px solid #c8ccd2;box-sizing:border-box;font-family:system-ui,sans-serif;}\r\n"
    ".kx-tablist [role=tab]{font:inherit;font-size:14px;padding:6px 14px;border:1px solid transparent;border-bottom:none;"
    "background:none;cursor:pointer;border-radius:4px 4px 0 0;color:#222;}\r\n"
    ".kx-tablist [role=tab][aria-selected=true]{background:#fff;border-color:#c8ccd2;font-weight:600;margin-bottom:-1px;}\r\n"
    ".kx-tablist [role=tab]:hover{background:#eef1f5;}\r\n"
    ".kx-tablist [role=tab]:focus{outline:2px solid #1a5fd0;outline-offset:-2px;}\r\n";

// Takes the whole text as a non-negative decimal index: "2" gives 2, while "2x", "-1", "" and
// values too large for int all fail.
bool ParseIndex(std::string_view AText, int& VIndex) {
  const auto R = std::from_chars(AText.data(), AText.data() + AText.size(), VIndex);
  return R.ec == std::errc() && R.ptr == AText.data() + AText.size() && VIndex >= 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKXTabPage

const TKXClassInfo& TKXTabPage::StaticClassInfo() {
  using T = TKXTabPage;
  // Caption is the one streamed property a page adds to those of a region.
  static const TKXClassInfo Info =
      KXClass<T, TKXCustomRegion>("TKXTabPage").Props({KXStringProp("Caption", &T::Caption, &T::SetCaption)});
  return Info;
}

TKXTabPage::TKXTabPage(TKXComponent* AOwner) : TKXCustomRegion(AOwner) {
  (void)GRegistered;
  FBorderOptions.SetColor(0x00D2CCC8);   // #C8CCD2, the strip's line
}

// The strip shows the caption, so the tab control is invalidated, not the page itself.
void TKXTabPage::SetCaption(const std::string& AValue) {
  if (AValue == FCaption) return;
  FCaption = AValue;
  if (TKXTabControl* Tabs = TabControl()) Tabs->Invalidate();
}

TKXTabControl* TKXTabPage::TabControl() const { return KXCast<TKXTabControl>(Parent()); }

// The id in aria-labelledby has to match the id that StripMarkup gives the button,
// "<control>_TAB<index>". The index counts pages only, which is how StripMarkup counts them. An
// inactive page gets "display:none;" appended to the style the region rendered, and the script
// shows it on a click.
TKXHTMLTag* TKXTabPage::RenderHTML(TKXComponent40Context& AContext) {
  TKXHTMLTag* Tag = TKXCustomRegion::RenderHTML(AContext);
  TKXTabControl* Tabs = TabControl();
  if (!Tabs || !Tag) return Tag;
  Tag->AddStringParam("role", "tabpanel");
  int Index = 0;
  while (Index < Tabs->PageCount() && Tabs->Pages(Index) != this) ++Index;
  Tag->AddStringParam("aria-labelledby", Tabs->HTMLName() + "_TAB" + std::to_string(Index));
  if (Tabs->ActivePage() != this) Tag->AddStringParam("style", Tag->Params().Values("style") + "display:none;");
  return Tag;
}

// ---------------------------------------------------------------------------------------------
// TKXTabControl

const TKXClassInfo& TKXTabControl::StaticClassInfo() {
  using T = TKXTabControl;
  static const TKXClassInfo Info = KXClass<T, TKXCustomRegion>("TKXTabControl").Props({
      KXComponentProp("ActivePage", &T::ActivePage, &T::SetActivePage),
      KXStringProp("Caption", &T::Caption, &T::SetCaption),
      KXIntProp("TabHeight", &T::TabHeight, &T::SetTabHeight),
      KXEventProp("OnChange", &T::OnChange),
  });
  return Info;
}

TKXTabControl::TKXTabControl(TKXComponent* AOwner) : TKXCustomRegion(AOwner) {
  FWidth = 400;
  FHeight = 300;
  FBorderOptions.SetStyle(cbsNone);   // the pages draw their own border under the strip
  FClip = false;                      // which a clip to the control's box would cut off
}

// Children that are not tab pages are skipped, so they have no index and no tab.
int TKXTabControl::PageCount() const {
  int N = 0;
  for (int I = 0; I < ControlCount(); ++I) N += KXCast<TKXTabPage>(Controls(I)) ? 1 : 0;
  return N;
}

// AIndex counts down only on pages: with the children [edit, pageA, pageB], Pages(1) skips the
// edit, moves AIndex to 0 at pageA and returns pageB. A negative or too large index returns null.
TKXTabPage* TKXTabControl::Pages(int AIndex) const {
  for (int I = 0; I < ControlCount(); ++I)
    if (auto* Page = KXCast<TKXTabPage>(Controls(I)); Page && AIndex-- == 0) return Page;
  return nullptr;
}

// A page that was set but now has another parent, or no parent, falls back to the first page.
TKXTabPage* TKXTabControl::ActivePage() const {
  if (FActivePage && FActivePage->Parent() == this) return FActivePage;
  return Pages(0);
}

// -1 only when there are no pages.
int TKXTabControl::ActivePageIndex() const {
  const TKXTabPage* Active = ActivePage();
  for (int I = 0; I < PageCount(); ++I)
    if (Pages(I) == Active) return I;
  return -1;
}

// A page on another parent is refused, except while loading, when the streamed value is kept
// before its parent can be checked; ActivePage() shows the first page until that parent is this
// control. The free notification lets Notification clear the pointer when the page is freed.
// Setting null shows the first page again.
void TKXTabControl::SetActivePage(TKXTabPage* AValue) {
  if (AValue == ActivePage() || (AValue && AValue->Parent() != this && !Loading())) return;
  if (FActivePage) RemoveFreeNotification(FActivePage);
  FActivePage = AValue;
  if (FActivePage) FreeNotification(FActivePage);
  Invalidate();
}

// An index with no page leaves the active page as it is.
void TKXTabControl::SetActivePageIndex(int AValue) {
  if (TKXTabPage* Page = Pages(AValue)) SetActivePage(Page);
}

void TKXTabControl::SetCaption(const std::string& AValue) {
  if (AValue != FCaption) FCaption = AValue, Invalidate();
}

// A negative height is ignored.
void TKXTabControl::SetTabHeight(int AValue) {
  if (AValue == FTabHeight || AValue < 0) return;
  FTabHeight = AValue;
  PlacePages();
  Invalidate();
}

// Forgets a page that is being freed, so ActivePage() never returns a dangling pointer.
void TKXTabControl::Notification(TKXComponent* AComponent, TKXOperation AOperation) {
  TKXCustomRegion::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent == FActivePage) FActivePage = nullptr;
}

void TKXTabControl::Loaded() {
  TKXCustomRegion::Loaded();
  PlacePages();
}

void TKXTabControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TKXCustomRegion::SetBounds(ALeft, ATop, AWidth, AHeight);
  PlacePages();
}

void TKXTabControl::ChildInserted(TKXWinControl* AChild) {
  TKXCustomRegion::ChildInserted(AChild);
  PlacePages();
}

// Example: a 400×300 control with TabHeight 36 puts each page at 0,36, sized 400×264. A tab height
// above the control's height gives the pages a height of 0. Pages already in place are not sent to
// SetBounds.
void TKXTabControl::PlacePages() {
  for (int I = 0; I < PageCount(); ++I) {
    TKXTabPage* Page = Pages(I);
    const int Height = std::max(FHeight - FTabHeight, 0);
    if (Page->Left() != 0 || Page->Top() != FTabHeight || Page->Width() != FWidth || Page->Height() != Height)
      Page->SetBounds(0, FTabHeight, FWidth, Height);
  }
}

// The region's splitter field is replaced, so the page field is the control's only input name.
void TKXTabControl::ListInputNames(TSkStringList& AList) {
  AList.Clear();
  AList.Add(HTMLName() + "_PAGE");
}

// Compared with case, unlike the region's own field name.
bool TKXTabControl::OwnsInputName(const std::string& AName) { return AName == HTMLName() + "_PAGE"; }

// The posted text "1" selects the second page. Text that does not parse, or names no page, keeps
// the current page.
void TKXTabControl::RestoreValue(const std::string& AValue) {
  if (!FEnabled) return;   // a disabled control takes nothing from the browser
  int Index;
  if (!ParseIndex(Trim(AValue), Index) || !Pages(Index)) return;
  // The browser shows that page already.
  const bool Refresh = FDoRefreshControl;
  // SetActivePage invalidates the control, and putting back the saved refresh flag keeps a
  // restored page from counting as a change to send back.
  SetActivePage(Pages(Index));
  FDoRefreshControl = Refresh;
}

// The parameter is stored even when the control is disabled, so GetSubmitParam reports it.
// OnChange fires for any submit: a script submit carries no "page:" parameter, because the posted
// field has already set the page through RestoreValue.
void TKXTabControl::DoSubmit(const std::string& AParam) {
  FSubmitParam = AParam;
  if (!FEnabled) return;
  // A plain form names the tab it switches to: "page:<index>".
  int Index;
  if (AParam.rfind("page:", 0) == 0 && ParseIndex(AParam.substr(5), Index)) SetActivePageIndex(Index);
  if (OnChange) OnChange(this);
}

// APlain gives HTML 3.2 and WAP markup: the active caption in bold and a submit for each other
// page. Otherwise the strip is a tablist of buttons in which only the active tab has tabindex 0,
// so Tab enters the strip once. A page without a caption shows its Name. With no pages the hidden
// field posts 0.
std::string TKXTabControl::StripMarkup(bool APlain) const {
  const std::string N = HTMLName();
  const int Active = ActivePageIndex();
  std::string S = APlain ? "<div>" : "<div role=\"tablist\" id=\"" + N + "_TABS\" class=\"kx-tablist\" style=\"height:" +
                                         std::to_string(FTabHeight) + "px\"" +
                                         (FCaption.empty() ? "" : " aria-label=\"" + TextToHTML(FCaption, false, false) + "\"") + ">";
  for (int I = 0; I < PageCount(); ++I) {
    const TKXTabPage* Page = Pages(I);
    const std::string Caption = TextToHTML(Page->Caption().empty() ? Page->Name() : Page->Caption(), false, false);
    const std::string Index = std::to_string(I);
    if (APlain) {
      S += I == Active ? "<b>" + Caption + "</b> "
                       : KXPlainSubmitMarkup(N, "page:" + Index, Page->Caption().empty() ? Page->Name() : Page->Caption()) + " ";
      continue;
    }
    AppendAll(S, {"<button type=\"button\" role=\"tab\" id=\"", N, "_TAB", Index, "\" aria-controls=\"", Page->HTMLName(),
                  I == Active ? "\" aria-selected=\"true\" tabindex=\"0\"" : "\" aria-selected=\"false\" tabindex=\"-1\"",
                  FEnabled ? ">" : " disabled>",
                  Caption, "</button>"});
  }
  S += "</div>";
  return S + "<input type=\"hidden\" name=\"" + N + "_PAGE\"" + (APlain ? "" : " id=\"" + N + "_PAGE\"") + " value=\"" +
         std::to_string(std::max(Active, 0)) + (APlain ? "\" />" : "\">");
}

TKXHTMLTag* TKXTabControl::RenderHTML(TKXComponent40Context& AContext) {
  // Placing the pages first makes them render with bounds that match the current size and tab
  // height.
  PlacePages();
  TKXHTMLTag* Tag = TKXCustomRegion::RenderHTML(AContext);
  if (!Tag) return Tag;
  // Plain clients get no class, since they receive no script or style sheet.
  if (!AContext.Request().Plain()) Tag->AddStringParam("class", "kx-tabs");
  // Before the pages, which the region's rendering of its children adds to the frame.
  Tag->Contents().AddText(StripMarkup(AContext.Request().Plain()));
  return Tag;
}

void TKXTabControl::HookAsyncEvents(TKXComponent40Context& AContext, TKXScriptEvents& AEvents) {
  // The strip's script reports a switch itself: change events bubbling up from the fields of the
  // pages are no switches, so OnAsyncChange is not hooked on the element's change event.
  struct TAside {
    TKXAsyncEvent& Event;
    const TKXAsyncEvent Kept;
    ~TAside() { Event = Kept; }
  } Aside{OnAsyncChange, OnAsyncChange};
  OnAsyncChange = nullptr;
  TKXCustomRegion::HookAsyncEvents(AContext, AEvents);
}

void TKXTabControl::RenderScripts(TKXComponent40Context& AContext) {
  TKXCustomRegion::RenderScripts(AContext);
  if (AContext.Request().Plain()) return;
  const std::string N = AContext.HTMLName();
  // The callback is registered only when OnAsyncChange has a handler. The mode given to Init is 2
  // for a callback, 1 for a submit and 0 for no handler.
  if (TKXApplication* S = AContext.WebApplication(); S && OnAsyncChange) {
    S->RegisterCallBack(N + ".DoOnAsyncChange", [this](TSkStringList& AParams) {
      // A copy: the handler may free this control, and the event with it.
      if (const TKXAsyncEvent Handler = OnAsyncChange) Handler(this, AParams);
    }, this);
  }
  AContext.AddScriptFile(kScript);
  if (TKXPageContext40* Page = AContext.PageContext()) Page->AddStyleOnce("kx-tabs", kTabStyle);
  AContext.AddToKXCLInitProc("KXTabControl.Init('" + N + "'," + (OnAsyncChange ? "2" : OnChange ? "1" : "0") + "," +
                             (FDoSubmitValidation ? "true" : "false") + ");");
}

TKXXMLTag* TKXTabControl::RenderAsyncContent(TKXComponent40Context& AContext) {
  // Plain clients make no async requests, so they get no fragment.
  if (AContext.Request().Plain()) return nullptr;
  const std::string N = HTMLName();
  // A fragment: the strip, each page's display, the posted field.
  auto* Answer = new TKXXMLTag("");
  Answer->SetClosingTag(cbFalse);
  const auto Control = [&](const std::string& AId, const char* AKind) {
    TKXMarkupLanguageTag* C = Answer->Contents().AddTag("control");
    C->AddStringParam("id", AId);
    C->AddStringParam("type", AKind);
    return C;
  };
  const std::string Strip = StripMarkup(false);
  // Keeps only the buttons: the text after the first '>', which ends the tablist's opening tag, up
  // to its "</div>". A caption cannot cut in early, because TextToHTML has escaped it.
  const size_t Open = Strip.find('>') + 1, Close = Strip.find("</div>");
  Control(N + "_TABS", "KXTABLIST")->Contents().AddTag("innerhtml")->Contents().AddText(Strip.substr(Open, Close - Open));
  for (int I = 0; I < PageCount(); ++I) {
    TKXTabPage* Page = Pages(I);
    // Each page is shown or hidden in place, so the pages' own contents are not sent again.
    AddAsyncStyle(*static_cast<TKXXMLTag*>(Control(Page->HTMLName(), "KXTABPAGE")),
                  Page == ActivePage() ? "display:block;" : "display:none;");
  }
  Control(N + "_PAGE", "KXTABPAGEINDEX")->Contents().AddTag("text")->Contents().AddText(std::to_string(ActivePageIndex()));
  return Answer;
}
