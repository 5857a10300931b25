#pragma once
// The template processor: a layout manager that lays a form or a region out by an HTML file a
// page designer wrote. The file names each control by a tag ({%KXEdit2%}, or <#KXEdit2>); the
// processor copies the file and puts each named control's markup in the place of its tag,
// merging the file's head and body with the page's own head, scripts and submit form.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/KXComponent.h"
#include "render/KXContainerLayout.h"

class TSkStream;
class TKXTemplateText;
struct TKXTemplateOutline;

enum TKXTemplateLayoutHTMLTagType { ttKexalo, ttTovrin };

// Template file names relative to the controller's template folder: one for every browser and
// one per browser family that needs its own.
class TKXTemplateFiles : public TKXPersistent {
public:
  TKXTemplateFiles() = default;
  TKXTemplateFiles(std::string ADefault, std::string AIE, std::string ANetscape6, std::string ANetscape7,
                   std::string AOpera);
  KX_DECLARE_CLASS_INFO

  void Assign(const TKXPersistent& ASource) override;
  const std::string& Default() const { return FDefault; }
  void SetDefault(const std::string& AValue) { FDefault = AValue; }
  const std::string& IE() const { return FIE; }
  void SetIE(const std::string& AValue) { FIE = AValue; }
  const std::string& Netscape6() const { return FNetscape6; }
  void SetNetscape6(const std::string& AValue) { FNetscape6 = AValue; }
  const std::string& Netscape7() const { return FNetscape7; }
  void SetNetscape7(const std::string& AValue) { FNetscape7 = AValue; }
  const std::string& Opera() const { return FOpera; }
  void SetOpera(const std::string& AValue) { FOpera = AValue; }

private:
  std::string FDefault, FIE, FNetscape6, FNetscape7, FOpera;
};

class TKXTemplateProcessorHTML : public TKXContainerLayout {
public:
  // A tag naming no rendered control: VValue (empty at first) replaces it.
  using TKXUnknownTagEvent = std::function<void(const std::string& AName, std::string& VValue)>;
  // VTemplate is a stream the handler may replace; the processor frees whatever stream it holds
  // afterwards (never the page's own output stream).
  using TKXTemplateProcessEvent = std::function<void(TSkStream*& VTemplate)>;

  explicit TKXTemplateProcessorHTML(TKXComponent* AOwner);
  KX_DECLARE_CLASS_INFO

  bool MasterFormTag() const { return FMasterFormTag; }
  void SetMasterFormTag(bool AValue) { FMasterFormTag = AValue; }
  TKXTemplateLayoutHTMLTagType TagType() const { return FTagType; }
  void SetTagType(TKXTemplateLayoutHTMLTagType AValue) { FTagType = AValue; }
  TKXTemplateFiles& Templates() { return FTemplates; }
  void SetTemplates(const TKXTemplateFiles& AValue) { FTemplates.Assign(AValue); }
  bool RenderStyles() const { return FRenderStyles; }
  void SetRenderStyles(bool AValue) { FRenderStyles = AValue; }

  TKXUnknownTagEvent OnUnknownTag;
  TKXTemplateProcessEvent OnBeforeProcess, OnAfterProcess;

  // Enabled, and a template file exists for the browser of the last Initialize, or
  // OnBeforeProcess can supply one.
  bool Able() const override;
  bool IsTemplateProcessor() const override { return true; }
  // The template file for the current browser (the folder alone when no name applies).
  std::string TemplatePathname() const;
  void Process(TKXRenderStream& AStream, TKXContainerContext& AContainerContext, TKXPageContext40& APageContext) override;
  // Copies the template (UTF-8 text) into AStream with the controls in their places.
  void ProcessStream(TKXRenderStream& AStream, std::string_view ATemplate, TKXContainerContext& AContainerContext,
                     TKXPageContext40& APageContext);
  void ProcessControl(TKXContainerContext& AContainerContext, TKXPageContext40& APageContext,
                      TKXComponent40Context& AContext) override;
  std::string RenderStyle(IKXHTML40Control& AControl, TKXBrowser ABrowser) override;

private:
  // The template text for this render (from the file or OnBeforeProcess, merged into the
  // master page); fails when there is none.
  std::shared_ptr<const TKXTemplateText> LoadTemplate(const std::string& APath, TKXPageContext40& APageContext);
  // The two scans, the first one read from AOutline (ATemplate's).
  void ProcessOutlined(TKXRenderStream& AStream, std::string_view ATemplate, const TKXTemplateOutline& AOutline,
                       TKXContainerContext& AContainerContext, TKXPageContext40& APageContext);
  void DoAfterProcess(TKXRenderStream& AStream);

  bool FMasterFormTag = true;
  TKXTemplateLayoutHTMLTagType FTagType = ttKexalo;
  mutable TKXTemplateFiles FTemplates;   // a derived default name is kept once its file is found
  bool FRenderStyles = true;
};

// A template merged into a master page: the template's head content goes into the master's
// head and its body content replaces every "$body" of the master.
std::string KXMergeMasterTemplate(std::string_view ATemplate, std::string_view AMaster);
// The language variant of a template path for an Accept-Language header ("" when there is none
// or it would name a file outside AFolder).
std::string KXTemplateLanguageVariant(const std::string& AFolder, const std::string& APath,
                                      std::string_view AAcceptLanguage);
