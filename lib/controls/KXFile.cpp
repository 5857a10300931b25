/*
 * Registers the upload control's two classes and renders the control as an IFRAME whose document,
 * written into the session's cache folder, holds a separate multipart form that posts the chosen
 * file to the application's upload address. When that post arrives, RestoreValue keeps the file's
 * base name in FFileName and AssignUploadedFile keeps the control's own copy of the record in
 * FFile. TakeUpload, ClearUpload, SaveToFile and SaveToStream then read or drop these two fields
 * together. RenderHTML calls FrameDocument, which adds the session and track fields that the
 * request's tracking mode needs.
 */
#include "controls/KXFile.h"

#include "core/KXCast.h"
#include "render/KXBaseRenderContext.h"
#include "render/KXColor.h"
#include "core/KXException.h"
#include "render/KXHTMLTag.h"
#include "render/KXRenderRequest.h"
#include "core/KXTextEncoding.h"
#include "content/KXFileSaver.h"
#include "content/KXHTTPFile.h"
#include "session/KXApplication.h"
#include "controls/KXRegion.h"
#include "render/KXRenderContext.h"
#include "SkStrUtils.h"

namespace {

// Evaluated when this file's statics are initialized; the constructor names it so that the
// variable counts as used.
const bool GRegistered = KXRegisterClass<TKXCustomFile>() && KXRegisterClass<TKXFile>();

const char* const kNoPartial = "Can't use TKXFile when using umPartial.";
const char* const kNoPageMode = "Can't use TKXFile in Page-Mode.";
const char* const kNoUsableName = "The uploaded file's name \"%s\" leaves no name to save it under.";
const char* const kNoSession = "WebApplication is requiered in order to use this function.";
const char* const kCannotWriteFrame =
    "An error occurred while writing to the Cache Directory, please make sure the permissions are set correctly.";

// The part after the last separator of either kind: browsers send Windows and POSIX paths.
std::string AfterLastSeparator(const std::string& AName) {
  // Either separator counts: "C:\\Docs\\a.png" and "docs/a.png" both give "a.png". A name with no
  // separator comes back whole, and a name that ends in a separator gives an empty string.
  const size_t At = AName.find_last_of("/\\");
  return At == std::string::npos ? AName : AName.substr(At + 1);
}

// Each field is appended after the form's current contents, so fields appear in the order of the
// calls; the tag is returned for any further parameters.
TKXHTMLTag* AddHidden(TKXHTMLTag& AForm, const std::string& AName, const std::string& AValue) {
  TKXHTMLTag* Input = AForm.Contents().AddTag("INPUT");
  Input->AddStringParam("TYPE", "HIDDEN");
  Input->AddStringParam("NAME", AName);
  Input->AddStringParam("VALUE", AValue);
  return Input;
}

}  // namespace

const TKXClassInfo& TKXCustomFile::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TKXCustomFile, TKXCustomInputControl>("TKXCustomFile");
  return Info;
}

const TKXClassInfo& TKXFile::StaticClassInfo() {
  using T = TKXFile;
  // Each property maps a stored name to its getter and setter, so descriptions of the control load
  // and save through them.
  static const TKXClassInfo Info = KXClass<T, TKXCustomFile>("TKXFile").Props({
      KXColorProp("BGColor", &T::BGColor, &T::SetBGColor),
      KXColorProp("FrameBGColor", &T::FrameBGColor, &T::SetFrameBGColor),
      KXIntProp("ButtonHeight", &T::ButtonHeight, &T::SetButtonHeight),
      KXIntProp("StatusUpdateInterval", &T::StatusUpdateInterval, &T::SetStatusUpdateInterval),
      KXEventProp("OnStatus", &T::OnStatus),
  });
  return Info;
}

TKXCustomFile::TKXCustomFile(TKXComponent* AOwner) : TKXCustomInputControl(AOwner) {
  (void)GRegistered;
  // The default size is 260 by 80. The control's input is posted as multipart form data, the
  // encoding a file part needs.
  FWidth = 260;
  FHeight = 80;
  SetRenderSize(true);
  FControlEncode = ceMPFormData;
}

std::string_view TKXCustomFile::TypeClass(const TKXRenderRequest& ARequest) const {
  // The CSS class is only given when the request asks for type classes; otherwise the result is
  // empty.
  return ARequest.TypeClasses ? "kx-file" : "";
}

// The copy's holder goes with the control; the temporary file goes with its last holder.
TKXCustomFile::~TKXCustomFile() = default;

void TKXCustomFile::SetBGColor(TKXColor AValue) {
  // Redraws only on a real change, but the value is stored either way.
  if (AValue != FBGColor) Invalidate();
  FBGColor = AValue;
}

void TKXCustomFile::SetFrameBGColor(TKXColor AValue) {
  if (AValue != FFrameBGColor) Invalidate();
  FFrameBGColor = AValue;
}

void TKXCustomFile::SetButtonHeight(int AValue) {
  if (AValue != FButtonHeight) Invalidate();
  FButtonHeight = AValue;
}

// Empty when there is no upload, including after TakeUpload or ClearUpload.
std::string TKXCustomFile::ContentType() const { return FFile ? FFile->ContentType() : std::string(); }

// Only the base name is kept, so FileName never holds a directory part from the browser.
void TKXCustomFile::RestoreValue(const std::string& AValue) { FFileName = AfterLastSeparator(AValue); }

// The copy is made first: if AFile is the record FFile already owns, moving into FFile before
// copying would free it. A null AFile leaves the control with no upload.
void TKXCustomFile::AssignUploadedFile(THTTPFile* AFile) {
  // Copied before the old copy goes: AFile may be that copy.
  std::unique_ptr<THTTPFile> Copy = AFile ? std::make_unique<THTTPFile>(*AFile) : nullptr;
  FFile = std::move(Copy);
}

std::unique_ptr<THTTPFile> TKXCustomFile::TakeUpload() {
  // The name is cleared along with the record; after the move FFile is empty, so HasUpload is
  // false until the next upload.
  FFileName.clear();
  return std::move(FFile);
}

void TKXCustomFile::ClearUpload() {
  FFileName.clear();
  FFile.reset();
}

std::string TKXCustomFile::SafeBaseName(const std::string& AFileName) { return TKXFileSaver::SafeName(AFileName); }

void TKXCustomFile::SaveToFile(const std::string& AFileName) {
  // Without an upload this returns without writing and without raising.
  if (!FFile) return;
  std::string Target = AFileName;
  // The browser chose this name: it may climb out of the folder or name a device.
  if (Target.empty() || Target == FFileName) {
    Target = SafeBaseName(FFileName);
    // The message names the browser's name in place of %s.
    if (Target.empty()) throw EKXException(ReplaceAll(kNoUsableName, "%s", FFileName));
  }
  // The rules (protected application folder, quota) are those of the server the session is in.
  TKXApplication* Session = CurrentSession();
  // This is checked before anything is written, so without a session no file is created.
  if (!Session) throw EKXException(kNoSession);
  FFile->SaveToFile(Target, Session->Environment());
}

void TKXCustomFile::SaveToStream(TSkStream& AStream) {
  if (FFile) FFile->SaveToStream(AStream);
}

std::string TKXCustomFile::AsyncStatusScript() {
  // With an interval of 1000 and an HTML name of File1, this gives KXTimer(true,1000,
  // "File1.DoOnStatus"). That callback name is the one HookAsyncEvents registers.
  if (!OnStatus) return {};
  return "KXTimer(true," + std::to_string(FStatusUpdateInterval) + ", \"" + HTMLName() + ".DoOnStatus\")";
}

void TKXCustomFile::HookAsyncEvents(TKXComponent40Context& AContext, TKXScriptEvents&) {
  // Nothing is registered without OnStatus or a web application, matching the empty script
  // AsyncStatusScript returns. The callback reads OnStatus when it runs, so it follows later
  // assignments and skips the call once OnStatus is cleared.
  if (!OnStatus || !AContext.WebApplication()) return;
  AContext.WebApplication()->RegisterCallBack(HTMLName() + ".DoOnStatus", [this](TSkStringList& AParams) {
    if (const TKXAsyncEvent Handler = OnStatus) Handler(this, AParams);
  }, this);
}

std::string TKXCustomFile::RenderStyle(TKXComponent40Context* AContext) {
  // The frame has no border and hides overflow; a background is only added when BGColor is set.
  std::string S = TKXCustomControl::RenderStyle(AContext) + "border-width:0;border-style:none;overflow:hidden;";
  if (FBGColor != clNone) S += "background-color: " + ColorToHTMLColor(FBGColor) + ";";
  return S;
}

TKXHTMLTag* TKXCustomFile::RenderHTML(TKXComponent40Context& AContext) {
  // An application form in partial update mode and any page-mode form are refused before anything
  // is written.
  if (IKXForm* Form = OwnerForm()) {
    auto* Page = KXCast<IKXHTML40Form>(Form);
    if (Form->FormType() == ftApp && Page && Page->UpdateMode() == umPartial) throw EKXException(kNoPartial);
    if (Form->FormType() == ftPage) throw EKXException(kNoPageMode);
  }
  TKXPageContext40* Page = AContext.PageContext();
  // The frame document is written to a cache file, which needs a page context and a web
  // application; without them this raises the cache-write error.
  if (!Page || !Page->WebApplication()) throw EKXException(kCannotWriteFrame);
  // Each render writes a new cache file. Its base name is registered with the application as one
  // of its own documents.
  const std::string Path = Page->NewUserCacheFile("html", FrameDocument(AContext));
  Page->WebApplication()->AddOwnDocument(AfterLastSeparator(Path));
  auto* Tag = new TKXHTMLTag("IFRAME");
  // The same session folder NewCacheFile wrote into.
  Tag->AddStringParam("SRC", Page->UserCacheURL() + AfterLastSeparator(Path));
  Tag->AddStringParam("frameborder", "0");
  Tag->AddStringParam("scrolling", "no");
  // Only the width is given to the frame, and only when the size is rendered.
  if (FStyleRenderOptions.RenderSize) Tag->AddIntegerParam("width", FWidth);
  Tag->AddStringParam("title", TextToHTML(FAccessibleCaption, false, false));
  return Tag;
}

std::string TKXCustomFile::FrameDocument(TKXComponent40Context& AContext) {
  const TKXRenderRequest& R = AContext.Request();
  const std::string N = HTMLName();
  TKXHTMLTag Body("BODY");
  Body.AddStringParam("TOPMARGIN", "0");
  Body.AddStringParam("LEFTMARGIN", "0");
  TKXColor Background = FFrameBGColor;
  // With no frame color set, only Internet Explorer takes the parent form's or region's color.
  // Other browsers get clNone passed to AddColor.
  if (Background == clNone && AContext.Browser() == brIE)
  {
    if (auto* Form = KXCast<IKXForm>(Parent()))
      Background = Form->FormBGColor();
    else if (auto* Region = KXCast<TKXCustomRegion>(Parent()))
      Background = Region->Color();
  }
  Body.AddColor("BGCOLOR", Background);

  TKXHTMLTag* Form = Body.Contents().AddTag("FORM");
  Form->AddStringParam("method", "POST");
  Form->AddStringParam("enctype", "multipart/form-data");
  Form->AddStringParam("name", "HiddenSubmitForm");
  // Submitting the upload marks the top window as submitting and shows its busy state; this is
  // skipped while designing.
  if (!Designing()) Form->AddStringParam("onsubmit", "KXTop().GSubmitting = true; KXTop().ShowBusy(true);");
  const std::string Track = std::to_string(R.TrackID);
  // With URL tracking, the track id and session id go into the action path, so the frame must be
  // refreshed each page. Other modes post to the plain upload path and carry the ids in hidden
  // fields below.
  if (R.Tracking == tmURL) {
    Form->AddStringParam("action", R.AppURLBase + "/upload/" + Track + "/" + R.SessionID);
    FDoRefreshControl = true;   // the address carries the track id: a new one each page
  } else {
    Form->AddStringParam("action", R.AppURLBase + "/upload");
  }

  TKXHTMLTag* Input = Form->Contents().AddTag("INPUT");
  Input->AddStringParam("TYPE", "file");
  Input->AddStringParam("NAME", N);
  if (!FEnabled) Input->AddBoolParam("DISABLED", true);
  if (Designing() || !FEnabled) Input->Add("DISABLED");
  if (!FCss.empty()) {
    Input->AddStringParam("CLASS", FCss);
  } else {
    std::string Style;
    if (FStyleRenderOptions.RenderFont) Style += FFont->FontToStringStyle(AContext.Browser());
    if (FStyleRenderOptions.RenderSize)
      Style += "height:" + std::to_string(FButtonHeight) + "; width:" + std::to_string(FWidth) + ";";
    if (FBGColor != clNone) Style += "background-color:" + ColorToHTMLColor(FBGColor);
    Input->AddStringParam("STYLE", Style);
  }
  AddAccessibleCaption(*Input);
  // KX_ActionParam names this control. The main page's submit control and its parameter go out
  // empty.
  AddHidden(*Form, "KX_ActionParam", N);
  AddHidden(*Form, "KX_MainPageSubmitControl", "");
  AddHidden(*Form, "KX_MainPageSubmitControlParam", "");
  AddHidden(*Form, "KX_FileSize", "getFileLength('" + N + "')");
  // The session id travels as a hidden field only in hidden-field tracking. The track id does so
  // in every mode except URL tracking, where the path already carries it.
  if (R.Tracking == tmHidden) {
    AddHidden(*Form, "KX_SessionID_", R.SessionID);
    FDoRefreshControl = true;
  }
  if (R.Tracking != tmURL) AddHidden(*Form, "KX_TrackID_", Track);
  return "<HTML><HEAD></HEAD>" + Body.Render() + "</HTML>";
}
