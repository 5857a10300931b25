#pragma once
// The combo box: a drop-down list of items, one of them chosen. While none is chosen it shows an
// empty entry, which the user can also choose back.
#include "controls/KXItemsControl.h"

class TKXCustomComboBox : public TKXCustomItemsControl {
public:
  explicit TKXCustomComboBox(TKXComponent* AOwner);
  KX_DECLARE_CLASS_INFO

  std::string_view TypeClass(const TKXRenderRequest& ARequest) const override;

protected:
  TKXHTMLTag* RenderHTML(TKXComponent40Context& AContext) override;
  TKXXMLTag* RenderAsyncContent(TKXComponent40Context& AContext) override;
};

class TKXComboBox : public TKXCustomComboBox {
public:
  explicit TKXComboBox(TKXComponent* AOwner) : TKXCustomComboBox(AOwner) {}
  KX_DECLARE_CLASS_INFO
};
