#pragma once
// The radio group: a captioned group of radio buttons, one per item, in one or more columns. The
// buttons share one name (<name>_INPUT) and are posted as the chosen item's index.
#include "controls/KXItemsControl.h"

class TKXCustomRadioGroup : public TKXCustomItemsControl {
public:
  explicit TKXCustomRadioGroup(TKXComponent* AOwner);
  KX_DECLARE_CLASS_INFO

  std::string_view TypeClass(const TKXRenderRequest& ARequest) const override;

  // The group's title, drawn in its frame; it names the group for assistive technology too.
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& AValue);
  // The buttons fill the columns row by row; values below 1 count as 1.
  int Columns() const { return FColumns; }
  void SetColumns(int AValue);

  void ListInputNames(TSkStringList& AList) override;
  bool OwnsInputName(const std::string& AName) override;
  bool TabIndexAllowed() const override { return false; }   // the buttons take the tab stop
  std::string RenderStyle(TKXComponent40Context* AContext) override;

protected:
  TKXHTMLTag* RenderHTML(TKXComponent40Context& AContext) override;
  TKXXMLTag* RenderAsyncContent(TKXComponent40Context& AContext) override;
  // A click on a button's caption clicks the button too: clicks would arrive twice, changes once.
  std::string_view AsyncBrowserEvent(std::string_view ADefault) const override;
  std::string PlainMarkup();

  std::string FCaption;
  int FColumns = 1;
};

class TKXRadioGroup : public TKXCustomRadioGroup {
public:
  explicit TKXRadioGroup(TKXComponent* AOwner) : TKXCustomRadioGroup(AOwner) {}
  KX_DECLARE_CLASS_INFO
};
