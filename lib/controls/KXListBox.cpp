/*
 * Implements the list box over the shared item list, adding an optional multi-choice mode. With
 * MultiSelect off, selection is just the base ItemIndex. With it on, FChosen holds one flag per
 * item, and SetSelection keeps ItemIndex equal to the first chosen flag. During loading,
 * SetItemIndex uses the base, and Loaded then seeds FChosen from it. Posted values are parsed in
 * RestoreValue; SetMultiSelect, SetSelected and SetItemIndex invalidate after a change, while
 * RestoreValue clears FDoRefreshControl instead, because the browser already shows the choice.
 */
#include "controls/KXListBox.h"

#include <algorithm>

#include "render/KXBaseRenderContext.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderRequest.h"
#include "render/KXXMLTag.h"
#include "SkStrUtils.h"

namespace {

const bool GRegistered = KXRegisterClass<TKXCustomListBox>() && KXRegisterClass<TKXListBox>();

// Rows shown equal the height divided by this value, with a floor of 2: the default height of 97
// gives 5 rows, and a height of 20 gives 1, raised to 2.
constexpr int kRowHeight = 17;   // of the browsers' default list font: size only has to exceed 1

}  // namespace

const TKXClassInfo& TKXCustomListBox::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXCustomListBox, TKXCustomItemsControl>("TKXCustomListBox");
  return Info;
}

const TKXClassInfo& TKXListBox::StaticClassInfo() {
  using T = TKXListBox;
  static const TKXClassInfo Info = KXClass<T, TKXCustomListBox>("TKXListBox").Props({
      KXBoolProp("MultiSelect", &T::MultiSelect, &T::SetMultiSelect),
  });
  return Info;
}

TKXCustomListBox::TKXCustomListBox(TKXComponent* AOwner) : TKXCustomItemsControl(AOwner) {
  (void)GRegistered;
  FWidth = 121;
  FHeight = 97;
}

std::string_view TKXCustomListBox::TypeClass(const TKXRenderRequest& ARequest) const {
  (void)ARequest;
  return "kx-listbox";
}

void TKXCustomListBox::SetMultiSelect(bool AValue) {
  if (AValue == FMultiSelect) return;
  FMultiSelect = AValue;
  // A change of mode starts from an empty set of flags; when switching off, ItemIndex keeps the
  // first chosen item.
  FChosen.clear();
  // With the flags just cleared, ItemSelected returns false, so SetSelected is guaranteed to set
  // the flag for the current item.
  if (AValue && FItemIndex >= 0) SetSelected(FItemIndex, true);
  Invalidate();
}

bool TKXCustomListBox::ItemSelected(int AIndex) const {
  if (!FMultiSelect) return AIndex >= 0 && AIndex == FItemIndex;
  // FChosen may be shorter than the item list, and indexes past its end count as not chosen.
  return AIndex >= 0 && static_cast<size_t>(AIndex) < FChosen.size() && FChosen[static_cast<size_t>(AIndex)];
}

int TKXCustomListBox::SelectedCount() const {
  int N = 0;
  for (int I = 0; I < FItems.Count(); ++I) N += ItemSelected(I);
  return N;
}

void TKXCustomListBox::SetSelection(std::vector<bool> AValue) {
  // Truncates or pads with false so there is exactly one flag per item. The first true flag
  // becomes ItemIndex: {false, true, true} gives 1, and all false gives -1. The caller is
  // responsible for invalidating.
  AValue.resize(static_cast<size_t>(FItems.Count()));
  const auto First = std::find(AValue.begin(), AValue.end(), true);
  FItemIndex = First == AValue.end() ? -1 : static_cast<int>(First - AValue.begin());
  FChosen = std::move(AValue);
}

void TKXCustomListBox::SetSelected(int AIndex, bool AValue) {
  if (AIndex < 0 || AIndex >= FItems.Count() || ItemSelected(AIndex) == AValue) return;
  // With a single choice, deselecting the chosen item sets ItemIndex to -1, and selecting another
  // item replaces it.
  if (!FMultiSelect) return SetItemIndex(AValue ? AIndex : -1);
  std::vector<bool> Chosen = FChosen;
  Chosen.resize(static_cast<size_t>(FItems.Count()));
  Chosen[static_cast<size_t>(AIndex)] = AValue;
  SetSelection(std::move(Chosen));
  Invalidate();
}

void TKXCustomListBox::SetItemIndex(int AValue) {
  if (!FMultiSelect || Loading()) return TKXCustomItemsControl::SetItemIndex(AValue);
  std::vector<bool> Chosen(static_cast<size_t>(FItems.Count()));
  if (AValue >= 0 && AValue < FItems.Count()) Chosen[static_cast<size_t>(AValue)] = true;
  // The current flags are padded to the same length first, so a shorter FChosen with the same
  // chosen items counts as equal and nothing is invalidated.
  std::vector<bool> Now = FChosen;
  Now.resize(Chosen.size());
  if (Chosen == Now) return;
  SetSelection(std::move(Chosen));
  Invalidate();
}

void TKXCustomListBox::Loaded() {
  TKXCustomItemsControl::Loaded();
  // A stored ItemIndex chooses its item also when MultiSelect was read after it.
  if (FMultiSelect && FChosen.empty() && FItemIndex >= 0) {
    std::vector<bool> Chosen(static_cast<size_t>(FItems.Count()));
    Chosen[static_cast<size_t>(FItemIndex)] = true;
    SetSelection(std::move(Chosen));
  }
}

void TKXCustomListBox::RestoreValue(const std::string& AValue) {
  if (!FMultiSelect) return TKXCustomItemsControl::RestoreValue(AValue);
  std::vector<std::string> Parts = SplitString(AValue, ',');
  // The page's form repeats the first index in front and ends each index with a comma.
  if (!AValue.empty() && AValue.back() == ',' && !Parts.empty()) {
    Parts.erase(Parts.begin());
    if (!Parts.empty() && Parts.back().empty()) Parts.pop_back();
  }
  std::vector<bool> Chosen(static_cast<size_t>(FItems.Count()));
  for (const std::string& P : Parts)
    if (const int Index = PostedIndex(P); Index >= 0) Chosen[static_cast<size_t>(Index)] = true;
  std::vector<bool> Now = FChosen;
  Now.resize(Chosen.size());
  // An unchanged choice returns before FDoRefreshControl is touched.
  if (Chosen == Now) return;
  SetSelection(std::move(Chosen));
  FDoRefreshControl = false;   // the browser shows it already
}

TKXHTMLTag* TKXCustomListBox::RenderHTML(TKXComponent40Context& AContext) {
  const int Rows = std::max(2, FHeight / kRowHeight);
  if (AContext.Request().Plain())
    return NewPlainTag(PlainSelect(" size=\"" + std::to_string(Rows) + "\"" + (FMultiSelect ? " multiple=\"multiple\"" : ""), false));
  auto* Tag = new TKXHTMLTag("SELECT");
  Tag->AddStringParam("NAME", HTMLName());
  Tag->AddIntegerParam("SIZE", Rows);
  if (FMultiSelect) Tag->Add("MULTIPLE");
  // The list is disabled both when the control is disabled and when it is not editable.
  if (!FEnabled || !FEditable) Tag->Add("DISABLED");
  AddAccessibleCaption(*Tag);
  std::string Options;
  // The callback goes through ItemSelected, so in multi mode every chosen item is marked as
  // selected.
  KXAppendOptions(Options, FItems, [this](int I) { return ItemSelected(I); });
  Tag->Contents().AddText(Options);
  return Tag;
}

TKXXMLTag* TKXCustomListBox::RenderAsyncContent(TKXComponent40Context& AContext) {
  TKXXMLTag* Tag = NewAsyncTag("KXLISTBOX");
  // Tells the browser side which kind of select to update, because MultiSelect may have changed
  // since the page was written.
  RenderAsyncPropertyAsString("select_type", *Tag, false, FMultiSelect ? "select-multiple" : "select-one");
  RenderAsyncItems(*Tag);
  RenderAsyncCommonProperties(AContext, *Tag, kKXAllAsyncCommonProps);
  return Tag;
}
