#pragma once
// The image: a picture from the files folder or an address, or bytes the application makes (kept
// in the session's cache folder while they last), with the text that stands for it.
#include <string>

#include "controls/KXCustomControl.h"
#include "core/KXFileReference.h"

class TKXCustomImage : public TKXCustomControl {
public:
  explicit TKXCustomImage(TKXComponent* AOwner);
  KX_DECLARE_CLASS_INFO

  std::string_view TypeClass(const TKXRenderRequest& ARequest) const override;

  // A file of the files folder (Filename) or an address (URL); bytes given since take precedence.
  TKXFileReference& Picture() { return FPicture; }
  // What the picture shows, for those who cannot see it; empty marks it as decoration.
  const std::string& AltText() const { return FAltText; }
  void SetAltText(const std::string& AValue);
  // The picture keeps its proportions inside the control instead of filling it.
  bool Proportional() const { return FProportional; }
  void SetProportional(bool AValue);
  // A picture made by the application, of the type AExtension names ("png", "jpg", "gif"...);
  // another type raises EKXException.
  void SetImageData(std::string ABytes, const std::string& AExtension);
  void ClearImageData();
  bool HasImageData() const { return !FData.empty(); }

  bool HasTabOrder() const override { return false; }
  std::string RenderStyle(TKXComponent40Context* AContext) override;

protected:
  TKXHTMLTag* RenderHTML(TKXComponent40Context& AContext) override;
  TKXXMLTag* RenderAsyncContent(TKXComponent40Context& AContext) override;
  // The picture's address; application bytes are written to the cache folder on first use.
  std::string Source(TKXComponent40Context& AContext);

  TKXFileReference FPicture;
  std::string FAltText;
  bool FProportional = false;
  std::string FData, FDataExtension;
  std::string FDataURL;   // where the current bytes were written, once they were
};

class TKXImage : public TKXCustomImage {
public:
  explicit TKXImage(TKXComponent* AOwner) : TKXCustomImage(AOwner) {}
  KX_DECLARE_CLASS_INFO
};
