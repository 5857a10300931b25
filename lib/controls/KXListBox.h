#pragma once
// The list box: items shown as a list, with one chosen or, with MultiSelect, any number.
#include <vector>

#include "controls/KXItemsControl.h"

class TKXCustomListBox : public TKXCustomItemsControl {
public:
  explicit TKXCustomListBox(TKXComponent* AOwner);
  KX_DECLARE_CLASS_INFO

  std::string_view TypeClass(const TKXRenderRequest& ARequest) const override;

  void Loaded() override;
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool AValue);
  // Whether an item is chosen; with MultiSelect off, choosing one drops the other.
  bool Selected(int AIndex) const { return ItemSelected(AIndex); }
  void SetSelected(int AIndex, bool AValue);
  int SelectedCount() const;
  // Chooses that item alone (none for -1); ItemIndex is the first chosen item.
  void SetItemIndex(int AValue) override;

  // One index, or the chosen indexes: the page posts "<first>,<each>,...," and a plain form
  // the indexes joined by commas; "-1" or nothing usable chooses none.
  void RestoreValue(const std::string& AValue) override;

protected:
  TKXHTMLTag* RenderHTML(TKXComponent40Context& AContext) override;
  TKXXMLTag* RenderAsyncContent(TKXComponent40Context& AContext) override;
  bool ItemSelected(int AIndex) const override;
  void SetSelection(std::vector<bool> AValue);

  bool FMultiSelect = false;
  std::vector<bool> FChosen;   // with MultiSelect: one flag per item (missing ones are false)
};

class TKXListBox : public TKXCustomListBox {
public:
  explicit TKXListBox(TKXComponent* AOwner) : TKXCustomListBox(AOwner) {}
  KX_DECLARE_CLASS_INFO
};
