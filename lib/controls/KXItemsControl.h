#pragma once
// The base of the controls that offer a list of items to choose from (combo box, list box, radio
// group): the items with their optional values, the chosen one, and the change event. Items are
// posted by their index, so equal captions or values never mix up.
#include <functional>
#include <string>

#include "controls/KXCustomControl.h"
#include "SkStringList.h"

class TKXCustomItemsControl : public TKXCustomInputControl, public IKXSubmitControl {
public:
  explicit TKXCustomItemsControl(TKXComponent* AOwner);
  KX_DECLARE_CLASS_INFO

  void Loaded() override;

  // The captions shown. Values gives an item the value the application reads back (its caption
  // when the value is missing or empty); a change of either is sent to the page.
  const TSkStringList& Items() const { return FItems; }
  void SetItems(const TSkStringList& AValue);
  const TSkStringList& Values() const { return FValues; }
  void SetValues(const TSkStringList& AValue);
  void AddItem(const std::string& ACaption, const std::string& AValue = std::string());
  void ClearItems();
  int ItemCount() const { return FItems.Count(); }
  std::string ItemValue(int AIndex) const;

  // The chosen item, -1 for none; an index out of range chooses none.
  int ItemIndex() const { return FItemIndex; }
  virtual void SetItemIndex(int AValue);
  // The chosen item's caption and value (empty for none); setting either chooses the first item
  // that has it, or none.
  std::string Text() const;
  void SetText(const std::string& AValue);
  std::string Value() const;
  void SetValue(const std::string& AValue);

  // A change in the browser submits the page and raises it (the chosen item is already set).
  std::function<void(TKXComponent* Sender)> OnChange;

  bool SupportsSubmit() override { return true; }
  void DoSubmit(const std::string& AParam) override;
  std::string GetSubmitParam() const override { return FSubmitParam; }
  // The posted index: anything that is not one of the items' chooses none.
  void RestoreValue(const std::string& AValue) override;

protected:
  void HookControlEvents(TKXComponent40Context& AContext, TKXScriptEvents& AEvents) override;
  // The items of an asynchronous update: item elements with their index as value and whether
  // they are chosen.
  // AEmptyFirst adds the empty entry of a drop-down while none is chosen.
  void RenderAsyncItems(TKXXMLTag& ATag, bool AEmptyFirst = false);
  virtual bool ItemSelected(int AIndex) const { return AIndex == FItemIndex; }
  // A plain form's list: a SELECT of the items and, when a change raises OnChange, the button
  // that applies it.
  std::string PlainSelect(const std::string& AExtra, bool AEmptyFirst);
  // A posted index, -1 when it is none of the items'.
  int PostedIndex(const std::string& AText) const;

  TSkStringList FItems, FValues;
  int FItemIndex = -1;
};

// Appends "<option value=i[ selected]>caption</option>" for every item to AMarkup (with APlain,
// selected="selected", as XHTML has it).
void KXAppendOptions(std::string& AMarkup, const TSkStringList& AItems, const std::function<bool(int)>& ASelected,
                     bool APlain = false);
