#pragma once
// The link: text that leads to an address, or that raises OnClick (submitting the page) or
// OnAsyncClick when it has none.
#include <string>

#include "controls/KXCustomControl.h"

class TKXCustomLink : public TKXCustomControl, public IKXSubmitControl {
public:
  explicit TKXCustomLink(TKXComponent* AOwner);
  KX_DECLARE_CLASS_INFO

  std::string_view TypeClass(const TKXRenderRequest& ARequest) const override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& AValue);
  // Where the link leads; empty: it raises its events instead.
  const std::string& URL() const { return FURL; }
  void SetURL(const std::string& AValue);
  // The window the address opens in ("_blank" for a new one); empty: this one.
  const std::string& Target() const { return FTarget; }
  void SetTarget(const std::string& AValue);

  bool SupportsSubmit() override { return true; }
  void DoSubmit(const std::string& AParam) override;
  std::string GetSubmitParam() const override { return FSubmitParam; }

protected:
  TKXHTMLTag* RenderHTML(TKXComponent40Context& AContext) override;
  void HookControlEvents(TKXComponent40Context& AContext, TKXScriptEvents& AEvents) override;
  TKXXMLTag* RenderAsyncContent(TKXComponent40Context& AContext) override;
  bool RaisesEvents() const { return FURL.empty() && (OnClick || OnAsyncClick); }

  std::string FCaption, FURL, FTarget;
};

class TKXLink : public TKXCustomLink {
public:
  explicit TKXLink(TKXComponent* AOwner) : TKXCustomLink(AOwner) {}
  KX_DECLARE_CLASS_INFO
};
