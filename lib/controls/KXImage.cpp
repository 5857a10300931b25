/*
 * Registers the image classes and renders an image as an IMG tag, as plain markup, or as
 * asynchronous XML. All three get their address from Source. Source prefers application bytes,
 * which it writes once into the session's cache folder and remembers in FDataURL; after that comes
 * Picture's address, and then Picture's file in the files folder. SetImageData accepts only the
 * listed picture extensions, and it and ClearImageData empty FDataURL, so the next render writes a
 * new file.
 */
#include "controls/KXImage.h"

#include <algorithm>

#include "core/KXEnvironment.h"
#include "core/KXException.h"
#include "core/KXTextEncoding.h"
#include "render/KXBaseRenderContext.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderRequest.h"
#include "render/KXXMLTag.h"
#include "session/KXApplication.h"

namespace {

const bool GRegistered = KXRegisterClass<TKXCustomImage>() && KXRegisterClass<TKXImage>();

// The cache folder is served with the content type of the file's extension: only picture types
// that carry no script, so bytes that came from a user can never run as the application's page.
const char* const kPictureExtensions[] = {"png", "jpg", "jpeg", "gif", "webp", "bmp", "ico"};
const char* const kNotAPicture = "\"%s\" is not a picture type: use png, jpg, jpeg, gif, webp, bmp or ico.";

}  // namespace

const TKXClassInfo& TKXCustomImage::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXCustomImage, TKXCustomControl>("TKXCustomImage");
  return Info;
}

const TKXClassInfo& TKXImage::StaticClassInfo() {
  using T = TKXImage;
  static const TKXClassInfo Info = KXClass<T, TKXCustomImage>("TKXImage").Props({
      KXObjectProp("Picture", &T::FPicture),
      KXStringProp("AltText", &T::AltText, &T::SetAltText),
      KXBoolProp("Proportional", &T::Proportional, &T::SetProportional),
  });
  return Info;
}

TKXCustomImage::TKXCustomImage(TKXComponent* AOwner) : TKXCustomControl(AOwner) {
  (void)GRegistered;
  FWidth = 105;
  FHeight = 105;
  SetRenderSize(true);
  // Any change to the picture reference redraws the control.
  FPicture.OnChange = [this](TKXFileReference*) { Invalidate(); };
}

std::string_view TKXCustomImage::TypeClass(const TKXRenderRequest& ARequest) const {
  (void)ARequest;
  return "kx-image";
}

void TKXCustomImage::SetAltText(const std::string& AValue) {
  if (AValue == FAltText) return;
  FAltText = AValue;
  Invalidate();
}

void TKXCustomImage::SetProportional(bool AValue) {
  if (AValue == FProportional) return;
  FProportional = AValue;
  Invalidate();
}

void TKXCustomImage::SetImageData(std::string ABytes, const std::string& AExtension) {
  const std::string Extension = LowerCase(AExtension);
  // The extension is compared in lower case: "PNG" is accepted as "png", while "svg" is refused,
  // and the message shows the extension as it was given.
  if (std::none_of(std::begin(kPictureExtensions), std::end(kPictureExtensions),
                   [&](const char* E) { return Extension == E; }))
    throw EKXException(ReplaceAll(kNotAPicture, "%s", AExtension));
  // The bytes are replaced only after the check, so a refused call keeps the previous picture.
  FData = std::move(ABytes);
  FDataExtension = Extension;
  // Emptying the URL makes the next Source write the new bytes to a fresh cache file.
  FDataURL.clear();
  Invalidate();
}

void TKXCustomImage::ClearImageData() {
  // Nothing changes when there are no bytes, so no redraw happens.
  if (FData.empty()) return;
  FData.clear();
  FDataURL.clear();
  Invalidate();
}

std::string TKXCustomImage::Source(TKXComponent40Context& AContext) {
  TKXApplication* S = AContext.WebApplication();
  // Without a web application the bytes cannot be written, so the picture reference is used
  // instead.
  if (!FData.empty() && S) {
    // A new file for new bytes: the browser never shows a cached copy of the old picture.
    if (FDataURL.empty()) {
      const std::string Path = S->NewCacheFile("IMG", FData, FDataExtension);
      // The address is the cache URL plus the part after the last '/'. If Path has no '/', npos
      // plus one is zero, and the whole path is appended.
      FDataURL = S->UserCacheURL() + Path.substr(Path.find_last_of('/') + 1);
    }
    return FDataURL;
  }
  // An address in Picture wins over its file name. Without a session, the address is returned even
  // when empty.
  if (!FPicture.URL().empty() || !S) return FPicture.URL();
  return FPicture.Location(S->FilesURL(), S->Environment().Folders().Files);
}

std::string TKXCustomImage::RenderStyle(TKXComponent40Context* AContext) {
  return TKXCustomControl::RenderStyle(AContext) + (FProportional ? "object-fit:contain;" : "");
}

TKXHTMLTag* TKXCustomImage::RenderHTML(TKXComponent40Context& AContext) {
  // Plain pages get a self-closing img with alt, width and height written directly.
  if (AContext.Request().Plain())
    return NewPlainTag("<img src=\"" + TextToHTML(Source(AContext), false, false) + "\" alt=\"" +
                       TextToHTML(FAltText, false, false) + "\" width=\"" + std::to_string(FWidth) + "\" height=\"" +
                       std::to_string(FHeight) + "\" />");
  auto* Tag = new TKXHTMLTag("IMG");
  Tag->AddStringParam("SRC", TextToHTML(Source(AContext), false, false));
  // Always there: an image without it is read out by its address.
  Tag->Add("alt=" + TextToHTML(FAltText, false, false));
  return Tag;
}

TKXXMLTag* TKXCustomImage::RenderAsyncContent(TKXComponent40Context& AContext) {
  TKXXMLTag* Tag = NewAsyncTag("KXIMAGE");
  RenderAsyncPropertyAsString("Src", *Tag, false, Source(AContext));
  RenderAsyncPropertyAsString("Alt", *Tag, false, FAltText);
  RenderAsyncCommonProperties(AContext, *Tag, kKXAllAsyncCommonProps);
  return Tag;
}
