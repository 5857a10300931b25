// libFuzzer target for page templates: the scanner and both scans over a form with an edit and a
// button, then the master-template merge. The first byte picks the tag syntax and whether the
// input is a master page for a fixed template. Malformed templates must fail with the parser's
// or the merge's own message, never otherwise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "KXStandInControl.h"
#include "core/KXException.h"
#include "core/KXStreams.h"
#include "forms/KXForm.h"
#include "render/KXBaseRenderContext.h"
#include "render/KXCopyParser.h"
#include "render/KXRenderContext.h"
#include "render/KXTemplateProcessorHTML.h"

namespace {

struct TFixture {
  TKXForm Form{nullptr};
  TKXTemplateProcessorHTML Layout{nullptr};
  TFixture() {
    for (const char* Name : {"KXEdit1", "KXEdit2"}) {
      auto* Edit = new TKXStandInEdit(&Form);
      Edit->SetName(Name);
      Edit->SetParent(&Form);
    }
    auto* Button = new TKXStandInButton(&Form);
    Button->SetName("KXButton1");
    Button->SetParent(&Form);
    Layout.SetContainer(&Form);
    Layout.OnUnknownTag = [](const std::string& AName, std::string& VValue) { VValue = AName; };
  }
};

void Scan(TFixture& AFixture, std::string_view ATemplate) {
  TKXPageContext40 Page(nullptr);
  std::unique_ptr<TKXContainerContext> Context(new TKXContainerContext(nullptr));
  AFixture.Form.RenderChildren(*Context, Page);
  AFixture.Layout.ProcessControls(*Context, Page);
  TKXRenderStream Out(rnInMemory);
  try {
    AFixture.Layout.ProcessStream(Out, ATemplate, *Context, Page);
  } catch (const EParserError& E) {
    if (std::string_view(E.what()).find(" on line ") == std::string_view::npos) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  static TFixture* Fixture = new TFixture();   // one form for the whole run
  if (ASize == 0) return 0;
  const std::string_view Input(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
  Fixture->Layout.SetTagType(AData[0] & 1 ? ttTovrin : ttKexalo);
  Fixture->Layout.SetMasterFormTag(AData[0] & 2);
  if (AData[0] & 4) {
    try {
      Scan(*Fixture, KXMergeMasterTemplate("<html><head><title>t</title></head><body>{%KXEdit1%}</body></html>", Input));
    } catch (const EParserError&) {
    }
    try {
      KXMergeMasterTemplate(Input, "<html><head></head><body>$body</body></html>");
    } catch (const EKXException& E) {
      if (std::string_view(E.what()).find("tag in the template") == std::string_view::npos) std::abort();
    }
    return 0;
  }
  Scan(*Fixture, Input);
  return 0;
}
