/*
 * Keeps the layout of window controls: it registers the class and its streamed properties, links
 * each control into a parent's child list, and re-places children when a size or alignment
 * changes. SetBounds stores the rectangle and, unless loading, moves anchored children through
 * AnchorControls, then asks the parent to re-run AlignControls when this control is aligned.
 * AlignControls hands out the parent's rectangle band by band and recurses into each placed child.
 * SetParent, the destructor and DetachChildren keep each child's FParent in step with the parent's
 * list, and FParentGeneration rises on every change of that link.
 */
#include "render/KXWinControl.h"

#include <algorithm>
#include <cmath>

#include "core/KXCast.h"

namespace {

// Registration runs at static initialisation; the destructor names the flag so that it counts as
// used.
const bool GRegistered = KXRegisterClass<TKXWinControl>();

}  // namespace

const TKXEnumInfo& KXAlignInfo() {
  // Names follow the enum's declared order, so each name's index is its value: "alClient" is 5.
  static const TKXEnumInfo Info{"TKXAlign", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}};
  return Info;
}

const TKXEnumInfo& KXAnchorKindInfo() {
  static const TKXEnumInfo Info{"TKXAnchorKind", {"akLeft", "akTop", "akRight", "akBottom"}};
  return Info;
}

const TKXClassInfo& TKXWinControl::StaticClassInfo() {
  using T = TKXWinControl;
  // Built once on first call. The setters go through SetBounds and SetAlign, so streamed values
  // get the same anchoring and alignment as values set in code, except while loading.
  static const TKXClassInfo Info = KXClass<T, TKXComponent>("TKXWinControl").Props({
      KXIntProp("Left", &T::Left, &T::SetLeft),
      KXIntProp("Top", &T::Top, &T::SetTop),
      KXIntProp("Width", &T::Width, &T::SetWidth),
      KXIntProp("Height", &T::Height, &T::SetHeight),
      KXEnumProp("Align", &T::Align, &T::SetAlign, KXAlignInfo()),
      KXSetProp("Anchors", &T::Anchors, &T::SetAnchors, KXAnchorKindInfo()),
      KXBoolProp("Visible", &T::Visible, &T::SetVisible),
  });
  return Info;
}

TKXWinControl::~TKXWinControl() {
  (void)GRegistered;
  // Clearing each child's FParent first means no child is left pointing at this control once it is
  // freed.
  DetachChildren();
  if (FParent) {
    TKXWinControl* P = FParent;
    // Erase-remove drops every entry for this control; the parent's ChildRemoved is not called
    // here.
    P->FControls.erase(std::remove(P->FControls.begin(), P->FControls.end(), this), P->FControls.end());
    FParent = nullptr;
  }
}

void TKXWinControl::DetachChildren() {
  for (TKXWinControl* C : FControls) {
    C->FParent = nullptr;
    // The bump lets a child's cached parent-derived data see the detach.
    ++C->FParentGeneration;
  }
  FControls.clear();
}

namespace {

// One axis of an anchored child when its parent's extent changes from AOld to ANew: anchored to
// both edges it stretches, to the far edge only it moves, to neither its centre keeps its share.
void FollowAnchors(bool ANear, bool AFar, int AOld, int ANew, int& VPos, int& VSize) {
  // Example with the parent's width going from 100 to 150 and a child at Left 10, Width 20:
  // anchored to both edges it gets Width 70; to the far edge only, Left 60; to neither, its centre
  // 20 scales to 30, so Left is 20; to the near edge only, it stays. An old extent of 0 leaves an
  // unanchored child where it is, and the width never drops below 0.
  if (ANear && AFar)
    VSize = std::max(0, VSize + ANew - AOld);
  else if (AFar)
    VPos += ANew - AOld;
  else if (!ANear && AOld > 0)
    VPos = static_cast<int>(std::lround((VPos + VSize / 2.0) * ANew / AOld - VSize / 2.0));
}

}  // namespace

void TKXWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // The old size is what AnchorControls scales the children from.
  const int OldWidth = FWidth, OldHeight = FHeight;
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  // While loading, properties arrive one at a time, so no children are moved until loading ends.
  if (Loading()) return;
  // A move alone leaves the children untouched.
  if (OldWidth != FWidth || OldHeight != FHeight) AnchorControls(OldWidth, OldHeight);
  // An aligned control's new size changes the space left for its siblings, so the whole parent is
  // laid out again.
  if (FAlign != alNone && FParent) FParent->AlignControls();
}

// The page re-flows anchored controls from the sizes it was rendered with, so the server keeps
// them where the browser put them: the next page then shows them unchanged.
void TKXWinControl::AnchorControls(int AOldWidth, int AOldHeight) {
  for (TKXWinControl* C : FControls) {
    if (C->FAlign != alNone) continue;   // placed by AlignControls
    int L = C->FLeft, T = C->FTop, W = C->FWidth, H = C->FHeight;
    FollowAnchors(C->FAnchors.Contains(akLeft), C->FAnchors.Contains(akRight), AOldWidth, FWidth, L, W);
    FollowAnchors(C->FAnchors.Contains(akTop), C->FAnchors.Contains(akBottom), AOldHeight, FHeight, T, H);
    // SetBounds runs only on a real change; it anchors the child's own children in turn, and since
    // the child is alNone it does not re-align this control.
    if (L != C->FLeft || T != C->FTop || W != C->FWidth || H != C->FHeight) C->SetBounds(L, T, W, H);
  }
}

void TKXWinControl::SetAlign(TKXAlign AValue) {
  if (FAlign == AValue) return;
  FAlign = AValue;
  if (!Loading() && FParent) FParent->AlignControls();
}

void TKXWinControl::SetParent(TKXWinControl* AParent) {
  // The same parent again does nothing, so ChildInserted is not repeated.
  if (AParent == FParent) return;
  TKXWinControl* Old = FParent;
  if (Old) {
    Old->FControls.erase(std::remove(Old->FControls.begin(), Old->FControls.end(), this), Old->FControls.end());
    FParent = nullptr;
    // Leaving one parent and joining another bumps the generation twice.
    ++FParentGeneration;
    // A parent that is being destroyed is not told.
    if (!Old->Destroying()) Old->ChildRemoved(this);
  }
  FParent = AParent;
  ++FParentGeneration;
  if (AParent) {
    AParent->FControls.push_back(this);
    AParent->ChildInserted(this);
  }
  // ParentChanged is also called when the old parent was nullptr.
  ParentChanged(Old);
}

void TKXWinControl::SetParentComponent(TKXComponent* AParent) { SetParent(KXCast<TKXWinControl>(AParent)); }

void TKXWinControl::AlignControls() {
  if (Loading()) return;
  // L, T, R and B bound the space still free, in this control's coordinates, starting as the full
  // width and height.
  int L = 0, T = 0, R = FWidth, B = FHeight;
  // The same order a desktop layout uses: top and bottom bands first, then the sides, then the rest.
  static const TKXAlign kOrder[] = {alTop, alBottom, alLeft, alRight, alClient};
  for (TKXAlign A : kOrder) {
    for (TKXWinControl* C : FControls) {
      // Hidden children keep their bounds and take no space.
      if (C->FAlign != A || !C->Visible()) continue;
      switch (A) {
        case alTop:
          // Fields are set directly rather than through SetBounds, so no anchoring or re-alignment
          // is triggered; each child lays out its own children through the recursive call below.
          C->FLeft = L, C->FTop = T, C->FWidth = R - L;
          // Example in a 200x100 control, with an alTop child 20 high, an alLeft child 50 wide and
          // an alClient child: the top child gets 0,0,200x20, the left child gets 0,20 with height
          // 80, and the client child gets 50,20,150x80.
          T += C->FHeight;
          break;
        case alBottom:
          C->FLeft = L, C->FTop = B - C->FHeight, C->FWidth = R - L;
          B -= C->FHeight;
          break;
        case alLeft:
          C->FLeft = L, C->FTop = T, C->FHeight = B - T;
          L += C->FWidth;
          break;
        case alRight:
          C->FLeft = R - C->FWidth, C->FTop = T, C->FHeight = B - T;
          R -= C->FWidth;
          break;
        case alClient:
          // The free rectangle is not reduced here, so several alClient children all get the same
          // rectangle.
          C->FLeft = L, C->FTop = T, C->FWidth = R - L, C->FHeight = B - T;
          break;
        case alNone:
          break;
      }
      C->AlignControls();
    }
  }
}
