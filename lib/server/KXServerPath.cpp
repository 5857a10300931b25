// The path grammar: mode prefixes, the command word and its command, page mode, file names.
#include "server/KXServer.h"

#include <memory>

#include "core/KXClasses.h"
#include "core/KXComponent.h"
#include "server/KXServerControllerBase.h"
#include "server/KXServerEnvironment.h"
#include "server/KXServerParts.h"
#include "session/KXApplication.h"
#include "SkStrUtils.h"

namespace {

// Page mode asks a temporary instance of the registered class whether it may be opened by its address.
bool KXPageAccessAllowed(const TKXClassRegistry& AClasses, const std::string& AClassName) {
  // The class must be registered, creatable and have a boolean AllowPageAccess property. If any of
  // these is missing, page access is refused without creating anything.
  const TKXClassInfo* Class = AClasses.FindClass(AClassName);
  const TKXPropInfo* Prop = Class ? Class->FindProperty("AllowPageAccess") : nullptr;
  if (!Class || !Class->CanCreate() || !Prop || Prop->Kind != TKXPropKind::pkBoolean) return false;
  // The probe is owned by the unique_ptr and freed on return. The property's value right after
  // creation decides.
  std::unique_ptr<TKXComponent> Probe(Class->Create(nullptr));
  return Prop->GetOrdinal(*Probe) != 0;
}

}  // namespace

void TKXServer::ResetThreadState() { SetCurrentSession(nullptr); }

// ---------------------------------------------------------------------------------------------
// Entry

TKXServer::TKXServer(TKXServerControllerBase& AController, IKXSessionDispatch& ASessions)
    : FController(AController), FSessions(ASessions) {}
TKXServer::~TKXServer() = default;

TKXServerEnvironment& TKXServer::Environment() { return FController.ServerEnvironment(); }
TSyncLog& TKXServer::Log() { return FController.Environment().Log(); }

// A response already sent counts as handled. The before-dispatch hook can claim the request and
// skip the rest. The default action starts with Handled set to true, and after-dispatch runs only
// when it stays handled and nothing was sent.
bool TKXServer::HandleRequest(TWebRequest& ARequestRef, TWebResponse& AResponseRef) {
  TWebRequest* ARequest = &ARequestRef;
  TWebResponse* AResponse = &AResponseRef;
  if (AResponse->Sent()) return true;
  // The body is read with this server's parsers (multipart uploads into its upload folder).
  ARequest->SetContentParsers(&Environment().ContentParsers());
  bool Handled = false;
  KXServerBeforeDispatch(ARequest, AResponse, Handled);
  if (Handled) return true;
  Handled = true;
  KXServerDefaultAction(ARequest, AResponse, Handled);
  if (Handled && !AResponse->Sent()) KXServerAfterDispatch(ARequest, AResponse, Handled);
  return Handled;
}

TKXParsedPath TKXServer::ParsePath(const std::string& APathInfo, const std::string& AQuery, const TSkStringList& AParams,
                                   TKXServerControllerBase& AController) {
  TKXParsedPath R;
  // A "/../" prefix drops four characters; otherwise only the leading character goes.
  // "/32/EXEC/7/ABC" gives the prefix "32", then the word "EXEC", leaving "7/ABC".
  std::string Rest = StartsStr("/../", APathInfo) ? APathInfo.substr(4) : APathInfo.substr(APathInfo.empty() ? 0 : 1);
  std::string Word = UpperCase(Fetch(Rest));
  if (Word == "32" || Word == "WML" || Word == "XHTMLMP") {
    R.Prefix32 = Word == "32";
    R.PrefixWML = Word == "WML";
    R.PrefixXHTMLMP = Word == "XHTMLMP";
    Word = UpperCase(Fetch(Rest));
  }
  // Page mode: "/TKXForm1.html" starts a session showing that form when the form allows it.
  const size_t Dot = Word.find('.');
  // "Form1.html" yields the class name "TFORM1". When it is allowed, the word becomes the page
  // re-entry word under cookie tracking, and empty otherwise.
  if (Dot != std::string::npos) {
    const std::string Ext = Word.substr(Dot + 1);
    if (SameText(Ext, "IWP") || SameText(Ext, "HTML")) {
      std::string ClassName = UpperCase(Word.substr(0, Dot));
      if (!StartsStr("T", ClassName)) ClassName = "T" + ClassName;
      if (KXPageAccessAllowed(AController.ServerEnvironment().Classes(), ClassName)) {
        R.PageFormClass = ClassName;
        Word = AController.SessionTrackingMethod() == tmCookie ? kPageReEntryWord : "";
      }
    }
  }
  R.CommandWord = Word;
  const TKXSessionTrackingMethod Tracking = AController.SessionTrackingMethod();
  const std::string& ReEntry = AController.ReEntryOptions().Cmd;
  TCmdCondition C = cmdUnknown;
  // The configured re-entry word is tested first, so it wins over a built-in word. The exec word
  // comes after the built-ins, so an exec word equal to one of them never matches. An empty word
  // with a KX_SessionID_ field under hidden tracking is an exec, and unmatched words stay unknown.
  if (!ReEntry.empty() && SameText(Word, ReEntry) && (Tracking == tmURL || Tracking == tmCookie)) C = cmdReentry;
  else if (Tracking == tmCookie && Word == kPageReEntryWord) {
    C = cmdReentry;
    R.PageReEntry = true;
  }
  else if (Word == "RESIZE") C = cmdResize;
  else if (Word == "UPDATE") C = cmdUpdate;
  else if (Word == "UPLOAD") C = cmdUpload;
  else if (Word == "CACHE") C = cmdCache;
  else if (Word == "GFX") C = cmdGfx;
  else if (Word == "JS" || Word == "JAVASCRIPT") C = cmdJs;
  else if (Word == "FILES") C = cmdFiles;
  else if (Word == "FILESNC") C = cmdFilesNC;
  else if (Word == "STOP") C = cmdStop;
  else if (Word == "CSS") C = cmdCSS;
  else if (Word == "FAVICON.ICO") C = cmdFavIcon;
  else if (Word == "CALL") C = cmdCall;
  else if (SameText(Word, AController.ExecCmd())) C = cmdExec;
  else if (Word.empty() && Tracking == tmHidden && !AParams.Values("KX_SessionID_").empty()) C = cmdExec;
  else if (Word == "CALLBACK") C = cmdCallback;
  else if (SameText(Word, AController.StartCmd())) C = cmdStart;
  else if (Word == "PING") C = cmdPing;
  if (C == cmdCallback) {
    // Keeps only what follows the first "EXEC/", matched case-sensitively: "x/EXEC/7/ABC" becomes
    // "7/ABC".
    const size_t P = Rest.find("EXEC/");
    if (P != std::string::npos) Rest = Rest.substr(P + 5);
  }
  // Files (when sub folders are allowed) and cache take the whole rest as the file name. A call
  // reads the query instead, dropping its first segment when it has a slash, so "X/7/ABC" leaves
  // "7/ABC". Other commands take one segment as the file name.
  if (((C == cmdFiles || C == cmdFilesNC) && AController.AllowSubFolders()) || C == cmdCache) {
    R.FileName = Rest;
  } else if (C == cmdCall || SameText(Rest, "CALL")) {
    C = cmdCall;
    Rest = AQuery;
    const size_t Slash = Rest.find('/');
    if (Slash != std::string::npos) Fetch(Rest);
  } else {
    R.FileName = Fetch(Rest);
  }
  R.Command = C;
  R.RemainingPath = Rest;
  return R;
}
