/*
 * Registers the combo box classes and renders the control as a SELECT: plain markup for plain
 * requests, a full SELECT element for pages, and a KXCOMBOBOX tag for asynchronous answers. Each
 * form treats a negative FItemIndex as "none chosen" and adds the empty entry for it.
 */
#include "controls/KXComboBox.h"

#include "render/KXBaseRenderContext.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderRequest.h"
#include "render/KXXMLTag.h"

namespace {

const bool GRegistered = KXRegisterClass<TKXCustomComboBox>() && KXRegisterClass<TKXComboBox>();

// Put first and marked selected only while FItemIndex is negative; its option value is -1.
const char* const kNoneChosen = "<option value=\"-1\" selected></option>";

}  // namespace

const TKXClassInfo& TKXCustomComboBox::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXCustomComboBox, TKXCustomItemsControl>("TKXCustomComboBox");
  return Info;
}

const TKXClassInfo& TKXComboBox::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXComboBox, TKXCustomComboBox>("TKXComboBox");
  return Info;
}

TKXCustomComboBox::TKXCustomComboBox(TKXComponent* AOwner) : TKXCustomItemsControl(AOwner) {
  (void)GRegistered;
  FWidth = 145;
  FHeight = 21;
}

std::string_view TKXCustomComboBox::TypeClass(const TKXRenderRequest& ARequest) const {
  (void)ARequest;
  return "kx-combobox";
}

TKXHTMLTag* TKXCustomComboBox::RenderHTML(TKXComponent40Context& AContext) {
  if (AContext.Request().Plain()) return NewPlainTag(PlainSelect("", FItemIndex < 0));
  auto* Tag = new TKXHTMLTag("SELECT");
  Tag->AddStringParam("NAME", HTMLName());
  // The element is disabled when the control is either not enabled or not editable.
  if (!FEnabled || !FEditable) Tag->Add("DISABLED");
  AddAccessibleCaption(*Tag);
  std::string Options = FItemIndex < 0 ? kNoneChosen : "";
  // Marks the item whose index equals FItemIndex as selected. With FItemIndex at -1 no item
  // matches, so only the empty entry is selected.
  KXAppendOptions(Options, FItems, [this](int I) { return I == FItemIndex; });
  Tag->Contents().AddText(Options);
  return Tag;
}

TKXXMLTag* TKXCustomComboBox::RenderAsyncContent(TKXComponent40Context& AContext) {
  TKXXMLTag* Tag = NewAsyncTag("KXCOMBOBOX");
  RenderAsyncItems(*Tag, FItemIndex < 0);
  RenderAsyncCommonProperties(AContext, *Tag, kKXAllAsyncCommonProps);
  return Tag;
}
