/*
 * Builds a full-page overlay, plus an optional centred box with a loading image and text, that
 * scripts show while a request is running and hide once it returns. Render rebuilds the overlay in
 * the owned FRenderTag on every call, unless UserDefined is set, in which case the tag given to
 * SetRenderTag is rendered as it is. After building the markup, FillScripts replaces the pre and
 * post script lists for the selected mode with lines that toggle visibility by element id.
 * ProgressScriptText returns those lists for the page to run. Rendering requires an owner that is
 * an application-type form.
 */
#include "controls/KXProgressIndicator.h"

#include "core/KXException.h"
#include "render/KXRenderContext.h"
#include "SkStrUtils.h"

namespace {

const bool GRegistered = KXRegisterClass<TKXProgressIndicator>();

const char* const kNotImplemented = "not implemented yet";
const char* const kWrongOwner = "Owner of ProgressIndicator must be a TKXForm descendant";
const char* const kLayerId = "ProgressIndicator";
const char* const kBoxId = "ProgressIndicatorBox";

// For example, ShowLine(kBoxId, "hidden") gives
// "document.getElementById('ProgressIndicatorBox').style.visibility='hidden';".
std::string ShowLine(const char* AId, const char* AVisibility) {
  return std::string("document.getElementById('") + AId + "').style.visibility='" + AVisibility + "';";
}

}  // namespace

const TKXEnumInfo& KXProgressIndicatorModeInfo() {
  // Names follow the declaration order of the mode enum.
  static const TKXEnumInfo Info{"TKXProgressIndicatorMode", {"pimAsync", "pimSync", "pimBoth"}};
  return Info;
}

const TKXClassInfo& TKXProgressTextSettings::StaticClassInfo() {
  using T = TKXProgressTextSettings;
  static const TKXClassInfo Info = KXClass<T, TKXPersistent>("TKXProgressTextSettings").Props({
      KXStringProp("Text", &T::Text, &T::SetText),
      KXEnumProp("TextAlignment", &T::TextAlignment, &T::SetTextAlignment, KXAlignmentInfo()),
      KXObjectProp("Font", &T::FFont),
  });
  return Info;
}

TKXProgressTextSettings::TKXProgressTextSettings() {
  FFont.SetSize(12);
  // Defaults used for the box text until stored settings replace them.
  FFont.SetFontFamily("Calibir,Verdana,Times New Roman");
}

const TKXClassInfo& TKXProgressIndicator::StaticClassInfo() {
  using T = TKXProgressIndicator;
  static const TKXClassInfo Info = KXClass<T, TKXComponent>("TKXProgressIndicator").Props({
      KXColorProp("BGColor", &T::BGColor, &T::SetBGColor),
      KXColorProp("BoxColor", &T::BoxColor, &T::SetBoxColor),
      KXColorProp("BoxBorderColor", &T::BoxBorderColor, &T::SetBoxBorderColor),
      KXIntProp("Opacity", &T::Opacity, &T::SetOpacity),
      KXBoolProp("BoxVisible", &T::BoxVisible, &T::SetBoxVisible),
      KXEnumProp("Mode", &T::Mode, &T::SetMode, KXProgressIndicatorModeInfo()),
      KXBoolProp("UserDefined", &T::UserDefined, &T::SetUserDefined),
      KXStringProp("Css", &T::Css, &T::SetCss),
      KXStringsProp("PreScript", &T::FPreScript),
      KXStringsProp("PostScript", &T::FPostScript),
      KXStringsProp("PreAsyncScript", &T::FPreAsyncScript),
      KXStringsProp("PostAsyncScript", &T::FPostAsyncScript),
      KXObjectProp("ProgressTextSettings", &T::FProgressTextSettings),
  });
  return Info;
}

TKXProgressIndicator::TKXProgressIndicator(TKXComponent* AOwner)
    : TKXComponent(AOwner), FRenderTag(std::make_unique<TKXHTMLTag>("DIV")) {
  (void)GRegistered;
}

void TKXProgressIndicator::SetOpacity(int AValue) {
  // A value outside 0 to 100 is ignored, and the previous opacity is kept.
  if (AValue >= 0 && AValue <= 100) FOpacity = AValue;
}

// Copies the given tag into the owned one, so the caller keeps ownership of ATag.
void TKXProgressIndicator::SetRenderTag(const TKXHTMLTag& ATag) { FRenderTag->Assign(&ATag); }

std::string TKXProgressIndicator::Render(TKXBrowser ABrowser) {
  // A user-defined indicator skips all the checks and script filling below, so its script lists
  // keep only what was stored.
  if (FUserDefined) return FRenderTag->Render();
  TKXHTMLTag& Layer = *FRenderTag;
  // Contents and parameters are cleared so repeated renders do not pile up nested boxes or
  // duplicate attributes.
  Layer.Contents().Clear();
  Layer.Params().Clear();
  Layer.AddStringParam("id", kLayerId);
  Layer.AddStringParam("class", kLayerId);
  // The overlay starts hidden, covers the whole page, and is stacked at z-index 50000 so it sits
  // above the page content.
  Layer.AddStringParam("style", "position:absolute;visibility:hidden;left:0px;top:0px;height:100%;width:100%;"
                                "z-index:50000;background-color:" + ColorToHTMLColor(FBGColor) +
                                    ";filter:alpha(opacity=" + std::to_string(FOpacity) + ");opacity:." +
                                    std::to_string(FOpacity / 10) + ";");
  if (!FCss.empty()) throw EKXException(kNotImplemented);
  auto* Form = dynamic_cast<IKXForm*>(Owner());
  // The check comes after the layer's attributes are set, so a throw leaves the tag partly
  // rebuilt, with no box added and the scripts not filled.
  if (!Form || Form->FormType() != ftApp) throw EKXException(kWrongOwner);
  if (FBoxVisible) RenderBox(ABrowser, Layer);
  FillScripts();
  return Layer.Render();
}

void TKXProgressIndicator::RenderBox(TKXBrowser ABrowser, TKXHTMLTag& ALayer) {
  const std::string Font = FProgressTextSettings.Font().FontToStringStyle(ABrowser);
  TKXHTMLTag* Box = ALayer.Contents().AddTag("DIV");
  Box->AddStringParam("id", kBoxId);
  Box->AddStringParam("class", kBoxId);
  // The box is stacked at 50500, above the layer, and starts hidden as well; it is shown only by
  // its own script line.
  Box->AddStringParam("style", KXAlignmentStyle(FProgressTextSettings.TextAlignment()) +
                                   "position:relative; visibility:hidden;margin:auto;top:25%; width:20%;height:14%;"
                                   "z-index:50500;background-color:" + ColorToHTMLColor(FBoxColor) +
                                   ";border: 3px solid " + ColorToHTMLColor(FBoxBorderColor));
  Box->Contents().AddText("&nbsp;<br>");
  TKXHTMLTag* Table = Box->Contents().AddTag("TABLE");
  Table->AddStringParam("id", "ProgressText");
  Table->AddStringParam("class", "ProgressText");
  // A non-empty font style replaces the default width and height on the table instead of being
  // added to them.
  Table->AddStringParam("style", Font.empty() ? std::string("width:100%;height:100%") : Font);
  TKXHTMLTag* Row = Table->Contents().AddTag("TBODY")->Contents().AddTag("TR");
  Row->Contents().AddTag("TD")->Contents().AddText("&nbsp; &nbsp; &nbsp; &nbsp; <img src=\"/gfx/loading.gif\">");
  const std::string& Text = FProgressTextSettings.Text();
  // Without text, the row has only the image cell.
  if (Text.empty()) return;
  TKXHTMLTag* Cell = Row->Contents().AddTag("TD");
  Cell->AddStringParam("valign", "middle");
  Cell->Contents().AddText("&nbsp; " + Text);
}

void TKXProgressIndicator::FillScripts() {
  auto Lines = [this](const char* AVisibility) {
    TSkStringList L;
    L.Add(ShowLine(kLayerId, AVisibility));
    // The box line is added only when the box was rendered, so the script never looks up an
    // element id that does not exist.
    if (FBoxVisible) L.Add(ShowLine(kBoxId, AVisibility));
    return L;
  };
  // pimBoth fills both pairs of lists. The pair for a mode that is not chosen keeps whatever was
  // stored in it.
  if (FMode == pimSync || FMode == pimBoth) {
    FPreScript = Lines("visible");
    FPostScript = Lines("hidden");
  }
  if (FMode == pimAsync || FMode == pimBoth) {
    FPreAsyncScript = Lines("visible");
    FPostAsyncScript = Lines("hidden");
  }
}

std::string TKXProgressIndicator::RenderIndicatorMarkup(TKXPageContext40& APageContext) {
  return Render(APageContext.Browser());
}

std::string TKXProgressIndicator::ProgressScriptText(TKXProgressScript AScript) {
  const TSkStringList* Lists[] = {&FPreScript, &FPostScript, &FPreAsyncScript, &FPostAsyncScript};
  // The script kind indexes the array in the order Pre, Post, PreAsync, PostAsync; an empty list
  // gives an empty string.
  return Lists[AScript]->Count() ? Lists[AScript]->Text() : std::string();
}
