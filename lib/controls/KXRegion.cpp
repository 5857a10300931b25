/*
 * Implements a region, a control that holds other controls. It hands its child list, tab order and
 * container context to a TKXContainerImplementation. It renders itself as the frame that its
 * border options create, and a layout manager writes the children's markup into that frame. A
 * region aligned to an edge with Splitter set also renders a grip and a hidden field; the posted
 * field comes back through RestoreValue, which resizes the region and realigns its parent.
 * FFrameTag lives from RenderHTML until RenderChildren attaches the layout's output to it.
 */
#include "controls/KXRegion.h"

#include <algorithm>
#include <charconv>

#include "session/KXApplication.h"
#include "render/KXBaseRenderContext.h"
#include "controls/KXContainer.h"
#include "render/KXContainerLayout.h"
#include "content/KXInternalFiles.h"
#include "render/KXRenderContext.h"
#include "core/KXStreams.h"
#include "SkStrUtils.h"

namespace {

const bool GRegistered = KXRegisterClass<TKXRegion>();

// A region with this name refuses renames, and an attempt to rename it makes it fill its parent
// instead.
const char* const kFrameRegionName = "KXFrameRegion";

// The grip stays above everything the region holds, and never below this.
constexpr int kLowestGripZIndex = 11000;

// A whole decimal number, blanks around it allowed; nothing else.
bool ParseInteger(const std::string& AText, int& VValue) {
  // " 42 " gives 42. "4x", "" and numbers outside int's range fail, because from_chars must
  // consume the whole trimmed text without error.
  const std::string S = Trim(AText);
  if (S.empty()) return false;
  const auto R = std::from_chars(S.data(), S.data() + S.size(), VValue);
  return R.ec == std::errc() && R.ptr == S.data() + S.size();
}

}  // namespace

const TKXEnumInfo& KXFlowInfo() {
  // The names follow the order of TKXFlow's values.
  static const TKXEnumInfo Info{"TKXFlow", {"flNone", "flRow", "flColumn"}};
  return Info;
}

const TKXClassInfo& TKXCustomRegion::StaticClassInfo() {
  using T = TKXCustomRegion;
  static const TKXClassInfo Info = KXClass<T, TKXCustomControl>("TKXCustomRegion").Props({
      KXObjectProp("BorderOptions", &T::FBorderOptions),
      KXBoolProp("ClipRegion", &T::ClipRegion, &T::SetClipRegion),
      KXBoolProp("RenderInvisibleControls", &T::RenderInvisibleControlsValue, &T::SetRenderInvisibleControls),
      KXComponentProp("LayoutMgr", &T::LayoutMgr, &T::SetLayoutMgr),
      KXEventProp("OnCreate", &T::OnCreate),
      KXEventProp("OnRender", &T::OnRender),
  });
  return Info;
}

const TKXClassInfo& TKXRegion::StaticClassInfo() {
  using T = TKXRegion;
  static const TKXClassInfo Info = KXClass<T, TKXCustomRegion>("TKXRegion").Props({
      KXBoolProp("Splitter", &T::Splitter, &T::SetSplitter),
      KXEnumProp("Flow", &T::Flow, &T::SetFlow, KXFlowInfo()),
      KXIntProp("FlowGap", &T::FlowGap, &T::SetFlowGap),
  });
  return Info;
}

TKXCustomRegion::TKXCustomRegion(TKXComponent* AOwner)
    : TKXCustomControl(AOwner), FContainerImplementation(std::make_unique<TKXContainerImplementation>(*this)) {
  (void)GRegistered;
  FWidth = 60;
  FHeight = 60;
  FZIndex = 1000;
  FClip = true;
  FShowHint = true;
  FAutoSize = false;   // a region never takes the size of its contents
  // The border options call back on every change, so BorderChanged can move children off a new,
  // wider border.
  FBorderOptions.Control = this;
  FBorderOptions.OnChange = [this](TKXContainerBorderOptions*) { BorderChanged(); };
}

std::string_view TKXCustomRegion::TypeClass(const TKXRenderRequest& ARequest) const {
  // The class is written only when the request asks for type classes.
  return ARequest.TypeClasses ? "kx-region" : "";
}

TKXCustomRegion::~TKXCustomRegion() {
  // Children reach back into the component list while they go: free them while it exists.
  DestroyComponents();
  // Once the children are freed, the container context is cleared together with the layout
  // manager.
  DetachChildren();
  FContainerImplementation->SetContainerContext(nullptr, FLayoutMgr);
}

void TKXCustomRegion::Loaded() {
  TKXCustomControl::Loaded();
  // The tab order is sorted only once every child is loaded, and the children are aligned before
  // OnCreate, so the handler sees the final layout.
  FContainerImplementation->SortTabOrderList();
  AlignControls();
  if (OnCreate) OnCreate(this);
}

void TKXCustomRegion::Notification(TKXComponent* AComponent, TKXOperation AOperation) {
  TKXCustomControl::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent == FLayoutMgr) {
    // The render's context still names the layout that is going: it goes first.
    FContainerImplementation->SetContainerContext(nullptr, FLayoutMgr);
    FLayoutMgr = nullptr;
  }
}

void TKXCustomRegion::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TKXCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  AlignControls();
}

void TKXCustomRegion::SetVisible(bool AValue) { TKXCustomControl::SetVisible(AValue); }

void TKXCustomRegion::SetName(const std::string& AName) {
  // Renaming a region called KXFrameRegion to anything else keeps the name and sets alClient.
  // Setting the same name again passes through to the base.
  if (Name() == kFrameRegionName && AName != Name()) {
    SetAlign(alClient);
    return;
  }
  TKXCustomControl::SetName(AName);
}

void TKXCustomRegion::SetSplitter(bool AValue) {
  // Only marks the control for a refresh; RestoreValue clears the mark when the browser already
  // matches.
  if (AValue != FSplitter) FDoRefreshControl = true;
  FSplitter = AValue;
}

bool TKXCustomRegion::SplitterActive() const {
  // A region aligned alClient or alNone renders no grip and posts no value, even with Splitter
  // set.
  return FSplitter && (FAlign == alTop || FAlign == alBottom || FAlign == alLeft || FAlign == alRight);
}

void TKXCustomRegion::ListInputNames(TSkStringList& AList) {
  AList.Clear();
  if (SplitterActive()) AList.Add(HTMLName() + "_data");
}

bool TKXCustomRegion::OwnsInputName(const std::string& AName) {
  // The name is matched without regard to case.
  return SplitterActive() && SameText(AName, HTMLName() + "_data");
}

void TKXCustomRegion::RestoreValue(const std::string& AValue) {
  if (!SplitterActive()) return;
  // The value is "position,size", as written by AddSplitter. Position is used only for alBottom
  // and alRight, where moving the grip moves the top or left edge. For example, a bottom-aligned
  // region posting "300,120" gets top 300 and height 120. A negative size is rejected; a negative
  // position is not.
  const size_t Comma = AValue.find(',');
  int Position = 0, Size = 0;
  if (Comma == std::string::npos || !ParseInteger(AValue.substr(0, Comma), Position) ||
      !ParseInteger(AValue.substr(Comma + 1), Size) || Size < 0)
    return;
  switch (FAlign) {
    case alTop:
      SetBounds(FLeft, FTop, FWidth, Size);
      break;
    case alBottom:
      SetBounds(FLeft, Position, FWidth, Size);
      break;
    case alLeft:
      SetBounds(FLeft, FTop, Size, FHeight);
      break;
    case alRight:
      SetBounds(Position, FTop, Size, FHeight);
      break;
    default:
      return;
  }
  // The parent realigns so that siblings take up or give back the space the region gained or lost.
  if (TKXWinControl* P = Parent()) P->AlignControls();
  // The browser already shows the region at this size.
  FDoRefreshControl = false;
}

void TKXCustomRegion::BorderChanged() {
  // Any child whose left or top lies inside the border is moved to its inner edge, keeping its
  // size. With a 2-pixel border, a child at (0,5) goes to (2,5).
  const int W = FBorderOptions.PixelWidth();
  for (int I = 0; I < ControlCount(); ++I) {
    TKXWinControl* C = Controls(I);
    if (C->Left() < W || C->Top() < W) C->SetBounds(std::max(C->Left(), W), std::max(C->Top(), W), C->Width(), C->Height());
  }
  AlignControls();
  Invalidate();
}

int TKXCustomRegion::GetHTMLWidth(TKXBrowser B) {
  // For Gecko and Netscape 6 the border is taken off both sides: 100 wide with a 2-pixel border
  // gives 96. Other browsers get the full width. GetHTMLHeight does the same for the height.
  return FWidth - ((B == brGecko || B == brNetscape6) ? 2 * FBorderOptions.PixelWidth() : 0);
}

int TKXCustomRegion::GetHTMLHeight(TKXBrowser B) {
  return FHeight - ((B == brGecko || B == brNetscape6) ? 2 * FBorderOptions.PixelWidth() : 0);
}

// ---------------------------------------------------------------------------------------------
// Container

std::string TKXCustomRegion::ContainerName() const { return FContainerImplementation->ContainerName(); }
std::string TKXCustomRegion::ContainerClassname() const { return FContainerImplementation->ContainerClassname(); }

std::string TKXCustomRegion::ContainerSuffix() const {
  // Nested regions pass up their parent container's suffix. Only a region with no parent container
  // uses its own name in upper case.
  if (IKXBaseContainer* C = ParentContainer()) return C->ContainerSuffix();
  return UpperCase(Name());
}

void TKXCustomRegion::FireOnRender() {
  if (OnRender) OnRender(this);
  // The region's own handler runs before the shared render notification.
  KXFireOnRender(*this);
}

TKXComponent* TKXCustomRegion::FindComponentByName(const std::string& AName) {
  return FContainerImplementation->FindComponentByName(AName);
}
TKXComponent* TKXCustomRegion::Component(int AIndex) const { return FContainerImplementation->Component(AIndex); }
const TKXComponentFaces& TKXCustomRegion::ComponentFaces(int AIndex) const { return FContainerImplementation->Faces(AIndex); }
int TKXCustomRegion::KXComponentsCount() const { return FContainerImplementation->Count(); }
std::vector<TKXComponent*>& TKXCustomRegion::TabOrderList() { return FContainerImplementation->TabOrderList(); }
TKXContainerContext* TKXCustomRegion::ContainerContext() const { return FContainerImplementation->ContainerContext(); }

void TKXCustomRegion::SetContainerContext(TKXContainerContext* AContext) {
  FContainerImplementation->SetContainerContext(AContext, FLayoutMgr);
}

TKXContainerContext* TKXCustomRegion::MakeContainerContext(TKXApplication* AWebApplication) {
  TKXContainerContext* Context = FContainerImplementation->MakeContainerContext(AWebApplication, FLayoutMgr, this);
  // Only the layout made for this render flows; a placed one keeps its own kind.
  if (FFlow != flNone && Context->LayoutManager() && Context->LayoutManager() != FLayoutMgr)
    Context->LayoutManager()->SetLayoutType(ltFlow);
  return Context;
}

void TKXCustomRegion::SetFlow(TKXFlow AValue) {
  if (AValue == FFlow) return;
  FFlow = AValue;
  Invalidate();
}

void TKXCustomRegion::SetFlowGap(int AValue) {
  // Negative gaps become 0.
  AValue = std::max(AValue, 0);
  if (AValue == FFlowGap) return;
  FFlowGap = AValue;
  Invalidate();
}

std::string TKXCustomRegion::RenderStyle(TKXComponent40Context* AContext) {
  std::string S = TKXCustomControl::RenderStyle(AContext);
  // Without a flow the base style is returned unchanged. A row flow centres items across the line,
  // while a column flow aligns them to its start.
  if (FFlow == flNone) return S;
  const std::string Gap = std::to_string(FFlowGap) + "px;";
  return S + "display:flex;flex-direction:" + (FFlow == flRow ? "row" : "column") +
         ";flex-wrap:wrap;align-items:" + (FFlow == flRow ? "center" : "flex-start") + ";gap:" + Gap;
}

bool TKXCustomRegion::AcceptsHiddenComponent(TKXComponent* AComponent) {
  IKXBaseContainer* Parent = ParentContainer();
  // The region accepts hidden components only when its parent is an HTML 4.0 container that
  // accepts them itself.
  if (!dynamic_cast<IKXHTML40Container*>(Parent)) return false;
  return Parent->AcceptsHiddenComponent(AComponent);
}

void TKXCustomRegion::ChildInserted(TKXWinControl* AChild) { FContainerImplementation->AddComponent(AChild); }
void TKXCustomRegion::ChildRemoved(TKXWinControl* AChild) { FContainerImplementation->RemoveComponent(AChild); }

void TKXCustomRegion::SetLayoutMgr(TKXContainerLayout* AValue) {
  if (AValue == FLayoutMgr) return;
  // The old manager is released before the new one is attached. FreeNotification makes
  // Notification clear FLayoutMgr if the manager is freed first.
  if (FLayoutMgr) {
    FLayoutMgr->SetContainer(nullptr);
    RemoveFreeNotification(FLayoutMgr);
  }
  FLayoutMgr = AValue;
  if (AValue) {
    AValue->SetContainer(this);
    FreeNotification(AValue);
  }
}

std::string TKXCustomRegion::ResizeScript(const TKXRenderRequest& ARequest) {
  return KXContainerResizeScript(*this, DoRefreshControl(), ARequest);
}

// ---------------------------------------------------------------------------------------------
// Rendering

TKXHTMLTag* TKXCustomRegion::RenderHTML(TKXComponent40Context& AContext) {
  // The colour and scroll bars are copied into the border options before the frame is created, so
  // the frame reflects the current properties.
  FBorderOptions.BGColor = FColor;
  FBorderOptions.HorizScrollBar = FHorzScrollBarVisible;
  FBorderOptions.VertScrollBar = FVertScrollBarVisible;
  FFrameTag = FBorderOptions.CreateFrame(nullptr, AContext.Browser(), this);
  // On a partial update the frame's position and size are appended to its style, using
  // GetHTMLWidth and GetHTMLHeight for the browser.
  if (AContext.Request().PartialUpdate)
    FFrameTag->AddStringParam("STYLE", FFrameTag->Params().Values("style") + "left: " + std::to_string(FLeft) +
                                           ";top: " + std::to_string(FTop) + ";width: " +
                                           std::to_string(GetHTMLWidth(AContext.Browser())) + ";height: " +
                                           std::to_string(GetHTMLHeight(AContext.Browser())) + ";");
  // The frame's own style clears the padding: a flow's room from the border goes after it.
  if (FFlow != flNone)
    FFrameTag->AddStringParam("STYLE", FFrameTag->Params().Values("style") + "padding:" + std::to_string(FFlowGap) +
                                           "px;box-sizing:border-box;");
  if (SplitterActive()) AddSplitter(AContext);
  return FFrameTag;
}

// The grip's field and the grip itself, inside the frame before the region's own controls.
void TKXCustomRegion::AddSplitter(TKXComponent40Context& AContext) {
  const std::string N = HTMLName();
  const bool Horizontal = FAlign == alTop || FAlign == alBottom;   // a band: the grip moves up and down
  TKXHTMLTag* Form = FFrameTag->Contents().AddTag("FORM");
  Form->AddStringParam("onSubmit", "return FormDefaultSubmit();");
  TKXHTMLTag* Input = Form->Contents().AddTag("INPUT");
  Input->AddStringParam("name", N + "_data");
  Input->AddStringParam("id", N + "_data");
  Input->AddStringParam("type", "hidden");
  // The field starts as "top,height" for a band and as "left,width" otherwise, the format
  // RestoreValue parses.
  Input->AddStringParam("value", Horizontal ? std::to_string(FTop) + "," + std::to_string(FHeight)
                                            : std::to_string(FLeft) + "," + std::to_string(FWidth));

  // The z-index is one above the highest child's z-index and never below 11000: children at 1000
  // and 12000 give 12001.
  int Z = kLowestGripZIndex;
  for (int I = 0; I < ControlCount(); ++I)
    if (auto* C = dynamic_cast<IKXHTML40Control*>(Controls(I))) Z = std::max(Z, C->ZIndex() + 1);
  const TKXBrowser B = AContext.Browser();
  // These browsers draw the grip's two borders alone; the others need a body between them.
  const std::string T = (B == brGecko || B == brSafari || B == brNetscape6) ? "0px" : "6px";
  const std::string ZText = "z-index:" + std::to_string(Z);
  const char* const kSideTail = "border-top: none; border-bottom: none;border-left: 3px groove; border-right: 3px groove; "
                                "POSITION: absolute; overflow: hidden; cursor: w-resize;z-index:10000;";
  std::string Side, Style;
  switch (FAlign) {
    case alTop:
      Side = "bottom";
      Style = ZText + ";bottom:0px; WIDTH: 100%; height:" + T + ";" +
              "border-top: 3px groove; border-bottom: 3px groove;  POSITION: absolute; overflow: hidden;cursor: n-resize;";
      break;
    case alBottom:
      Side = "top";
      Style = ZText + ";top:0px; WIDTH: 100%; height:" + T + ";" +
              "border-top: 3px outset; border-bottom: 3px outset;  POSITION: absolute; overflow: hidden;cursor: n-resize;";
      break;
    case alLeft:
      Side = "right";
      Style = ZText + ";right:0px; top: " + "0px" + "; height: 100%; width:" + T + ";" + kSideTail;
      break;
    default:   // alRight
      Side = "left";
      Style = ZText + ";left:0px; top:" + "0px" + "; height: 100%; width:" + T + ";" + kSideTail;
      break;
  }
  TKXHTMLTag* Grip = FFrameTag->Contents().AddTag("DIV");
  Grip->AddStringParam("id", N + "_grip");
  // Side tells GripMouseDown which edge the grip sits on, for example bottom for a top-aligned
  // region.
  Grip->AddStringParam("onmousedown", "return GripMouseDown(event,'" + Side + "')");
  Grip->AddStringParam("style", Style);
  // The script is served only once registered; registering again is a look-up.
  AddInternalFile("KX_JS_KXSPLITTER", "/js/KXSplitter.js");
  // The page then loads the registered script.
  AContext.AddScriptFile("/js/KXSplitter.js");
}

void TKXCustomRegion::RenderChildren(TKXContainerContext& AContainerContext, TKXPageContext40& APageContext) {
  // The context is set before the children render, so they can reach it through ContainerContext.
  SetContainerContext(&AContainerContext);
  FContainerImplementation->RenderChildren(AContainerContext, APageContext,
                                           [this](TKXComponent40Context& AContext) { ContainerHook(AContext); });
  TKXContainerLayout* Layout = AContainerContext.LayoutManager();
  // Without a layout manager, the children's markup stays as the implementation wrote it, and
  // FFrameTag is left set.
  if (!Layout) return;
  // The layout writes into memory, and the frame adopts that buffer as its contents.
  TKXRenderStream Stream(rnInMemory);
  // What was written goes into the frame even when the layout fails half-way.
  auto Attach = [&] {
    Layout->SetContainer(nullptr);
    if (FFrameTag) FFrameTag->Contents().AdoptBuffer(Stream);
    FFrameTag = nullptr;   // the component context owns it, and it goes once the page is written
  };
  try {
    // The controls are processed before the layout writes the stream.
    Layout->ProcessControls(AContainerContext, APageContext);
    Layout->Process(Stream, AContainerContext, APageContext);
  } catch (...) {
    Attach();
    // The exception is rethrown only after the partial output has been attached and the layout
    // detached.
    throw;
  }
  Attach();
}

void TKXCustomRegion::ContainerHook(TKXComponent40Context& AContext) {
  // As each child renders, it gets its frame tag and its scripts.
  KXFrameControlTag(AContext, false);
  if (IKXHTML40Component* Html40 = AContext.Faces().Html40) Html40->RenderScripts(AContext);
}

void TKXCustomRegion::RenderScripts(TKXComponent40Context& AContext) {
  TKXCustomControl::RenderScripts(AContext);
  // A placed layout manager that is not a form layout gets no border width. Otherwise the border
  // width goes to the client object <name>KXCL, guarded in case that object is absent.
  if (FLayoutMgr && !dynamic_cast<TKXLayoutMgrForm*>(FLayoutMgr)) return;
  const std::string N = HTMLName();
  AContext.AddToKXCLInitProc("if (" + N + "KXCL) {");
  AContext.AddToKXCLInitProc(N + "KXCL.BorderWidthPixels = " + std::to_string(FBorderOptions.PixelWidth()) + ";");
  AContext.AddToKXCLInitProc("}");
}
