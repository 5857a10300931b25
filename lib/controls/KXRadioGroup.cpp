/*
 * Renders the radio group three ways. Plain requests get inputs and, when OnChange is set, a
 * submit button. Full pages get a FIELDSET with a legend and a CSS grid of labelled buttons. Async
 * answers get an XML tag carrying the caption, the items and the common properties. Every button
 * shares the name <name>_INPUT, which ListInputNames and OwnsInputName report as the control's
 * only input, and each posts its item index.
 */
#include "controls/KXRadioGroup.h"

#include <algorithm>

#include "core/KXTextEncoding.h"
#include "render/KXBaseRenderContext.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderRequest.h"
#include "render/KXXMLTag.h"

namespace {

// The && registers TKXRadioGroup only after its base has registered successfully.
const bool GRegistered = KXRegisterClass<TKXCustomRadioGroup>() && KXRegisterClass<TKXRadioGroup>();

}  // namespace

const TKXClassInfo& TKXCustomRadioGroup::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXCustomRadioGroup, TKXCustomItemsControl>("TKXCustomRadioGroup");
  return Info;
}

const TKXClassInfo& TKXRadioGroup::StaticClassInfo() {
  using T = TKXRadioGroup;
  // Only TKXRadioGroup publishes Caption and Columns; the custom base lists no properties of its
  // own.
  static const TKXClassInfo Info = KXClass<T, TKXCustomRadioGroup>("TKXRadioGroup").Props({
      KXStringProp("Caption", &T::Caption, &T::SetCaption),
      KXIntProp("Columns", &T::Columns, &T::SetColumns),
  });
  return Info;
}

TKXCustomRadioGroup::TKXCustomRadioGroup(TKXComponent* AOwner) : TKXCustomItemsControl(AOwner) {
  (void)GRegistered;
  FWidth = 185;
  FHeight = 105;
}

std::string_view TKXCustomRadioGroup::TypeClass(const TKXRenderRequest& ARequest) const {
  (void)ARequest;
  return "kx-radiogroup";
}

void TKXCustomRadioGroup::SetCaption(const std::string& AValue) {
  if (AValue == FCaption) return;
  FCaption = AValue;
  TextChanged();
}

void TKXCustomRadioGroup::SetColumns(int AValue) {
  // Zero or negative values become 1 before the comparison, so SetColumns(0) on a one-column group
  // changes nothing and invalidates nothing.
  AValue = std::max(1, AValue);
  if (AValue == FColumns) return;
  FColumns = AValue;
  Invalidate();
}

void TKXCustomRadioGroup::ListInputNames(TSkStringList& AList) {
  AList.Clear();
  AList.Add(HTMLName() + "_INPUT");
}

bool TKXCustomRadioGroup::OwnsInputName(const std::string& AName) { return AName == HTMLName() + "_INPUT"; }

std::string_view TKXCustomRadioGroup::AsyncBrowserEvent(std::string_view ADefault) const {
  // Only OnClick is remapped; every other event name passes through unchanged.
  return ADefault == "OnClick" ? std::string_view("OnChange") : ADefault;
}

std::string TKXCustomRadioGroup::RenderStyle(TKXComponent40Context* AContext) {
  // A group box of the given size: the frame's own margin and the content's minimum width go.
  return TKXCustomControl::RenderStyle(AContext) + "margin:0;padding:0 8px 4px 8px;min-width:0;box-sizing:border-box;";
}

std::string TKXCustomRadioGroup::PlainMarkup() {
  const std::string N = HTMLName();
  std::string S = TextToHTML(FCaption, true, false) + "<br />";
  for (int I = 0; I < FItems.Count(); ++I) {
    // Values are item indices, not item text. An FItemIndex outside 0..Count-1 leaves no button
    // checked.
    S += "<input type=\"radio\" name=\"" + N + "_INPUT\" value=\"" + std::to_string(I) + "\"" +
         (I == FItemIndex ? " checked=\"checked\"" : "") + (FEnabled && FEditable ? "" : " disabled=\"disabled\"") + " /> ";
    AppendTextToHTML(S, FItems[I], true, false);
    S += "<br />";
  }
  if (OnChange) S += KXPlainSubmitMarkup(N, "", kKXPlainApply);
  return S;
}

TKXHTMLTag* TKXCustomRadioGroup::RenderHTML(TKXComponent40Context& AContext) {
  // Plain requests skip the fieldset and the grid entirely.
  if (AContext.Request().Plain()) return NewPlainTag(PlainMarkup());
  const std::string N = HTMLName();
  auto* Tag = new TKXHTMLTag("FIELDSET");
  // A disabled fieldset disables every button inside it, so the buttons here carry no disabled
  // attribute of their own.
  if (!FEnabled || !FEditable) Tag->Add("DISABLED");
  AddAccessibleCaption(*Tag);
  std::string S = "<legend id=\"" + N + "_CAPTION\">";
  AppendTextToHTML(S, FCaption, true, false);
  // minmax(0,1fr) gives every column an equal share and lets long captions shrink below their
  // content width. With Columns 3 and 7 items, the rows hold 3, 3 and 1 buttons.
  S += "</legend><div id=\"" + N + "_ITEMS\" style=\"display:grid;grid-template-columns:repeat(" + std::to_string(FColumns) +
       ",minmax(0,1fr));\">";
  // Every button gets the same tab index, the one the group itself would have used.
  const std::string TabIndex = std::to_string(PageTabIndex());
  for (int I = 0; I < FItems.Count(); ++I) {
    const std::string Index = std::to_string(I);
    // Ids are <name>_INPUT_<index>, so each button is unique on the page while all of them share
    // the posted name.
    S += "<label><input type=\"radio\" name=\"" + N + "_INPUT\" id=\"" + N + "_INPUT_" + Index + "\" value=\"" + Index +
         "\" tabindex=\"" + TabIndex + "\"" + (I == FItemIndex ? " checked>" : ">");
    AppendTextToHTML(S, FItems[I], true, false);
    S += "</label>";
  }
  Tag->Contents().AddText(S + "</div>");
  return Tag;
}

TKXXMLTag* TKXCustomRadioGroup::RenderAsyncContent(TKXComponent40Context& AContext) {
  TKXXMLTag* Tag = NewAsyncTag("KXRADIOGROUP");
  // The page puts the caption in as markup: encoded once for the page, once for the answer.
  RenderAsyncPropertyAsString("Caption", *Tag, false, TextToHTML(FCaption, true, false));
  RenderAsyncItems(*Tag);
  RenderAsyncCommonProperties(AContext, *Tag, kKXAllAsyncCommonProps);
  return Tag;
}
