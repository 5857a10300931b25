#pragma once
// The check box: a box and its caption. The control's element wraps the box (<name>_CHECKBOX,
// which is posted, "on" or "off") and the caption's label (<name>_CHKBCAPTION).
#include <functional>
#include <string>

#include "controls/KXCustomControl.h"

// A check box's field and caption as a page shows them; a grid's cells use them too. Text
// values are plain text (encoded here).
struct TKXCheckBoxParts {
  std::string Id;                  // the box's id; the caption's label is named after it
  std::string Name;                // the field's name (empty: not posted)
  std::string Caption;             // none: no label, name the box with AccessibleCaption
  std::string AccessibleCaption;
  std::string CaptionId;           // the label's id, when the page updates it
  bool Checked = false, Enabled = true;
  int TabIndex = -1;               // -1: none written
};
// "<input type="checkbox" ...>" followed by "<label for=...>caption</label>" when there is one.
std::string KXCheckBoxMarkup(const TKXCheckBoxParts& AParts);

class TKXCustomCheckBox : public TKXCustomInputControl, public IKXSubmitControl {
public:
  explicit TKXCustomCheckBox(TKXComponent* AOwner);
  KX_DECLARE_CLASS_INFO

  std::string_view TypeClass(const TKXRenderRequest& ARequest) const override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& AValue);
  bool Checked() const { return FChecked; }
  void SetChecked(bool AValue);

  // Ticking the box in the browser submits the page: OnChange (when the post changed Checked),
  // then OnClick. OnAsyncClick and OnAsyncChange both follow the box's change.
  std::function<void(TKXComponent* Sender)> OnChange;

  bool SupportsSubmit() override { return true; }
  void DoSubmit(const std::string& AParam) override;
  std::string GetSubmitParam() const override { return FSubmitParam; }
  // "on" (or "true") checks, anything else clears; of a joined value ("off,on": a plain form's
  // hidden default and its box) the last part counts.
  void RestoreValue(const std::string& AValue) override;
  void ListInputNames(TSkStringList& AList) override;
  bool OwnsInputName(const std::string& AName) override;
  std::string LabelTarget() const override { return HTMLName() + "_CHECKBOX"; }
  bool TabIndexAllowed() const override { return false; }   // the box takes the tab stop
  // The box and its caption side by side, centred in the control's height.
  std::string RenderStyle(TKXComponent40Context* AContext) override;

protected:
  TKXHTMLTag* RenderHTML(TKXComponent40Context& AContext) override;
  void HookControlEvents(TKXComponent40Context& AContext, TKXScriptEvents& AEvents) override;
  TKXXMLTag* RenderAsyncContent(TKXComponent40Context& AContext) override;
  // A click on the caption's label clicks the box too: clicks would arrive twice, changes once.
  std::string_view AsyncBrowserEvent(std::string_view ADefault) const override;

  std::string FCaption;
  bool FChecked = false;
  bool FPostChanged = false;   // the last post changed Checked
};

class TKXCheckBox : public TKXCustomCheckBox {
public:
  explicit TKXCheckBox(TKXComponent* AOwner) : TKXCustomCheckBox(AOwner) {}
  KX_DECLARE_CLASS_INFO
};
