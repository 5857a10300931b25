/*
 * Collects everything one page render produces: script sections, script and style-sheet file
 * lists, the page's style tag, the submit form's hidden inputs and client-side validations.
 * Controls feed it through the AddTo methods, or in bulk through AppendContext, and the page
 * writer reads the joined results (InitProcCode, UpdateInitProc, the Render file methods).
 * FinalizeContext must run after the last AddValidation, since it turns the pairs into the
 * Validate script. NothingAdded tells whether a render put anything in, and Clear resets the
 * context for the next render.
 */
#include "render/KXRenderContext.h"

// ---------------------------------------------------------------------------------------------
// TKXPageContext40

#include <algorithm>

#include "core/KXCast.h"
#include "session/KXApplication.h"
#include "render/KXBaseRenderContext.h"
#include "core/KXException.h"
#include "core/KXGlobal.h"
#include "render/KXHTMLTag.h"
#include "render/KXInterfaces.h"
#include "core/KXTextEncoding.h"
#include "SkStrUtils.h"

namespace {

void AppendLine(std::string& ASection, const std::string& ACode, const std::string& AEOL) {
  // Empty code adds nothing, not even a line end, so sections carry no blank lines.
  if (ACode.empty()) return;
  ASection += ACode;
  ASection += AEOL;
}

void AddOnce(TSkStringList& AList, const std::string& AFile) {
  // A file listed again keeps its first place, so each file is written once in first-request
  // order.
  if (AList.IndexOf(AFile) < 0) AList.Add(AFile);
}

}  // namespace

TKXPageContext40::TKXPageContext40(TKXApplication* AWebApplication, TKXRenderRequest ARequest)
    : FWebApplication(AWebApplication),
      FFormTag(std::make_unique<TKXHTMLTag>("FORM")),
      FBodyTag(std::make_unique<TKXHTMLTag>("BODY")),
      FRequest(std::move(ARequest)) {
  // Runs in the body, after FRequest is set, because the style tag's first text is the request's
  // line end.
  ResetStyleTag();
}

std::string TKXPageContext40::NewUserCacheFile(const std::string& APrefix, std::string_view AContent) const {
  if (!FWebApplication) throw EKXException("WebApplication is requiered in order to use this function.");
  return FWebApplication->NewCacheFile(APrefix, AContent);
}

std::string TKXPageContext40::UserCacheURL() const {
  return FWebApplication ? FWebApplication->UserCacheURL() : std::string();
}

TKXPageContext40::~TKXPageContext40() = default;

void TKXPageContext40::ResetStyleTag() {
  FStyleTag = std::make_unique<TKXHTMLTag>("style");
  FStyleTag->AddStringParam("type", "text/css");
  // The kept text node is the one AddStyle appends further rules to.
  FStyleText = FStyleTag->Contents().AddText(FRequest.LineEnd);
}

void TKXPageContext40::AddToInitProc(const std::string& ACode) { AppendLine(FInitProc, ACode, FRequest.LineEnd); }
void TKXPageContext40::AddToInitProcFocusCode(const std::string& ACode) { AppendLine(FInitProcFocusCode, ACode, FRequest.LineEnd); }
void TKXPageContext40::AddToInitProcNewWindowCode(const std::string& ACode) { AppendLine(FInitProcNewWindowCode, ACode, FRequest.LineEnd); }
void TKXPageContext40::AddToInitProcPageUnlockCode(const std::string& ACode) { AppendLine(FInitProcPageUnlockCode, ACode, FRequest.LineEnd); }
void TKXPageContext40::AddToInitProcDoLastCode(const std::string& ACode) { AppendLine(FInitProcDoLastCode, ACode, FRequest.LineEnd); }
void TKXPageContext40::AddToKXCLInitProc(const std::string& ACode) { AppendLine(FKXCLInitProc, ACode, FRequest.LineEnd); }
void TKXPageContext40::AddToUpdateInitProc(const std::string& ACode) { AppendLine(FUpdateInitProc, ACode, FRequest.LineEnd); }
void TKXPageContext40::AddToUpdateInitProcNewWindowCode(const std::string& ACode) {
  AppendLine(FUpdateInitProcNewWindowCode, ACode, FRequest.LineEnd);
}
void TKXPageContext40::AddToUpdateInitProcPageUnlockCode(const std::string& ACode) {
  AppendLine(FUpdateInitProcPageUnlockCode, ACode, FRequest.LineEnd);
}
void TKXPageContext40::AddToUpdateInitProcFocusCode(const std::string& ACode) { AppendLine(FUpdateInitProcFocusCode, ACode, FRequest.LineEnd); }
void TKXPageContext40::AddToUpdateControlsProc(const std::string& ACode) { AppendLine(FUpdateControlsProc, ACode, FRequest.LineEnd); }
// Ready code is joined without line ends; OnReadyProcCode wraps the whole text in one handler.
void TKXPageContext40::AddToOnReady(const std::string& ACode) { FOnReadyProc += ACode; }

void TKXPageContext40::AddToJavaScriptOnce(const std::string& ACode) {
  // The code is appended on each call; only the trailing line end is conditional.
  FJavaScript += ACode;
  const std::string& EOL = FRequest.LineEnd;
  // A line end is added unless the code already ends with one: with "\r\n", "x();\r\n" gets none,
  // while "x();" gets one.
  if (!(ACode.size() > 2 && !EOL.empty() && EndsText(EOL, ACode))) FJavaScript += EOL;
}

void TKXPageContext40::AddScriptFile(const std::string& AFilename) { AddOnce(FScriptFiles, AFilename); }
void TKXPageContext40::AddPreScriptFile(const std::string& AFilename) { AddOnce(FPreScriptFiles, AFilename); }
void TKXPageContext40::AddLinkFile(const std::string& AFilename) { AddOnce(FLinkFiles, AFilename); }
void TKXPageContext40::AddStyle(const std::string& AStyle) {
  FTouched = true;
  // Rules go into the page's own text node while it is the style's last one: one node for all
  // the rules instead of one per control (texts are written verbatim, so the bytes are alike).
  TKXMarkupLanguageTagCollection& Contents = FStyleTag->Contents();
  // A text node added after the kept one (by other code) makes the next rule start a new node.
  if (FStyleText && !Contents.Empty() && Contents.Items(Contents.Count() - 1) == FStyleText)
    FStyleText->AppendText(AStyle);
  else
    FStyleText = Contents.AddText(AStyle);
}

void TKXPageContext40::AddStyleOnce(std::string_view AKey, const std::string& AStyle) {
  // The style is added only when the key is new to FStyleKeys, so repeated controls of one kind
  // write their rule once.
  if (FStyleKeys.Add(AKey, 0)) AddStyle(AStyle);
}

void TKXPageContext40::RemoveStyleRule(std::string_view APrefix) {
  FTouched = true;
  for (TKXMarkupLanguageElement* E : FStyleTag->Contents()) {
    auto* Text = KXCast<TKXTextElement>(E);
    if (!Text) continue;
    const std::string& S = Text->Text();
    // A rule starts the text or a line of it, and runs to its closing brace and line break.
    for (size_t At = 0; At < S.size(); At = S.find('\n', At), At = At == std::string::npos ? S.size() : At + 1) {
      if (S.compare(At, APrefix.size(), APrefix) != 0) continue;
      size_t End = S.find('}', At);
      End = End == std::string::npos ? S.size() : End + 1;
      // With text "a{x}\r\nb{y}\r\n" and prefix "b", the match is at 6, the brace at 9, End
      // becomes 10 and then 12 after the "\r\n", leaving "a{x}\r\n".
      if (S.compare(End, 2, "\r\n") == 0) End += 2;
      std::string Rest = S.substr(0, At) + S.substr(End);
      Text->SetText(std::move(Rest));
      // Only the first matching rule in the first text that holds one is removed per call.
      return;
    }
  }
}

void TKXPageContext40::AddValidation(const std::string& ACondition, const std::string& AMsg) {
  FValidation.Add(ACondition);
  FValidationMsg.Add(AMsg);
}

void TKXPageContext40::AppendHiddenInput(const std::string& AName) {
  FTouched = true;
  // A name already present adds no second INPUT.
  if (!FFormHiddenInput.Add(AName, 0)) return;
  TKXHTMLTag* Input = FFormTag->Contents().AddTag("INPUT");
  Input->AddStringParam("TYPE", "HIDDEN");
  Input->AddStringParam("NAME", AName);
}

void TKXPageContext40::AppendContext(const TKXComponent40Context& AContext) {
  AddToInitProc(AContext.InitProc());
  // Checked here because AddToJavaScriptOnce would otherwise add a bare line end for an empty
  // text.
  if (!AContext.JavaScript().empty()) AddToJavaScriptOnce(AContext.JavaScript());
  AddToKXCLInitProc(AContext.KXCLInitProc());
  AddToUpdateInitProc(AContext.UpdateInitProc());
  AddToInitProcDoLastCode(AContext.InitProcDoLastCode());
}

std::string TKXPageContext40::InternalFilesBase() const {
  return FWebApplication ? FWebApplication->InternalURLBase() : std::string();
}

std::string TKXPageContext40::ScriptFile(const std::string& AScriptFile) const {
  const std::string& EOL = FRequest.LineEnd;
  // This server always serves its own internal files, so their addresses carry the version
  // (a new release never meets a browser's cached copy of an old script).
  if (StartsText("/js/", AScriptFile))
    return EOL + "<script type=\"text/javascript\" src=\"" + InternalFilesBase() + AScriptFile + "_" + kKXVersion +
           "\"></script>" + EOL;
  const std::string Base = FWebApplication ? FWebApplication->AppURLBase() : std::string();
  return EOL + "<script type=\"text/javascript\" src=\"" + Base + AScriptFile + "\"></script>" + EOL;
}

std::string TKXPageContext40::LinkFile(const std::string& ALinkFile) {
  return "<link href=\"" + ALinkFile + "\" rel=\"stylesheet\" type=\"text/css\"/>";
}

std::string TKXPageContext40::RenderScriptFiles() const {
  std::string S;
  for (const std::string& F : FScriptFiles)
    if (!F.empty()) S += ScriptFile(F);
  return S;
}

std::string TKXPageContext40::RenderPreScriptFiles() const {
  std::string S;
  for (const std::string& F : FPreScriptFiles)
    if (!F.empty()) S += ScriptFile(F);
  return S;
}

std::string TKXPageContext40::RenderLinkFiles() const {
  std::string S;
  for (const std::string& F : FLinkFiles)
    if (!F.empty()) S += LinkFile(F);
  return S;
}

std::string TKXPageContext40::InitProcCode() const {
  // Order matters: page-unlock code runs before focus code, and do-last code runs after everything
  // else.
  return FInitProc + FInitProcPageUnlockCode + FInitProcFocusCode + FInitProcNewWindowCode + FInitProcDoLastCode;
}

std::string TKXPageContext40::OnReadyProcCode() const {
  return FOnReadyProc.empty() ? std::string() : "$(document).ready(function(){" + FOnReadyProc + "});";
}

std::string TKXPageContext40::UpdateInitProc() const {
  // Focus and new-window code become one string literal run through setTimeout, so they run after
  // the update script has finished; the call is written even when both are empty.
  return FUpdateInitProc + FUpdateInitProcPageUnlockCode + "setTimeout(\"" + TextToJSStringLiteral(FUpdateInitProcFocusCode) +
         TextToJSStringLiteral(FUpdateInitProcNewWindowCode) + "\");" + FRequest.LineEnd;
}

TKXFormUpdateMode TKXPageContext40::UpdateMode() const {
  if (!FWebApplication) return umAll;
  IKXSessionForm* Active = FWebApplication->ActiveSessionForm();
  // The cast result is cached per active form because a cross cast is costly and the mode is asked
  // often; with no application, or a form without the HTML 4.0 face, the mode is umAll.
  if (Active != FUpdateModeForm) {
    FUpdateModeForm = Active;
    FUpdateModeFace = KXCast<IKXHTML40Form>(Active);
  }
  return FUpdateModeFace ? FUpdateModeFace->UpdateMode() : umAll;
}

void TKXPageContext40::FinalizeContext() {
  const std::string& EOL = FRequest.LineEnd;
  // Validate returns false at the first true condition, after releasing the page lock and showing
  // that condition's message; it returns true when none holds.
  AddToJavaScriptOnce("function Validate() {");
  for (int I = 0; I < FValidation.Count(); ++I)
    AddToJavaScriptOnce("  if(" + FValidation[I] + ") {" + EOL + "    ReleaseLock();" + EOL + "    window.alert(\"" +
                        FValidationMsg[I] + "\");" + EOL + "    return false;" + EOL + "  }");
  AddToJavaScriptOnce("  return true;" + EOL + "}" + EOL);
}

bool TKXPageContext40::NothingAdded() const {
  const std::string* const Sections[] = {&FOnReadyProc, &FInitProc, &FInitProcFocusCode, &FInitProcNewWindowCode,
                                         &FInitProcPageUnlockCode, &FInitProcDoLastCode, &FUpdateInitProc,
                                         &FUpdateInitProcNewWindowCode, &FUpdateInitProcFocusCode,
                                         &FUpdateInitProcPageUnlockCode, &FKXCLInitProc, &FJavaScript,
                                         &FUpdateControlsProc, &FURLBase, &FTitle, &FDocType};
  const TSkStringList* const Lists[] = {&FScriptFiles, &FLinkFiles, &FPreScriptFiles, &FValidation, &FValidationMsg};
  // FTouched stands for changes no section shows: styles, removed rules and hidden inputs.
  return !FTouched && std::all_of(std::begin(Sections), std::end(Sections), [](const std::string* S) { return S->empty(); }) &&
         std::all_of(std::begin(Lists), std::end(Lists), [](const TSkStringList* L) { return L->Count() == 0; });
}

void TKXPageContext40::Clear(bool ADesignTime) {
  // Body attributes are always cleared; at design time the form, the hidden inputs, the body's
  // contents, the style tag and the style keys are kept.
  FBodyTag->Params().Clear();
  if (!ADesignTime) {
    FFormTag->Contents().Clear();
    FFormTag->Params().Clear();
    FFormHiddenInput.Clear();
    FBodyTag->Contents().Clear();
  }
  // Only the sections and lists named below are reset; the other sections, the pre-script and link
  // files, and FTouched keep their contents.
  FScriptFiles.Clear();
  FJavaScript.clear();
  FInitProc.clear();
  FKXCLInitProc.clear();
  FValidation.Clear();
  FValidationMsg.Clear();
  FUpdateControlsProc.clear();
  FUpdateInitProc.clear();
  if (!ADesignTime) {
    ResetStyleTag();
    FStyleKeys.Clear();
  }
}
