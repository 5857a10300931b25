/*
 * Container machinery. TKXComponentFaces caches, for each component, pointers to every interface
 * the renderer uses; the byte offsets behind those pointers are measured once per dynamic class
 * and shared across threads. TKXContainerImplementation keeps the child list together with each
 * child's faces, sets tab orders, finds children by name, owns the container context and frees
 * render-only layouts, and renders children in tab order, recursing into child containers. Free
 * helpers wrap tags in frames, fire OnRender down the tree and build resize scripts. TKXContainer
 * ties these together, and its destructor frees children before dropping its context.
 */
#include "controls/KXContainer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

#include "core/KXCast.h"
#include "session/KXApplication.h"
#include "render/KXBaseRenderContext.h"
#include "controls/KXContainerBorderOptions.h"
#include "render/KXContainerLayout.h"
#include "controls/KXCustomControl.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderContext.h"
#include "core/KXScratch.h"
#include "SkStrUtils.h"

namespace {

const bool GRegistered = KXRegisterClass<TKXBaseContainer>();

}  // namespace

const TKXClassInfo& TKXBaseContainer::StaticClassInfo() {
  using T = TKXBaseContainer;
  // Publishes RenderInvisibleControls; when set, hidden controls are rendered with
  // visibility:hidden instead of being skipped.
  static const TKXClassInfo Info = KXClass<T, TKXWinControl>("TKXBaseContainer").Props({
      KXBoolProp("RenderInvisibleControls", &T::RenderInvisibleControlsValue, &T::SetRenderInvisibleControls),
  });
  return Info;
}

// ---------------------------------------------------------------------------------------------
// TKXComponentFaces

namespace {

// Where each face of a class sits, in bytes from the object's TKXComponent part, or kNoFace. It is
// the same for every fully constructed object of a class, so the twelve cross casts are made once
// per class rather than once per control: they were a fifth of what a new session cost.
constexpr std::ptrdiff_t kNoFace = PTRDIFF_MIN;

// One offset per face; the field order must match the brace list in MeasureFaces, because that
// list is filled by position.
struct TFaceOffsets {
  std::ptrdiff_t Base, Html40, Html40Control, Control, TabOrder, Input, AsyncInput, Container, Html40Container,
      FileControl, CustomControl, Form;
};

template <class I>
std::ptrdiff_t FaceOffset(TKXComponent* AComponent) {
  // A cross cast from the component to the interface; for a class that lacks the interface it
  // gives null, which is recorded as kNoFace.
  I* Face = dynamic_cast<I*>(AComponent);
  return Face ? reinterpret_cast<char*>(Face) - reinterpret_cast<char*>(AComponent) : kNoFace;
}

template <class I>
I* FaceAt(TKXComponent* AComponent, std::ptrdiff_t AOffset) {
  // Adds the cached offset back to the component's address; kNoFace gives nullptr.
  return AOffset == kNoFace ? nullptr : reinterpret_cast<I*>(reinterpret_cast<char*>(AComponent) + AOffset);
}

TFaceOffsets MeasureFaces(TKXComponent* AComponent) {
  return {FaceOffset<IKXBaseComponent>(AComponent),    FaceOffset<IKXHTML40Component>(AComponent),
          FaceOffset<IKXHTML40Control>(AComponent),    FaceOffset<IKXBaseControl>(AComponent),
          FaceOffset<IKXTabOrder>(AComponent),         FaceOffset<IKXInputControl>(AComponent),
          FaceOffset<IKXAsyncInputControl>(AComponent), FaceOffset<IKXBaseContainer>(AComponent),
          FaceOffset<IKXHTML40Container>(AComponent),  FaceOffset<IKXFileControl>(AComponent),
          FaceOffset<TKXCustomControl>(AComponent),    FaceOffset<IKXForm>(AComponent)};
}

TFaceOffsets FaceOffsetsOf(TKXComponent* AComponent) {
  static std::shared_mutex Lock;
  static std::unordered_map<std::type_index, TFaceOffsets> Known;
  // The key is the dynamic class, so AComponent must be non-null; the constructor checks this
  // before calling.
  const std::type_index Class(typeid(*AComponent));
  {
    // Fast path: a class that has already been measured is read under a shared lock.
    std::shared_lock Reading(Lock);
    if (const auto It = Known.find(Class); It != Known.end()) return It->second;
  }
  // Measuring happens outside any lock. If two threads race, emplace keeps whichever entry was
  // stored first and both return it; since the offsets are the same for every object of a class,
  // that is harmless.
  const TFaceOffsets Measured = MeasureFaces(AComponent);
  std::unique_lock Writing(Lock);
  return Known.emplace(Class, Measured).first->second;
}

}  // namespace

TKXComponentFaces::TKXComponentFaces(TKXComponent* AComponent) : Component(AComponent) {
  // A null component returns before any face is looked up.
  if (!AComponent) return;
  const TFaceOffsets At = FaceOffsetsOf(AComponent);
  Base = FaceAt<IKXBaseComponent>(AComponent, At.Base);
  Html40 = FaceAt<IKXHTML40Component>(AComponent, At.Html40);
  Html40Control = FaceAt<IKXHTML40Control>(AComponent, At.Html40Control);
  Control = FaceAt<IKXBaseControl>(AComponent, At.Control);
  TabOrder = FaceAt<IKXTabOrder>(AComponent, At.TabOrder);
  Input = FaceAt<IKXInputControl>(AComponent, At.Input);
  AsyncInput = FaceAt<IKXAsyncInputControl>(AComponent, At.AsyncInput);
  Container = FaceAt<IKXBaseContainer>(AComponent, At.Container);
  Html40Container = FaceAt<IKXHTML40Container>(AComponent, At.Html40Container);
  FileControl = FaceAt<IKXFileControl>(AComponent, At.FileControl);
  CustomControl = FaceAt<TKXCustomControl>(AComponent, At.CustomControl);
  Form = FaceAt<IKXForm>(AComponent, At.Form);
}

// ---------------------------------------------------------------------------------------------
// TKXContainerImplementation

TKXContainerImplementation::~TKXContainerImplementation() { SetContainerContext(nullptr, nullptr); }

void TKXContainerImplementation::AddComponent(TKXComponent* AComponent) {
  // A component that is already listed is ignored, so its tab order is not reassigned.
  for (const TEntry& E : FComponentList)
    if (E.Component == AComponent) return;
  TEntry Entry{AComponent, nullptr, nullptr};
  if (auto* Control = KXCast<TKXCustomControl>(AComponent)) {
    // A custom control lends its own cached faces; any other component gets a faces object owned
    // by its entry.
    Entry.Faces = &Control->OwnFaces();
  } else {
    Entry.Own = std::make_unique<const TKXComponentFaces>(AComponent);
    Entry.Faces = Entry.Own.get();
  }
  // Taken before the move; it stays valid because it refers to the control's faces or to the heap
  // object, neither of which moves.
  const TKXComponentFaces& Faces = *Entry.Faces;
  FComponentList.push_back(std::move(Entry));
  // The tab order is the list position: the first component added gets 0, the next 1, and so on.
  if (Faces.TabOrder) Faces.TabOrder->SetTabOrder(static_cast<int>(FComponentList.size()) - 1);
}

void TKXContainerImplementation::RemoveComponent(TKXComponent* AComponent) {
  // Removes every entry for the component, and with it any faces the entry owned.
  FComponentList.erase(std::remove_if(FComponentList.begin(), FComponentList.end(),
                                      [AComponent](const TEntry& E) { return E.Component == AComponent; }),
                       FComponentList.end());
  FTabOrderList.erase(std::remove(FTabOrderList.begin(), FTabOrderList.end(), AComponent), FTabOrderList.end());
}

TKXComponent* TKXContainerImplementation::FindComponentByName(const std::string& AName) const {
  // The first match in list order wins; only when no child matches is the context asked, and the
  // result is nullptr when there is no context.
  for (const TEntry& E : FComponentList)
    if (E.Faces->Base && E.Faces->Base->HasHTMLName(AName)) return E.Faces->Component;
  return FContainerContext ? FContainerContext->FindComponent(AName) : nullptr;
}

void TKXContainerImplementation::SortTabOrderList() {
  // Stored tab orders from the description, each asked once (not per comparison); equal values
  // keep their joining order.
  std::vector<std::pair<int, TKXComponent*>> Keyed;
  Keyed.reserve(FTabOrderList.size());
  for (TKXComponent* C : FTabOrderList) {
    auto* Control = KXCast<TKXCustomControl>(C);
    // A component that is not a TKXCustomControl sorts with key 0. Example: stored orders A=2,
    // B=0, C=2 give the order B, A, C.
    Keyed.emplace_back(Control ? Control->StoredTabOrder() : 0, C);
  }
  std::stable_sort(Keyed.begin(), Keyed.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
  for (size_t I = 0; I < Keyed.size(); ++I) FTabOrderList[I] = Keyed[I].second;
}

void TKXContainerImplementation::SetContainerContext(TKXContainerContext* AContext, TKXContainerLayout* AOwnLayout) {
  // Setting the same context again does nothing, so it is not deleted.
  if (AContext == FContainerContext) return;
  TKXContainerContext* Old = FContainerContext;
  FContainerContext = AContext;
  if (!Old) return;
  TKXContainerLayout* Layout = Old->LayoutManager();
  delete Old;
  // Only a layout made for one render is freed here; a placed one belongs to its owner.
  if (Layout && Layout != AOwnLayout && !Layout->Owner() && (!AContext || AContext->LayoutManager() != Layout)) delete Layout;
}

TKXContainerContext* TKXContainerImplementation::MakeContainerContext(TKXApplication* AWebApplication,
                                                                      TKXContainerLayout* AUserLayout,
                                                                      TKXComponent* ALayoutOwner) {
  auto* Context = new TKXContainerContext(AWebApplication);
  // A user layout is used only when Able(); otherwise a fresh form layout with no owner is made,
  // and SetContainerContext frees it later.
  TKXContainerLayout* Layout = AUserLayout && AUserLayout->Able() ? AUserLayout : nullptr;
  // A layout made for one render is not owned by a component: the next context change frees it.
  if (!Layout) Layout = new TKXLayoutMgrForm(nullptr);
  (void)ALayoutOwner;
  Layout->SetContainer(&FContainer);
  Context->SetLayoutManager(Layout);
  return Context;
}

void TKXContainerImplementation::RenderChildren(TKXContainerContext& AContainerContext, TKXPageContext40& APageContext,
                                                const THook& AHook) {
  // Each component's tab order is looked up once: the comparisons would repeat it n log n times.
  const TKXScratch<std::vector<std::pair<int, const TKXComponentFaces*>>> Lent;
  std::vector<std::pair<int, const TKXComponentFaces*>>& Listed = *Lent;
  // Cleared first, because the lent vector is not assumed to be empty.
  Listed.clear();
  for (const TEntry& Entry : FComponentList) {
    const TKXComponentFaces& F = *Entry.Faces;
    // Components without the base face are never rendered.
    if (!F.Base) continue;
    // A component is rendered when it is not a control, when it is visible, when the container
    // renders invisible controls, or when the container accepts the hidden component. Components
    // with no tab order sort as 0.
    if (!F.Control || F.Control->GetVisible() || FContainer.RenderInvisibleControls() ||
        FContainer.AcceptsHiddenComponent(F.Component))
      Listed.emplace_back(F.TabOrder && F.TabOrder->HasTabOrder() ? F.TabOrder->GetTabOrder() : 0, &F);
  }
  // In tab order, equal ones as listed: sorting (tab order, position) pairs keeps that order
  // without the temporary buffer a stable sort of the entries would take.
  const TKXScratch<std::vector<std::pair<int, size_t>>> LentOrder;
  std::vector<std::pair<int, size_t>>& Order = *LentOrder;
  Order.clear();
  for (size_t I = 0; I < Listed.size(); ++I) Order.emplace_back(Listed[I].first, I);
  // Example: listed tab orders [1, 0, 1] give Order (0,1), (1,0), (1,2), so ties keep their listed
  // order.
  std::sort(Order.begin(), Order.end());
  AContainerContext.Reserve(Order.size());
  for (const auto& [TabOrder, At] : Order) {
    const TKXComponentFaces& F = *Listed[At].second;
    auto Context = std::make_unique<TKXComponent40Context>(F, &AContainerContext, &APageContext);
    // The tag is set before the hook runs, so the hook can see and change it.
    Context->SetHTMLTag(F.Base->RenderHTMLTag(*Context));
    if (AHook) AHook(*Context);
    // For an invisible control, visibility:hidden is put in front of any existing style.
    if (F.Control && !F.Control->GetVisible() && FContainer.RenderInvisibleControls() && Context->HTMLTag()) {
      TKXHTMLTag* Tag = Context->HTMLTag();
      Tag->AddStringParam("STYLE", "visibility:hidden;" + Tag->Params().Values("style"));
    }
    // The context's ownership passes to the container context through release.
    AContainerContext.AddComponent(Context.release(), nullptr, true);
    if (IKXBaseContainer* Child = F.Container) {
      TKXContainerContext* Sub = Child->MakeContainerContext(AContainerContext.WebApplication());
      // A child container redraws its subtree when it is itself being refreshed or when the parent
      // is already updating its tree.
      Sub->SetUpdateTree((F.Html40 && F.Html40->DoRefreshControl()) || AContainerContext.UpdateTree());
      Child->RenderChildren(*Sub, APageContext);
    }
  }
}

std::string TKXContainerImplementation::ContainerName() const {
  TKXWinControl* Self = FContainer.ContainerObject();
  if (KXCast<IKXForm>(Self)) {
    // "Name_3" for the third instance of a registered form class is still that form's name.
    const std::string& N = Self->Name();
    // Example: "Main_3" gives "Main", while "Main_" and "Main_x3" are kept whole.
    const size_t U = N.rfind('_');
    if (U != std::string::npos && U + 1 < N.size() &&
        std::all_of(N.begin() + static_cast<std::ptrdiff_t>(U) + 1, N.end(), [](char C) { return C >= '0' && C <= '9'; }))
      return N.substr(0, U);
    return N;
  }
  // Nested containers join with dots, so Panel2 inside Panel1 on form Main gives
  // "Main.Panel1.Panel2".
  if (auto* Parent = KXCast<IKXBaseContainer>(Self->Parent())) return Parent->ContainerName() + "." + Self->Name();
  return Self->Name();
}

std::string TKXContainerImplementation::ContainerClassname() const {
  TKXWinControl* Self = FContainer.ContainerObject();
  if (KXCast<IKXForm>(Self)) return Self->ClassName();
  if (auto* Parent = KXCast<IKXBaseContainer>(Self->Parent()))
    return Parent->ContainerClassname() + "." + Self->ClassName();
  return Self->Name();
}

void KXFrameControlTag(TKXComponent40Context& AContext, bool AOnForm) {
  IKXHTML40Control* Control = AContext.Faces().Html40Control;
  // A frame is added only when the control asks for one, a tag exists and the layout allows
  // frames.
  if (!Control || !Control->UseFrame() || !AContext.HTMLTag()) return;
  TKXContainerContext* Container = AContext.ContainerContext();
  TKXContainerLayout* Layout = Container ? Container->LayoutManager() : nullptr;
  if (!Layout || !Layout->AllowFrames()) return;
  TKXHTMLTag* Frame =
      TKXContainerBorderOptions::CreateDefaultFrame(AContext.ReleaseHTMLTag(), AContext.Browser(), AContext.Component());
  TKXWinControl* Win = AContext.Faces().CustomControl;
  // In a partial update of a control on a form, the frame gets the control's absolute position and
  // size appended to its style.
  if (AOnForm && Win && AContext.Request().PartialUpdate)
    Frame->AddStringParam("STYLE", Frame->Params().Values("style") + "left: " + std::to_string(Win->Left()) + "px;top: " +
                                       std::to_string(Win->Top()) + "px;width: " + std::to_string(Win->Width()) +
                                       "px;height: " + std::to_string(Win->Height()) + "px;");
  AContext.SetHTMLTag(Frame);
}

void KXFireOnRender(IKXBaseContainer& AContainer) {
  // Only direct children are visited here; each child's FireOnRender goes on down its own subtree.
  for (int I = 0; I < AContainer.KXComponentsCount(); ++I)
    if (IKXBaseContainer* Child = AContainer.ComponentFaces(I).Container) Child->FireOnRender();
}

std::string KXContainerResizeScript(IKXBaseContainer& AContainer, bool ARefreshed, const TKXRenderRequest& ARequest) {
  const TKXBrowser B = ARequest.Browser;
  std::string S;
  for (int I = 0; I < AContainer.KXComponentsCount(); ++I) {
    const TKXComponentFaces& F = AContainer.ComponentFaces(I);
    IKXHTML40Control* Control = F.Html40Control;
    // Rectangle scripts are emitted only for a refreshed answer and only for visible controls that
    // have all three faces.
    if (Control && F.Control && F.Base && F.Control->GetVisible() && ARefreshed)
      S += "\r\nKXTop()." + F.Base->HTMLName() + "KXCL.SetRect(new parent.Rect(" + std::to_string(Control->GetHTMLLeft(B)) +
           ", " + std::to_string(Control->GetHTMLTop(B)) + ", " + std::to_string(Control->GetHTMLWidth(B)) + ", " +
           std::to_string(Control->GetHTMLHeight(B)) + "));\r\n";
    // Nested container scripts are appended whether or not ARefreshed is set.
    if (F.Html40Container) S += "\r\n" + F.Html40Container->ResizeScript(ARequest);
  }
  return S;
}

// ---------------------------------------------------------------------------------------------
// TKXContainer

const TKXClassInfo& TKXContainer::StaticClassInfo() {
  using T = TKXContainer;
  static const TKXClassInfo Info = KXClass<T, TKXBaseContainer>("TKXContainer").Props({
      KXEventProp("OnRender", &T::OnRender),
  });
  return Info;
}

TKXContainer::TKXContainer(TKXComponent* AOwner)
    : TKXBaseContainer(AOwner), FContainerImplementation(std::make_unique<TKXContainerImplementation>(*this)) {
  (void)GRegistered;
}

TKXContainer::~TKXContainer() {
  // Children reach back into the component list while they go: free them while it exists.
  DestroyComponents();
  // Detaching happens after the children are freed, and the context and its layout are dropped
  // last.
  DetachChildren();
  FContainerImplementation->SetContainerContext(nullptr, nullptr);
}

void TKXContainer::FireOnRender() {
  // OnRender fires for this container before any of its children, so parents run first.
  if (OnRender) OnRender(this);
  KXFireOnRender(*this);
}

void TKXContainer::Loaded() {
  TKXBaseContainer::Loaded();
  // Tab orders are sorted once loading has finished, before the controls are aligned.
  FContainerImplementation->SortTabOrderList();
  AlignControls();
}
