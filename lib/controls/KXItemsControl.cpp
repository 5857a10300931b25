/*
 * Base for controls that pick one entry from a list. Items holds the captions, Values holds
 * optional parallel values, and ItemIndex is the chosen entry, with -1 for none. In the markup
 * each option's value is its index, and PostedIndex turns a posted text back into an index,
 * refusing anything else. Value and SetValue go through ItemValue, which falls back to the caption
 * when an item has no value. While loading, an out-of-range index is kept until Loaded resets it.
 */
#include "controls/KXItemsControl.h"

#include <charconv>

#include "core/KXTextEncoding.h"
#include "render/KXXMLTag.h"

namespace {

const bool GRegistered = KXRegisterClass<TKXCustomItemsControl>();

}  // namespace

// Option values are indices, not captions. With items "a" and "b" and only 1 selected, this
// appends <option value="0">a</option><option value="1" selected>b</option>; plain pages use
// selected="selected".
void KXAppendOptions(std::string& AMarkup, const TSkStringList& AItems, const std::function<bool(int)>& ASelected,
                     bool APlain) {
  for (int I = 0; I < AItems.Count(); ++I) {
    AMarkup += "<option value=\"" + std::to_string(I) + "\"";
    if (ASelected(I)) AMarkup += APlain ? " selected=\"selected\"" : " selected";
    AMarkup += ">";
    AppendTextToHTML(AMarkup, AItems[I], false, false);
    AMarkup += "</option>";
  }
}

const TKXClassInfo& TKXCustomItemsControl::StaticClassInfo() {
  using T = TKXCustomItemsControl;
  static const TKXClassInfo Info = KXClass<T, TKXCustomInputControl>("TKXCustomItemsControl").Props({
      KXStringsProp("Items", &T::Items, &T::SetItems),
      KXStringsProp("Values", &T::Values, &T::SetValues),
      KXIntProp("ItemIndex", &T::ItemIndex, &T::SetItemIndex),
      KXEventProp("OnChange", &T::OnChange),
  });
  return Info;
}

TKXCustomItemsControl::TKXCustomItemsControl(TKXComponent* AOwner) : TKXCustomInputControl(AOwner) {
  (void)GRegistered;
  FNeedsFormTag = true;
  FCanReceiveFocus = true;
  SetRenderSize(true);
}

void TKXCustomItemsControl::SetItems(const TSkStringList& AValue) {
  // A list with the same lines changes nothing and causes no redraw.
  if (AValue.Lines() == FItems.Lines()) return;
  FItems = AValue;
  // Loading sets the index before or after the items: it is checked against them when used.
  if (!Loading() && FItemIndex >= FItems.Count()) FItemIndex = -1;
  Invalidate();
}

void TKXCustomItemsControl::Loaded() {
  TKXCustomInputControl::Loaded();
  // Once loading ends, any index below -1 or beyond the items becomes -1.
  if (FItemIndex < -1 || FItemIndex >= FItems.Count()) FItemIndex = -1;
}

void TKXCustomItemsControl::SetValues(const TSkStringList& AValue) {
  if (AValue.Lines() == FValues.Lines()) return;
  FValues = AValue;
  Invalidate();
}

void TKXCustomItemsControl::AddItem(const std::string& ACaption, const std::string& AValue) {
  // Values stay parallel to the items: missing ones in between are empty.
  if (!AValue.empty()) {
    while (FValues.Count() < FItems.Count()) FValues.Add("");
    FValues.Add(AValue);
  }
  FItems.Add(ACaption);
  Invalidate();
}

void TKXCustomItemsControl::ClearItems() {
  // An already empty list with no selection returns without redrawing.
  if (FItems.Empty() && FValues.Empty() && FItemIndex == -1) return;
  FItems.Clear();
  FValues.Clear();
  SetItemIndex(-1);
  Invalidate();
}

std::string TKXCustomItemsControl::ItemValue(int AIndex) const {
  // Out-of-range indices, -1 included, give an empty string.
  if (AIndex < 0 || AIndex >= FItems.Count()) return {};
  if (AIndex < FValues.Count() && !FValues[AIndex].empty()) return FValues[AIndex];
  return FItems[AIndex];
}

void TKXCustomItemsControl::SetItemIndex(int AValue) {
  // Outside loading, an out-of-range index becomes -1: 5 with 3 items selects nothing.
  if (!Loading() && (AValue < -1 || AValue >= FItems.Count())) AValue = -1;
  if (AValue == FItemIndex) return;
  FItemIndex = AValue;
  Invalidate();
}

std::string TKXCustomItemsControl::Text() const {
  return FItemIndex >= 0 && FItemIndex < FItems.Count() ? FItems[FItemIndex] : std::string();
}

void TKXCustomItemsControl::SetText(const std::string& AValue) {
  int Found = -1;
  // The first item with that exact caption wins; no match selects nothing.
  for (int I = 0; I < FItems.Count() && Found < 0; ++I)
    if (FItems[I] == AValue) Found = I;
  SetItemIndex(Found);
}

std::string TKXCustomItemsControl::Value() const { return ItemValue(FItemIndex); }

void TKXCustomItemsControl::SetValue(const std::string& AValue) {
  int Found = -1;
  // Matching uses each item's value, or its caption where it has none; the first match wins.
  for (int I = 0; I < FItems.Count() && Found < 0; ++I)
    if (ItemValue(I) == AValue) Found = I;
  SetItemIndex(Found);
}

int TKXCustomItemsControl::PostedIndex(const std::string& AText) const {
  int Index = -1;
  // The whole text must be a number within the items: "2" gives 2, while "", "2x", " 2" and "-1"
  // all give -1.
  const auto [End, Error] = std::from_chars(AText.data(), AText.data() + AText.size(), Index);
  if (Error != std::errc() || End != AText.data() + AText.size() || Index < 0 || Index >= FItems.Count()) return -1;
  return Index;
}

void TKXCustomItemsControl::RestoreValue(const std::string& AValue) {
  const int Index = PostedIndex(AValue);
  // The browser already shows the posted choice, so the index is set directly without Invalidate.
  if (Index == FItemIndex) return;
  FItemIndex = Index;
  FDoRefreshControl = false;   // the browser shows it already
}

void TKXCustomItemsControl::DoSubmit(const std::string& AParam) {
  // The parameter is stored before OnChange runs, so the handler can read it through
  // GetSubmitParam.
  FSubmitParam = AParam;
  if (OnChange) OnChange(this);
}

void TKXCustomItemsControl::HookControlEvents(TKXComponent40Context& AContext, TKXScriptEvents& AEvents) {
  TKXCustomControl::HookControlEvents(AContext, AEvents);
  // The browser's change event submits the page only when OnChange is assigned.
  if (OnChange) AEvents.HookEvent("OnChange", SubmitClickScript(AContext, "", "", false));
}

std::string TKXCustomItemsControl::PlainSelect(const std::string& AExtra, bool AEmptyFirst) {
  const std::string N = HTMLName();
  // The select is disabled when the control is either disabled or not editable.
  std::string S = "<select name=\"" + N + "\"" + AExtra + (FEnabled && FEditable ? ">" : " disabled=\"disabled\">");
  if (AEmptyFirst) S += "<option value=\"-1\" selected=\"selected\"></option>";
  KXAppendOptions(S, FItems, [this](int I) { return ItemSelected(I); }, true);
  S += "</select>";
  // Plain pages have no script, so a change needs an apply button to be submitted.
  if (OnChange) S += " " + KXPlainSubmitMarkup(N, "", kKXPlainApply);
  return S;
}

void TKXCustomItemsControl::RenderAsyncItems(TKXXMLTag& ATag, bool AEmptyFirst) {
  TKXMarkupLanguageTag* Items = ATag.Contents().AddTag("items");
  // The leading empty entry carries -1, which PostedIndex turns into no selection.
  if (AEmptyFirst) {
    TKXMarkupLanguageTag* None = Items->Contents().AddTag("item");
    None->AddStringParam("value", "-1");
    None->AddStringParam("selected", "true");
  }
  for (int I = 0; I < FItems.Count(); ++I) {
    TKXMarkupLanguageTag* Item = Items->Contents().AddTag("item");
    Item->AddStringParam("value", std::to_string(I));
    Item->AddStringParam("selected", ItemSelected(I) ? "true" : "false");
    // Captions are HTML-encoded text inside each item.
    Item->Contents().AddText(TextToHTML(FItems[I], false, false));
  }
}
