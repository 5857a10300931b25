#pragma once
// The memo: a multi-line edit whose lines come back with every post.
#include <string>

#include "controls/KXCustomControl.h"
#include "SkStringList.h"

class TKXCustomMemo : public TKXCustomInputControl {
public:
  explicit TKXCustomMemo(TKXComponent* AOwner);
  KX_DECLARE_CLASS_INFO

  std::string_view TypeClass(const TKXRenderRequest& ARequest) const override;

  // Text and Lines are one value: Text is the lines joined with CR LF.
  const TSkStringList& Lines() const { return FLines; }
  void SetLines(const TSkStringList& AValue);
  std::string Text() const { return FLines.Join("\r\n"); }
  void SetText(const std::string& AValue);
  void Clear() { SetLines(TSkStringList()); }
  int MaxLength() const { return FMaxLength; }   // characters; 0: no limit
  void SetMaxLength(int AValue);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue);
  // Off: each line stays on one line, and the memo scrolls sideways.
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool AValue);

  // The browser's text, its line ends of either kind.
  void RestoreValue(const std::string& AValue) override;
  std::string RenderStyle(TKXComponent40Context* AContext) override;

protected:
  TKXHTMLTag* RenderHTML(TKXComponent40Context& AContext) override;
  TKXXMLTag* RenderAsyncContent(TKXComponent40Context& AContext) override;

  TSkStringList FLines;
  int FMaxLength = 0;
  bool FReadOnly = false, FWordWrap = true;
};

class TKXMemo : public TKXCustomMemo {
public:
  explicit TKXMemo(TKXComponent* AOwner) : TKXCustomMemo(AOwner) {}
  KX_DECLARE_CLASS_INFO
};
