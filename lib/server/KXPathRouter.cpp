/*
 * Splits a request path into the parts the dispatcher acts on. Parse drops the leading "/" (or
 * "/../") and takes an optional mode prefix. It recognises page mode's "Name.html" or "Name.iwp"
 * and maps the command word through CommandOf. It then decides, per command, how much of the rest
 * is the file name. ReadsNoBody runs the same first steps without request fields, so the
 * dispatcher can tell whether a body must be read. KXFetchSegment is the shared step that pops one
 * segment.
 */
#include "server/KXPathRouter.h"

#include <memory>

#include "core/KXClasses.h"
#include "core/KXComponent.h"
#include "server/KXServerControllerBase.h"
#include "server/KXServerEnvironment.h"
#include "SkStrUtils.h"
#include "SkStringList.h"

namespace {

// The words whose command does not depend on the controller, in the order they are tried
// between the re-entry words and the controller's exec word.
struct TCommandWord {
  const char* Word;
  TCmdCondition Command;
};
// Scanned in order and compared exactly, so each entry must be upper case. A word found here never
// reaches the exec, callback, push, start or ping checks in CommandOf.
constexpr TCommandWord kCommandWords[] = {
    {"RESIZE", cmdResize}, {"UPDATE", cmdUpdate},   {"UPLOAD", cmdUpload},     {"CACHE", cmdCache},
    {"GFX", cmdGfx},       {"JS", cmdJs},           {"JAVASCRIPT", cmdJs},     {"FILES", cmdFiles},
    {"FILESNC", cmdFilesNC}, {"STOP", cmdStop},     {"CSS", cmdCSS},           {"FAVICON.ICO", cmdFavIcon},
    {"CALL", cmdCall},
};

// Page mode asks a temporary instance of the registered class whether it may be opened by its address.
bool PageAccessAllowed(const TKXClassRegistry& AClasses, const std::string& AClassName) {
  const TKXClassInfo* Class = AClasses.FindClass(AClassName);
  const TKXPropInfo* Prop = Class ? Class->FindProperty("AllowPageAccess") : nullptr;
  // Only a registered, creatable class with a boolean AllowPageAccess property passes; any other
  // gives false before an instance is made.
  if (!Class || !Class->CanCreate() || !Prop || Prop->Kind != TKXPropKind::pkBoolean) return false;
  // The probe has no owner and is freed when the function returns; only the property's value on a
  // fresh instance is read.
  std::unique_ptr<TKXComponent> Probe(Class->Create(nullptr));
  return Prop->GetOrdinal(*Probe) != 0;
}

// The command of a word (already upper-cased); the configurable words come in their places.
TCmdCondition CommandOf(const std::string& AWord, const TSkStringList& AParams, TKXServerControllerBase& AController,
                        bool& APageReEntry) {
  const TKXSessionTrackingMethod Tracking = AController.SessionTrackingMethod();
  const std::string& ReEntry = AController.ReEntryOptions().Cmd;
  // The configured re-entry word counts only under URL or cookie tracking; under hidden-field
  // tracking the same word goes on through the table.
  if (!ReEntry.empty() && SameText(AWord, ReEntry) && (Tracking == tmURL || Tracking == tmCookie)) return cmdReentry;
  if (Tracking == tmCookie && AWord == TKXPathRouter::kPageReEntryWord) {
    APageReEntry = true;
    return cmdReentry;
  }
  for (const TCommandWord& W : kCommandWords)
    if (AWord == W.Word) return W.Command;
  if (SameText(AWord, AController.ExecCmd())) return cmdExec;
  // Hidden-field tracking posts to the bare address, so an empty word together with a
  // KX_SessionID_ field is an exec.
  if (AWord.empty() && Tracking == tmHidden && !AParams.Values("KX_SessionID_").empty()) return cmdExec;
  if (AWord == "CALLBACK") return cmdCallback;
  if (AWord == "PUSH") return cmdPush;
  if (SameText(AWord, AController.StartCmd())) return cmdStart;
  if (AWord == "PING") return cmdPing;
  return cmdUnknown;
}

}  // namespace

std::string KXFetchSegment(std::string& ARest) {
  const size_t P = ARest.find('/');
  std::string Segment = ARest.substr(0, P);
  ARest = P == std::string::npos ? std::string() : ARest.substr(P + 1);
  return Segment;
}

bool TKXPathRouter::IsSessionCommand(TCmdCondition C) {
  return C == cmdReentry || C == cmdStop || C == cmdExec || C == cmdUpdate || C == cmdResize || C == cmdUpload ||
         C == cmdCallback || C == cmdPush;
}

bool TKXPathRouter::ReadsNoBody(const std::string& APathInfo, TKXServerControllerBase& AController) {
  // Both "/../X" and "/X" leave "X"; an empty path stays empty.
  std::string Rest = StartsStr("/../", APathInfo) ? APathInfo.substr(4) : APathInfo.substr(APathInfo.empty() ? 0 : 1);
  std::string Word = UpperCase(KXFetchSegment(Rest));
  if (Word == "32" || Word == "WML" || Word == "XHTMLMP") Word = UpperCase(KXFetchSegment(Rest));
  bool PageReEntry = false;
  // An empty field list is passed, so the hidden-field exec case can never match here.
  const TCmdCondition C = CommandOf(Word, TSkStringList(), AController, PageReEntry);
  return C == cmdPing || C == cmdFiles || C == cmdFilesNC || C == cmdCache || C == cmdGfx || C == cmdJs ||
         C == cmdCSS || C == cmdFavIcon;
}

TKXParsedPath TKXPathRouter::Parse(const std::string& APathInfo, const std::string& AQuery, const TSkStringList& AParams,
                                   TKXServerControllerBase& AController) {
  TKXParsedPath R;
  std::string Rest = StartsStr("/../", APathInfo) ? APathInfo.substr(4) : APathInfo.substr(APathInfo.empty() ? 0 : 1);
  std::string Word = UpperCase(KXFetchSegment(Rest));
  if (Word == "32" || Word == "WML" || Word == "XHTMLMP") {
    R.Prefix32 = Word == "32";
    R.PrefixWML = Word == "WML";
    R.PrefixXHTMLMP = Word == "XHTMLMP";
    Word = UpperCase(KXFetchSegment(Rest));
  }
  // Page mode: "/TKXForm1.html" starts a session showing that form when the form allows it.
  const size_t Dot = Word.find('.');
  if (Dot != std::string::npos) {
    const std::string Ext = Word.substr(Dot + 1);
    if (SameText(Ext, "IWP") || SameText(Ext, "HTML")) {
      // Word is already upper case, so "/kxform1.html" gives "KXFORM1" and then "TKXFORM1"; a name
      // that already begins with "T" gets no second one.
      std::string ClassName = UpperCase(Word.substr(0, Dot));
      if (!StartsStr("T", ClassName)) ClassName = "T" + ClassName;
      if (PageAccessAllowed(AController.ServerEnvironment().Classes(), ClassName)) {
        R.PageFormClass = ClassName;
        // Under cookie tracking the word becomes page mode's re-entry word, so CommandOf sets
        // PageReEntry. Otherwise the word is emptied and CommandOf decides what an empty word
        // means.
        Word = AController.SessionTrackingMethod() == tmCookie ? kPageReEntryWord : "";
      }
    }
  }
  R.CommandWord = Word;
  TCmdCondition C = CommandOf(Word, AParams, AController, R.PageReEntry);
  if (C == cmdCallback) {
    // Everything up to and including the first "EXEC/" is dropped: a rest of "x/EXEC/abc" becomes
    // "abc".
    const size_t P = Rest.find("EXEC/");
    if (P != std::string::npos) Rest = Rest.substr(P + 5);
  }
  // Sub-folder files and cache files keep the whole rest, slashes included, as the file name.
  // Every other command takes only the next segment and leaves the remainder in RemainingPath.
  if (((C == cmdFiles || C == cmdFilesNC) && AController.AllowSubFolders()) || C == cmdCache) {
    R.FileName = Rest;
  } else if (C == cmdCall || SameText(Rest, "CALL")) {
    C = cmdCall;
    Rest = AQuery;
    const size_t Slash = Rest.find('/');
    if (Slash != std::string::npos) KXFetchSegment(Rest);
  } else {
    R.FileName = KXFetchSegment(Rest);
  }
  R.Command = C;
  R.RemainingPath = Rest;
  return R;
}
