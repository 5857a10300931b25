/*
 * Dispatches each HTTP request of a server. A request passes through the controller's before and
 * after hooks, has its credentials and fields read, is routed to a command, and runs that command
 * against a session or the files; caching, security and cookie headers are added at the end.
 * Per-request data lives in FState, which the default action resets. FTracking, FFiles and FPages
 * share the controller and FState; they extract ids, answer files and build message pages.
 * Dispatch keeps a fixed order: the SSL redirect, credentials and field limits come before the
 * path is parsed, and the ids and client address come before the cross-site check and the session
 * lookup. Exceptions become answers through kErrorAnswers or the error page.
 */
#include "server/KXServer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "core/KXBrowser.h"
#include "core/KXCast.h"
#include "core/KXClasses.h"
#include "core/KXException.h"
#include "content/KXInternalFiles.h"
#include "core/KXFileReference.h"
#include "core/KXTextEncoding.h"
#include "forms/KXAppForm.h"
#include "forms/KXFormSubmission.h"
#include "server/KXServerControllerBase.h"
#include "server/KXServerEnvironment.h"
#include "server/KXCachingHeaders.h"
#include "server/KXLiveHub.h"
#include "server/KXOrigin.h"
#include "server/KXSecurityHeaders.h"
#include "server/KXSessionDispatch.h"
#include "session/KXApplication.h"
#include "SkCodec.h"
#include "SkStrUtils.h"
#include "SkStream.h"
#include "SkWebResponse.h"

namespace {

// The body of each 401 answer SendChallenge writes.
const char* const kAuthFailed = "Authentication Failed.";

// This machine itself: its own proxy in front (whose clients all share its address unless it is
// trusted), its tests and load generators. New sessions from there are not rated.
bool IsLoopback(const std::string& AIP) {
  // Compared as text: any address in 127.x, that range in its IPv4-mapped form, and "::1".
  return AIP.rfind("127.", 0) == 0 || AIP == "::1" || AIP.rfind("::ffff:127.", 0) == 0;
}

// The fields a form body splits into: the runs between "&", CR and LF (at least as many as the
// split keeps), counted without making them.
int CountFormFields(std::string_view ABody) {
  // Only non-empty runs are counted: "a=1&&b=2\r\n" counts 2.
  int Count = 0;
  bool InField = false;
  for (const char C : ABody) {
    const bool Separator = C == '&' || C == '\r' || C == '\n';
    if (!Separator && !InField) ++Count;
    InField = !Separator;
  }
  return Count;
}

bool TryTrackID(const std::string& AText, unsigned& AValue) {
  int64_t V = 0;
  // An empty or non-numeric id gives 0 and false. A number outside the unsigned 32-bit range
  // throws ERangeError instead of wrapping.
  if (AText.empty() || !TryStrToInt64(AText, V)) {
    AValue = 0;
    return false;
  }
  if (V < 0 || V > 4294967295LL) throw ERangeError();
  AValue = static_cast<unsigned>(V);
  return true;
}

bool HasHTML40ActiveForm(TKXApplication* ASession) {
  IKXSessionForm* Form = ASession->ActiveSessionForm();
  return Form && Form->IsHTML40Form();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry

TKXServer::TKXServer(TKXServerControllerBase& AController, IKXSessionDispatch& ASessions)
    : FController(AController),
      FSessions(ASessions),
      FTracking(AController, ASessions, FState),
      FFiles(AController, ASessions, FState),
      FPages(AController) {}

TKXServer::~TKXServer() = default;

TKXServerEnvironment& TKXServer::Environment() { return FController.ServerEnvironment(); }
TSyncLog& TKXServer::Log() { return FController.Environment().Log(); }

void TKXServer::ResetThreadState() { SetCurrentSession(nullptr); }

bool TKXServer::HandleRequest(TWebRequest& ARequestRef, TWebResponse& AResponseRef) {
  TWebRequest* ARequest = &ARequestRef;
  TWebResponse* AResponse = &AResponseRef;
  // An answer already sent ends the request here as handled, without any hook.
  if (AResponse->Sent()) return true;
  // The body is read with this server's parsers (multipart uploads into its upload folder).
  ARequest->SetContentParsers(&Environment().ContentParsers());
  bool Handled = false;
  // By setting Handled, the before hook can answer the request alone; the default action and the
  // after hook are then skipped.
  KXServerBeforeDispatch(ARequest, AResponse, Handled);
  if (Handled) return true;
  Handled = true;
  KXServerDefaultAction(ARequest, AResponse, Handled);
  // The after hook, compression and byte logging run only when the default action has not already
  // sent the answer.
  if (Handled && !AResponse->Sent()) KXServerAfterDispatch(ARequest, AResponse, Handled);
  return Handled;
}

void TKXServer::KXServerBeforeDispatch(TWebRequest* Request, TWebResponse* Response, bool& Handled) {
  TKXServerControllerBase& C = Controller();
  // COM apartments do not exist on this host: ComInitialization has no effect.
  if (C.OnBeforeDispatch) C.OnBeforeDispatch(this, Request, Response, Handled);
}

void TKXServer::KXServerAfterDispatch(TWebRequest* Request, TWebResponse* Response, bool& Handled) {
  TKXServerControllerBase& C = Controller();
  // A compressed page that carries a session id beside what the visitor typed gives its id away
  // through the compressed length: compressed only when the operator accepts that.
  const bool SessionPage = FState.Path.Command == cmdStart || TKXPathRouter::IsSessionCommand(FState.Path.Command);
  if (!SessionPage || C.Security().CompressSessionAnswers) C.Compress(this, Request, Handled, Response);
  if (C.OnAfterDispatch) C.OnAfterDispatch(this, Request, Response, Handled);
  TSkStream* Stream = Response->ContentStream();
  // The number of bytes logged is the stream's size when a stream carries the body, else the
  // content length.
  Log().LogBytes(Stream ? Stream->Size() : Response->ContentLength());
}

void TKXServer::KXServerDefaultAction(TWebRequest* Request, TWebResponse* Response, bool& Handled) {
  // The previous request's state on this server is dropped first, so nothing of it reaches this
  // one.
  FState = TKXDispatchState();
  Handled = true;
  try {
    FState.ExecWord = Controller().ExecCmd();
    Dispatch(Request, Response);
  } catch (const std::exception& E) {
    // Failures before the command guard (bad path encoding, missing controller) still get a page.
    try {
      // If building the error page fails as well, a bare 500 text is the answer.
      FPages.ServerError(*Request, *Response, &E, "Error");
    } catch (...) {
      Response->SetStatusCode(500);
      Response->SetContent("Server error");
    }
  }
  // Released again here because a failure can leave Dispatch before Finish runs.
  ReleaseSession();
  SetCurrentSession(nullptr);
}

void TKXServer::Dispatch(TWebRequest* ARequest, TWebResponse* AResponse) {
  // RedirectToSSL has already sent its answer, so neither the command nor Finish's headers follow.
  if (RedirectToSSL(ARequest, AResponse)) return;
  ReadCredentials(ARequest);
  // A refused field count or size still gets Finish's headers. The path is not parsed, so the
  // command stays the default cmdUnknown.
  if (!ReadParams(ARequest, AResponse)) return Finish(ARequest, AResponse);
  // Custom headers set before this point, such as the before hook's, do not reach the answer.
  AResponse->CustomHeaders().Clear();
  FState.Path = TKXPathRouter::Parse(ARequest->PathInfo(), ARequest->Query(), FState.Params, Controller());
  try {
    // The ids are needed before the cross-site check, which logs the session id, and before the
    // session lookup.
    FTracking.ExtractIDs(*ARequest, *AResponse);
    DetermineClientIP(ARequest);
    if (FromAnotherSite(ARequest)) {
      Log().Log("Refused a request from another site: " + FState.Path.CommandWord + ":" + FState.SessionID);
      // A refused request runs no command and locks no session.
      Refuse(AResponse, 403, "Refused: a request from another site cannot act on this application's sessions.");
    } else {
      DropActionsOfAGet(ARequest);
      // Only session commands look up and lock a session; file, ping, start and unknown commands
      // run without one.
      if (TKXPathRouter::IsSessionCommand(FState.Path.Command)) FTracking.FindSession(*ARequest);
      RunCommand(ARequest, AResponse);
    }
  } catch (const std::exception& E) {
    HandleException(E, ARequest, AResponse);
  }
  Finish(ARequest, AResponse);
}

// Forwarding headers any client can send are believed only from a configured proxy: otherwise
// RestrictIPs, the log and every handler would see an address the client chose.
void TKXServer::DetermineClientIP(TWebRequest* ARequest) {
  FState.ClientIP = Controller().Proxies().ClientAddress(*ARequest);
}

bool TKXServer::FromAnotherSite(TWebRequest* ARequest) {
  const TCmdCondition C = FState.Path.Command;
  const bool Posted = ARequest->MethodType() == mtPost;
  // A push takes the session's changes for its page (and tells what the page applied): another
  // site's request would take them from the page.
  const bool Acts = C == cmdStop || C == cmdCallback || C == cmdPush ||
                    (Posted && (C == cmdExec || C == cmdUpdate || C == cmdUpload || C == cmdResize));
  if (!Acts) return false;
  // Sec-Fetch-Site alone decides when it says cross-site; any other value falls through to the
  // Origin check.
  if (SameText(Trim(ARequest->GetFieldByName("Sec-Fetch-Site")), "cross-site")) return true;
  const std::string OriginText = Trim(ARequest->GetFieldByName("Origin"));
  if (OriginText.empty()) return false;   // an old browser, or a request that names no origin
  const TKXOrigin From = TKXOrigin::Parse(OriginText);
  if (From.Empty() || From.Scheme.empty()) return true;   // "null": a sandboxed or opaque page
  // The browser names the host it sends to in Host: another site cannot choose it. The scheme is
  // known only when the request says HTTPS (behind a proxy that is not trusted it may look plain):
  // then a plain page is another site.
  TKXOrigin Own = TKXOrigin::Parse(ARequest->GetFieldByName("Host"));   // with its port
  Own.Scheme = Controller().Proxies().IsSecure(*ARequest, Controller().SSLPort()) ? "https" : From.Scheme;
  if (Own.Admits(From)) return false;
  const TKXSecurityOptions& S = Controller().Security();
  // An empty ApplicationAddress parses to an empty origin, which admits nothing.
  if (TKXOrigin::Parse(S.ApplicationAddress).Admits(From)) return false;
  for (const std::string& Trusted : S.TrustedOrigins)
    if (TKXOrigin::Parse(Trusted).Admits(From)) return false;
  return true;
}

void TKXServer::DropActionsOfAGet(TWebRequest* ARequest) {
  const TCmdCondition C = FState.Path.Command;
  // Only a request that is not a POST to exec, update or upload is stripped; a POST keeps every
  // field.
  if (ARequest->MethodType() == mtPost || !(C == cmdExec || C == cmdUpdate || C == cmdUpload)) return;
  TSkStringList& P = FState.Params;
  for (int I = P.Count() - 1; I >= 0; --I) {
    const std::string Name = P.Names(I);
    const size_t PlainAction = Name.find("_DO_");
    // A name with "_DO_" anywhere after its first character is dropped, so "Btn_DO_Click" goes
    // while "_DO_x" stays. The loop runs backwards so that a deletion does not skip the next
    // field.
    if (Name == "KX_Action" || Name == "KX_ActionParam" || Name == "callback" ||
        (PlainAction != 0 && PlainAction != std::string::npos))
      P.Delete(I);
  }
}

void TKXServer::Finish(TWebRequest* ARequest, TWebResponse* AResponse) {
  ReleaseSession();
  // The session is given up before the header steps run.
  TKXCachingHeaders::Apply(Controller(), FState, *ARequest, *AResponse);
  TKXSecurityHeaders::Apply(Controller(), FState, *ARequest, *AResponse);
  FTracking.ProtectCookies(*ARequest, *AResponse);
  SetCurrentSession(nullptr);
}

bool TKXServer::RedirectToSSL(TWebRequest* ARequest, TWebResponse* AResponse) {
  TKXServerControllerBase& C = Controller();
  // without an HTTPS port there is nowhere to send the browser
  if (C.SSLOptions().NonSSLRequest != nsRedirect || C.SSLOptions().Port < 1 ||
      C.Proxies().IsSecure(*ARequest, C.SSLOptions().Port))
    return false;
  // Host is the client's text, here inside an attribute; its port part is the plain one, dropped
  AResponse->SetContent("<META HTTP-EQUIV=\"Refresh\"CONTENT=\"0;URL=https://" + TextToHTML(ARequest->Host(), false) + ":" +
                        IntToStr(C.SSLOptions().Port) + "/" + C.StartCmd() + "\">" + "\r\n" +
                        "<meta http-equiv=\"cache-control\" content=\"no-cache\">" + "\r\n" +
                        "<meta http-equiv=\"pragma\" content=\"no-cache\">");
  // The answer goes out here; Dispatch returns at once, without Finish.
  AResponse->SendResponse();
  return true;
}

void TKXServer::ReadCredentials(TWebRequest* ARequest) {
  std::string Auth = ARequest->Authorization();
  if (Auth.empty()) Auth = ARequest->GetFieldByName("Authorization");
  if (Auth.empty()) {
    // Without any Authorization header, the Auth_User and Auth_Pass fields give the credentials.
    FState.UserName = ARequest->GetFieldByName("Auth_User");
    FState.Password = ARequest->GetFieldByName("Auth_Pass");
    return;
  }
  const std::string T = Trim(Auth);
  const size_t Blank = T.find(' ');
  // Without a blank, substr takes the whole text, so "Basic" alone passes the scheme check and
  // then gets no credentials for want of a token.
  if (!SameText(T.substr(0, Blank), "Basic")) {
    // Not an error: the request goes on without credentials (and gets the challenge where they
    // are needed). Only the scheme is logged, never the token.
    Log().Log("Authorization scheme not supported, request taken without credentials: " +
                  T.substr(0, std::min<size_t>(Blank, 32)));
    return;
  }
  if (Blank == std::string::npos) return;
  const std::string Decoded = Base64Decode(Trim(T.substr(Blank + 1)));
  const size_t Colon = Decoded.find(':');
  // Only the first colon splits: "u:a:b" gives user "u" and password "a:b". A token without a
  // colon is all user name, with an empty password.
  FState.UserName = Decoded.substr(0, Colon);
  FState.Password = Colon == std::string::npos ? std::string() : Decoded.substr(Colon + 1);
}

bool TKXServer::ReadParams(TWebRequest* ARequest, TWebResponse* AResponse) {
  // Counted before anything else is done with them, a form body's before it is even split: every
  // later step costs per field.
  const TKXSecurityOptions& Limits = Controller().Security();
  const bool Posted = ARequest->MethodType() == mtPost;
  auto RefuseCount = [&] {
    Refuse(AResponse, 413, "Too many fields: a request may carry at most " + IntToStr(Limits.MaxFields) + ".");
    return false;
  };
  // A body is counted before it is split only under the plain content parser, told by its class
  // name; other parsers (multipart uploads) are checked only by the count below.
  if (Limits.MaxFields > 0 && Posted && std::string_view(ARequest->ContentParser().ClassName()) == "TContentParser" &&
      CountFormFields(ARequest->RawContent()) > Limits.MaxFields)
    return RefuseCount();
  // A POST's fields are those of its body; its query fields are neither counted nor kept.
  const TSkStringList& Fields = Posted ? ARequest->ContentFields() : ARequest->QueryFields();
  if (Limits.MaxFields > 0 && Fields.Count() > Limits.MaxFields) return RefuseCount();
  if (Limits.MaxFieldSize > 0)
    for (const std::string& Field : Fields)
      if (Field.size() > static_cast<size_t>(Limits.MaxFieldSize)) {
        Refuse(AResponse, 413, "A field is too large: a field may hold at most " + IntToStr(Limits.MaxFieldSize) +
                                   " bytes.");
        return false;
      }
  FState.Params = Fields;
  // Fields decoded byte by byte are in the page encoding and the framework's text is UTF-8: an
  // application answering in UTF-8 takes what is valid UTF-8 as it came, one answering in
  // ISO-8859-1 gets every field converted (its pages carry those characters back).
  const bool UTF8 = Controller().EncodingIsUTF8();
  for (int I = 0; I < FState.Params.Count(); ++I)
    if (!UTF8 || !IsValidUtf8(FState.Params[I])) FState.Params[I] = Latin1ToUtf8(FState.Params[I]);
  return true;
}

void TKXServer::Refuse(TWebResponse* AResponse, int AStatus, const std::string& AWhy) {
  // A refusal must never be stored by a cache as the answer for the address.
  FState.Cacheable = false;
  AResponse->SetStatusCode(AStatus);
  AResponse->SetContentType("text/plain; charset=utf-8");
  AResponse->SetContent(AWhy);
}

// ---------------------------------------------------------------------------------------------
// Session and track ids

void TKXServer::ReleaseSession() { FState.Session.Release(); }

// ---------------------------------------------------------------------------------------------
// Authentication

bool TKXServer::CheckCredentials() {
  TKXServerControllerBase& C = Controller();
  if (!C.AuthActive()) return true;
  if (FState.UserName.empty()) return false;
  // A name in AuthList is checked against the list alone. OnAuthRequest is asked only for names
  // not in the list; without that handler they are refused.
  if (C.AuthList().IndexOfName(FState.UserName) >= 0) return C.AuthList().Values(FState.UserName) == FState.Password;
  bool Valid = false;
  if (C.OnAuthRequest) C.OnAuthRequest(FState.UserName, FState.Password, Valid);
  return Valid;
}

bool TKXServer::CheckSessionCredentials() {
  // The request must carry the same user and password the session started with. Without
  // authentication or without a session, it passes.
  if (!Controller().AuthActive() || !FState.Session) return true;
  return FState.UserName == FState.Session->AuthUser() && FState.Password == FState.Session->AuthPassword();
}

void TKXServer::SendChallenge(TWebResponse* AResponse) {
  FState.Authorised = false;
  FState.SkipCaching = true;
  AResponse->SetContent(kAuthFailed);
  AResponse->SetWWWAuthenticate("Basic");
  AResponse->SetRealm(Controller().AppNameNoBlanks());
  AResponse->SetStatusCode(401);
}

// ---------------------------------------------------------------------------------------------
// Commands

void TKXServer::RunCommand(TWebRequest* ARequest, TWebResponse* AResponse) {
  switch (FState.Path.Command) {
    case cmdStart:
      CommandStart(ARequest, AResponse);
      break;
    case cmdExec:
      CommandExec(ARequest, AResponse);
      break;
    case cmdReentry:
      FState.Cacheable = false;
      // Page mode's size probe posts back here under cookie tracking: its size counts as on a submit.
      if (TrackIDNumber() == 0 && HasHTML40ActiveForm(FState.Session.Get()))
        ApplyWindowSize(ARequest, AResponse, false);
      if (!CheckSessionCredentials()) return SendChallenge(AResponse);
      RunExec(ARequest, AResponse, TrackIDNumber(), cmdReentry);
      break;
    case cmdUpdate:
      Log().Log("Partial Update: " + FState.SessionID);
      ExecSession(ARequest, AResponse, cmdUpdate);
      break;
    case cmdUpload:
      FState.Cacheable = false;
      if (!CheckSessionCredentials()) return SendChallenge(AResponse);
      ExecSession(ARequest, AResponse, cmdUpload);
      break;
    case cmdCallback:
      FState.Cacheable = false;
      ExecSession(ARequest, AResponse, cmdCallback);
      break;
    case cmdPush:
      FState.Cacheable = false;
      CommandPush(ARequest, AResponse);
      break;
    case cmdResize:
      FState.Cacheable = false;
      // A resize writes a script answer only when the request carries a non-zero track id.
      ApplyWindowSize(ARequest, AResponse, TrackIDNumber() != 0);
      break;
    case cmdStop:
      CommandStop(ARequest, AResponse);
      break;
    case cmdFiles:
    case cmdFilesNC:
      FFiles.Files(*ARequest, *AResponse);
      break;
    case cmdCache:
      FFiles.Cache(*ARequest, *AResponse);
      break;
    case cmdGfx:
      FFiles.Internal(*ARequest, *AResponse, std::string(kKXGfxResourcePrefix), FFiles.GfxFileName(), "",
                      "Internal Graphic: (");
      break;
    case cmdJs:
      FFiles.Internal(*ARequest, *AResponse, std::string(kKXScriptResourcePrefix), FState.Path.FileName, ".js",
                      "Javascript: (");
      break;
    case cmdCSS:
      FFiles.Internal(*ARequest, *AResponse, std::string(kKXCSSResourcePrefix), FState.Path.FileName, ".css",
                      "CSS: (");
      break;
    case cmdFavIcon:
      FFiles.FavIcon(*ARequest, *AResponse);
      break;
    case cmdPing:
      FState.Cacheable = false;
      // A ping answers with an empty body and is never cached.
      AResponse->SetContent("");
      break;
    case cmdUnknown:
    // A call has no handler of its own here and is answered like an unknown word.
    case cmdCall:
      CommandUnknown(ARequest, AResponse);
      break;
  }
}

unsigned TKXServer::TrackIDNumber() const {
  unsigned Track = 0;
  // A missing or non-numeric track id counts as 0; one out of range throws ERangeError.
  TryTrackID(FState.TrackID, Track);
  return Track;
}

void TKXServer::ExecSession(TWebRequest* ARequest, TWebResponse* AResponse, TCmdCondition ACommand) {
  Exec(TrackIDNumber(), ACommand, ARequest, AResponse);
}

// Creates, registers and locks a session with the credential checks of a start; false when the
// credentials were refused (the challenge is then the answer).
bool TKXServer::StartSession(TWebRequest* ARequest, TWebResponse* AResponse, std::string& AStartURL) {
  TKXServerControllerBase& C = Controller();
  // Under AuthBeforeNewSession, credentials are checked before anything is made. Otherwise the
  // session is created first and discarded below when they fail.
  if (C.AuthBeforeNewSession() && !CheckCredentials()) {
    SendChallenge(AResponse);
    return false;
  }
  const TKXSecurityOptions& Limits = C.Security();
  // Loopback clients never wait. Take itself gives 0 when NewSessionsPerSecond is 0 or less, so
  // such a rate switches the limit off.
  if (const int Wait = IsLoopback(FState.ClientIP) ? 0
                       : Environment().NewSessionRate().Take(FState.ClientIP, Limits.NewSessionsPerSecond,
                                                             Limits.NewSessionBurst)) {
    Refuse(AResponse, 429, "Too many new sessions from this address: try again in " + IntToStr(Wait) + " s.");
    AResponse->SetCustomHeader("Retry-After", IntToStr(Wait));
    return false;
  }
  TKXStartRequest Start;
  // A mode prefix in the path stands in for the User-Agent when the browser is determined.
  Start.BrowserText = FState.Path.Prefix32        ? "HTML 3.2"
                      : FState.Path.PrefixWML     ? "WML"
                      : FState.Path.PrefixXHTMLMP ? "XHTML MP"
                                                  : ARequest->UserAgent();
  Start.ClientIP = FState.ClientIP;
  Start.AuthUser = FState.UserName;
  Start.AuthPassword = FState.Password;
  Start.Request = ARequest;
  Start.Response = AResponse;
  NewSession(Start, AStartURL);
  // NewSession left FState.Session registered and locked, and its id becomes the request's session
  // id.
  FState.SessionID = FState.Session->AppID();
  if (!C.AuthBeforeNewSession() && !CheckCredentials()) {
    FSessions.Discard(FState.Session);
    SendChallenge(AResponse);
    return false;
  }
  return true;
}

void TKXServer::NewSession(const TKXStartRequest& AStart, std::string& AStartURL) {
  TKXServerControllerBase& C = Controller();
  TWebRequest* Request = AStart.Request;
  const TKXBrowserType Browser = DetermineBrowser(AStart.BrowserText);
  TSkStringList Params;
  std::string ScriptName, Referer, Tag;
  if (Request) {
    Params = Request->QueryFields();
    ScriptName = Request->ScriptName();
    Referer = Request->Referer();
    Tag = Request->QueryFields().Values("bind");
  }
  auto Made = std::make_unique<TKXApplication>(C, Browser, AStart.BrowserText, AStart.ClientIP, AStart.AuthUser,
                                               AStart.AuthPassword, Referer, Params, ScriptName);
  if (!Tag.empty()) Made->SetTaggedSessionName(Tag);
  // A script name that already holds the URL base gets no second copy: with base "/app" and script
  // "/app/x", the start address begins "/app/x/".
  const std::string Base = ScriptName.find(Made->AppURLBase()) != std::string::npos ? std::string() : Made->AppURLBase();
  AStartURL = Base + ScriptName + "/" + C.ExecCmd();
  switch (C.SessionTrackingMethod()) {
    case tmURL:
    case tmHidden:
      // URL and hidden tracking put track id 0 and the session id into the start address; under
      // cookie tracking the cookie carries them.
      AStartURL += "/0/" + Made->AppID();
      break;
    case tmCookie:
      break;
    default:
      throw EKXException("Unknown session tracking method");
  }
  Made->SetFormFactory(&Environment().MainForms());
  Made->SetLiveHub(&Environment().Live());
  FState.Session = FSessions.AddSessionAndLock(std::move(Made));
  // Registered and locked from here: a failure must take it out again, or every refused start
  // would leave a session behind until it expires.
  try {
    Bind(Request, AStart.Response);
    TKXApplication* S = FState.Session.Get();
    TKXBaseForm* Chosen = nullptr;
    C.DoNewSession(S, Chosen);
    // KXCast gives null for a form that is no TKXAppForm. That is an error only when the hook
    // chose a form and page mode made none.
    TKXAppForm* MainForm = KXCast<TKXAppForm>(static_cast<TKXComponent*>(Chosen));
    if (TKXAppForm* Page = CreatePageForm(S)) {
      MainForm = Page;   // what the hook made stays the session's and goes with it
    } else if (Chosen) {
      if (!MainForm) throw EKXException("Form must be an application form.");
    } else {
      const TKXClientType Client = S->ClientType();
      // When no form was chosen, only HTML 4.0, HTML 3.2 and WAP clients get the environment's
      // main form.
      if (Client != ctHTML40 && Client != ctHTML32 && Client != ctWAP) throw EKXException("Unknown client type.");
      MainForm = Environment().MainForms().CreateAppForm(*S);
      if (!MainForm) throw EDeviceNotSupported("Device not supported");
    }
    MainForm->Show();
  } catch (...) {
    FSessions.Discard(FState.Session);
    throw;
  }
}

TKXAppForm* TKXServer::CreatePageForm(TKXApplication* ASession) {
  if (FState.Path.PageFormClass.empty()) return nullptr;
  return TKXAppForm::CreateOfClass(Environment().Classes().FindClass(FState.Path.PageFormClass), ASession);
}

void TKXServer::Bind(TWebRequest* ARequest, TWebResponse* AResponse) {
  TKXApplication* S = FState.Session.Get();
  // Without a request, the session gets no file list.
  S->SetFileList(ARequest ? &ARequest->Files() : nullptr);
  S->Initialize(ARequest, AResponse);
}

void TKXServer::Exec(unsigned ATrackID, TCmdCondition ACommand, TWebRequest* ARequest, TWebResponse* AResponse) {
  TKXApplication* S = FState.Session.Get();
  Bind(ARequest, AResponse);
  try {
    KXExecuteSession(S, ATrackID, ACommand, FState.Params);
    // Released forms are freed only after a run that succeeded. On an exception the session is
    // unbound and the exception passes on.
    S->FreeReleasedForms();
  } catch (...) {
    S->UnInitialize();
    throw;
  }
  S->UnInitialize();
  if (!S->Terminated()) return;
  // The request is over for this session: give it up first, then have the registry end it.
  const std::string ID = S->AppID();
  FState.Session.Release();
  FSessions.Terminate(ID);
}

void TKXServer::ApplyWindowSize(TWebRequest* ARequest, TWebResponse* AResponse, bool AReply) {
  TKXApplication* S = FState.Session.Get();
  Bind(ARequest, AResponse);
  auto* Form = KXCast<TKXForm>(static_cast<TKXComponent*>(S->ActiveForm()));
  if (Form && Form->IsHTML40Form()) {
    const TSkStringList& P = FState.Params;
    // A missing or non-numeric size field keeps the form's current width or height.
    const int Width = StrToIntDef(P.Values("KX_width"), Form->Width());
    const int Height = StrToIntDef(P.Values("KX_height"), Form->Height());
    Form->ResizeTo(Width, Height);
    S->SetFormSize(Width, Height);
    Log().Log("Resize: " + std::to_string(Width) + "," + std::to_string(Height));
    if (AReply && AResponse)
      AResponse->SetContent("<html><head><script>" + Form->ResizeScript(Form->RenderRequest()) + "\r\n" + kKXTopFunction +
                            "KXTop().GSubmitting=false;" + "\r\n" + "</script></head></html>");
  }
  S->UnInitialize();
}

void TKXServer::CommandStart(TWebRequest* ARequest, TWebResponse* AResponse) {
  TKXServerControllerBase& C = Controller();
  FState.Cacheable = false;
  std::string StartURL;
  if (!StartSession(ARequest, AResponse, StartURL)) return;
  // An HTML 4.0 form starts with the size probe, whose post brings the window size back to the
  // exec address.
  if (HasHTML40ActiveForm(FState.Session.Get())) {
    std::string SubmitURL = FState.Session->AppURLBase() + "/" + FState.ExecWord;
    if (C.SessionTrackingMethod() == tmURL) SubmitURL += "/0/" + FState.SessionID;
    // When the exec word is the re-entry word under cookie tracking, the start request's query is
    // carried over to the probe's post.
    if (C.SessionTrackingMethod() == tmCookie && FState.ExecWord == FTracking.ReEntryWord() && !ARequest->Query().empty())
      SubmitURL += "?" + ARequest->Query();
    AResponse->SetContent(FPages.SizeProbe(SubmitURL, FState.SessionID, FState.Session->TrackID()));
    // Under cookie tracking, the cookie goes out with the probe so that its post finds the new
    // session.
    if (C.SessionTrackingMethod() == tmCookie) FTracking.SetSessionCookies(AResponse);
  } else if (C.SessionTrackingMethod() == tmHidden) {
    const TSkStringList& Run = FState.Session->RunParams();
    // Hidden tracking runs the first exec in this same request. Fields named like any of the
    // session's RunParams entries are removed from it first.
    for (int I = 0; I < Run.Count(); ++I) {
      const int At = FState.Params.IndexOfName(Run.Names(I));
      if (At >= 0) FState.Params.Delete(At);
    }
    RunExec(ARequest, AResponse, 0, cmdExec);
  } else {
    if (C.SessionTrackingMethod() == tmCookie) FTracking.SetSessionCookies(AResponse);
    FTracking.ProtectCookies(*ARequest, *AResponse);   // a redirect goes out at once
    // Other clients are sent to the start address that NewSession built.
    AResponse->SendRedirect(StartURL);
  }
  Log().Log(FormatDayAndTime(NowLocal()) + " New session: " + FState.SessionID);
}

void TKXServer::CommandExec(TWebRequest* ARequest, TWebResponse* AResponse) {
  const unsigned Track = TrackIDNumber();
  // An exec may be cached only when it carries a track id; the first one, with 0, never is.
  FState.Cacheable = Track != 0;
  if (Track == 0 && HasHTML40ActiveForm(FState.Session.Get())) ApplyWindowSize(ARequest, AResponse, false);
  if (!CheckSessionCredentials()) return SendChallenge(AResponse);
  RunExec(ARequest, AResponse, Track, cmdExec);
}

void TKXServer::RunExec(TWebRequest* ARequest, TWebResponse* AResponse, unsigned ATrackID, TCmdCondition ACommand) {
  Exec(ATrackID, ACommand, ARequest, AResponse);
  Log().Log("Execute: " + FState.SessionID);
}

// A stop may send the browser on, but only to this host or to one the operator allowed: anyone with
// a session of their own could otherwise make links on this host that land on another site.
// The request's Host is not asked: whoever sends the request chooses it.
std::string TKXServer::StopRedirectTarget(TWebRequest* ARequest, const std::string& ARest) {
  const TKXOrigin Where = TKXOrigin::OfRedirect(ARest);
  if (TKXOrigin::Parse(Controller().Security().ApplicationAddress).Admits(Where))
    return (Where.Scheme == "https" ? "https://" : "http://") + ARest;
  for (const std::string& Allowed : Controller().AllowedRedirectHosts())
    if (TKXOrigin::Parse(Allowed).Admits(Where)) return (Where.Scheme == "https" ? "https://" : "http://") + ARest;
  // A target that is neither admitted by the application address nor by an allowed host falls back
  // to this application's start address.
  return FPages.StartAddress(*ARequest);
}

void TKXServer::CommandStop(TWebRequest* ARequest, TWebResponse* AResponse) {
  FState.Cacheable = false;
  Log().Log("Explicit Stop: " + FState.SessionID);
  if (!CheckSessionCredentials()) return SendChallenge(AResponse);
  if (Controller().SessionTrackingMethod() == tmCookie) {
    // Under cookie tracking, the answer replaces the session cookie with the id followed by "_".
    TCookie& Cookie = AResponse->Cookies().Add();
    Cookie.SetName("Kexalo_" + Controller().AppNameNoBlanks());
    Cookie.SetValue(FState.SessionID + "_");
    Cookie.SetPath(FState.Session->AppURLBase());
    Cookie.SetExpires(NowLocal() + TimeZoneBiasDays() - 1000 + 2);
  }
  const std::string& Rest = FState.Path.RemainingPath;
  // Only a stop with a path after its word redirects; the session ends either way.
  if (!Rest.empty()) {
    FTracking.ProtectCookies(*ARequest, *AResponse);   // a redirect goes out at once
    AResponse->SendRedirect(StopRedirectTarget(ARequest, Rest));
  }
  const std::string ID = FState.SessionID;
  // As in Exec, the lock is given up before the registry ends the session.
  ReleaseSession();
  FSessions.Terminate(ID);
}

void TKXServer::CommandPush(TWebRequest* ARequest, TWebResponse* AResponse) {
  TKXApplication* S = FState.Session.Get();
  TKXLiveState& Live = S->Live();
  int64_t Applied = 0;
  // "seq" is the page's report of what it applied; a missing, non-numeric or negative value counts
  // as 0.
  if (!TryStrToInt64(FState.Params.Values("seq"), Applied) || Applied < 0) Applied = 0;
  std::string Document;
  // An answer the page has not yet applied is sent again unchanged. With Unacknowledged at seq 5,
  // an applied 4 resends it, while an applied 5 drops it and renders anew.
  if (Live.Unacknowledged && Live.Unacknowledged->Seq > static_cast<uint64_t>(Applied)) {
    Document = Live.Unacknowledged->Document;   // lost on its way: the same answer again
  } else {
    Live.Unacknowledged.reset();
    Bind(ARequest, AResponse);
    try {
      Document = KXRenderLiveChanges(S);
    } catch (...) {
      S->UnInitialize();
      throw;
    }
    S->UnInitialize();
  }
  if (Document.empty()) {
    const TKXLiveHub& Hub = Environment().Live();
    // With nothing to send, the answer is parked until the hub's wait time-out, filled with the
    // empty answer if nothing comes. When it cannot be parked, the empty answer goes at once.
    if (auto Parked = AResponse->Park(Hub.WaitTimeOut(), KXLiveFill(KXLiveEmptyAnswer()))) return Live.Wait(std::move(Parked));
    Document = KXLiveEmptyAnswer();
  }
  AResponse->SetContentType(kKXLiveContentType);
  AResponse->SetContent(Document);
}

void TKXServer::CommandUnknown(TWebRequest* ARequest, TWebResponse* AResponse) {
  TKXServerControllerBase& C = Controller();
  const std::string& Word = FState.Path.CommandWord;
  Log().Log("Unrecognized Command: " + Word + ":" + FState.SessionID);
  // The OnInvalidCommand handler comes first, then the configured InvalidCommandURL. Without
  // either, the word becomes an exception and so an error page.
  if (C.OnInvalidCommand) {
    C.DoInvalidCommand(ARequest, AResponse, "Unrecognized Command: :" + Word + ":" + FState.SessionID);
  } else if (!C.InvalidCommandURL().empty()) {
    AResponse->SendRedirect(C.InvalidCommandURL());
  } else {
    throw EKXException("Unrecognized Command: : " + Word + ":" + FState.SessionID);
  }
}

// ---------------------------------------------------------------------------------------------
// Failures: each exception class raised while a request is dispatched gets its answer

struct TKXServer::TErrorAnswer {
  // Matches tests the exception's dynamic type; Answer is the member that writes the answer for
  // it.
  bool (*Matches)(const std::exception& AException);
  void (TKXServer::*Answer)(const std::exception& AException, TWebRequest* ARequest, TWebResponse* AResponse);
};

namespace {
template <class E>
bool IsA(const std::exception& AException) {
  return dynamic_cast<const E*>(&AException) != nullptr;
}
}  // namespace

// Entries are tried in order and matched by dynamic_cast, so a subclass takes the first entry of
// any class it derives from. Exceptions matching none get the application error answer.
const TKXServer::TErrorAnswer TKXServer::kErrorAnswers[] = {
    {IsA<ENoCookieSupportException>, &TKXServer::AnswerNoCookies},
    {IsA<EUnknownBrowserException>, &TKXServer::AnswerUnknownBrowser},
    {IsA<EInvalidSession>, &TKXServer::AnswerInvalidSession},
    {IsA<EDeviceNotSupported>, &TKXServer::AnswerDeviceNotSupported},
};

void TKXServer::HandleException(const std::exception& AException, TWebRequest* ARequest, TWebResponse* AResponse) {
  for (const TErrorAnswer& E : kErrorAnswers)
    if (E.Matches(AException)) return (this->*E.Answer)(AException, ARequest, AResponse);
  AnswerApplicationError(AException, ARequest, AResponse);
}

void TKXServer::AnswerNoCookies(const std::exception& AException, TWebRequest* ARequest, TWebResponse* AResponse) {
  ServeReference(ARequest, AResponse, Controller().NoCookieSupport(), AException, false);
}

void TKXServer::AnswerUnknownBrowser(const std::exception& AException, TWebRequest* ARequest, TWebResponse* AResponse) {
  ServeReference(ARequest, AResponse, Controller().UnknownBrowser(), AException, true);
}

void TKXServer::AnswerDeviceNotSupported(const std::exception& AException, TWebRequest* ARequest,
                                         TWebResponse* AResponse) {
  ServeReference(ARequest, AResponse, Controller().DeviceNotSupported(), AException, false);
}

void TKXServer::AnswerApplicationError(const std::exception& AException, TWebRequest* ARequest,
                                       TWebResponse* AResponse) {
  bool Handled = false;
  // The application's own answer stands only when a handler is assigned and reports the exception
  // handled; otherwise the framework's error page is written.
  const bool Assigned = Controller().DoException(FState.Session.Get(), AException, Handled);
  if (!(Assigned && Handled)) FPages.ServerError(*ARequest, *AResponse, &AException, "Error");
}

void TKXServer::AnswerInvalidSession(const std::exception& AException, TWebRequest* ARequest, TWebResponse* AResponse) {
  TKXServerControllerBase& C = Controller();
  const TCmdCondition Command = FState.Path.Command;
  if (Command == cmdReentry && FTracking.ReEntryAutoCreates()) {
    // A re-entry into a session that is gone starts a new one and runs the re-entry in it.
    FState.Cacheable = false;
    std::string StartURL;
    if (!StartSession(ARequest, AResponse, StartURL)) return;
    // The new session's cookies go on the answer before the re-entry runs in it, so the next
    // request finds that session.
    FTracking.SetSessionCookies(AResponse);
    RunExec(ARequest, AResponse, 0, cmdReentry);
    return;
  }
  // A re-entry uses the re-entry options' invalid-session reference; every other command uses the
  // session time-out reference.
  TKXFileReference& Ref = Command == cmdReentry ? C.ReEntryOptions().InvalidSession() : C.SessionTimeoutURL();
  if (Command == cmdCallback || Command == cmdPush) {
    // The address is a script string inside an XML text: encoded for both.
    auto Literal = [](const std::string& AURL) {
      return "<response><execute><literal>window.location.href=\"" + TextToHTML(TextToJSStringLiteral(AURL), false) +
             "\"</literal></execute></response>";
    };
    // A callback or push cannot be redirected, so its answer is a script that moves the page. A
    // configured file is reached through the files URL by its bare name: "pages/gone.html" becomes
    // the files URL plus "gone.html".
    if (!Ref.URL().empty())
      AResponse->SetContent(Literal(Ref.URL()));
    else if (!Ref.Filename().empty())
      AResponse->SetContent(Literal(C.GetFilesURL() + std::filesystem::path(Ref.Filename()).filename().string()));
    else
      AResponse->SetContent(FPages.TimeoutAnswer(*ARequest));
    return;
  }
  // Other commands get, in turn: the URL written as a script redirect, the file served, or an
  // error page. A re-entry's error page shows the exception; every other command gets the
  // SESSIONTIMEOUT template.
  if (!Ref.URL().empty())
    AResponse->SetContent(TKXMessagePages::RedirectAsPartial(Ref.URL()));
  else if (!Ref.Filename().empty())
    TKXFileResponses::ServeFile(*ARequest, *AResponse, Ref.QualifiedPath(C.FilesDir(), C.AllowSubFolders()));
  else if (Command == cmdReentry)
    FPages.ServerError(*ARequest, *AResponse, &AException, "Error");
  else
    FPages.ServerError(*ARequest, *AResponse, nullptr, "SESSIONTIMEOUT");
}

void TKXServer::ServeReference(TWebRequest* ARequest, TWebResponse* AResponse, TKXFileReference& AReference,
                               const std::exception& AException, bool ARedirectFileToFilesURL) {
  // A configured URL wins over a file; with neither, the error page for the exception is written.
  if (!AReference.URL().empty()) {
    AResponse->SendRedirect(AReference.URL());
  } else if (!AReference.Filename().empty()) {
    if (ARedirectFileToFilesURL) {
      AResponse->SendRedirect(AReference.Location(Controller().GetFilesURL(), Controller().FilesDir()));
    } else {
      TKXFileResponses::ServeFile(*ARequest, *AResponse,
                                  AReference.QualifiedPath(Controller().FilesDir(), Controller().AllowSubFolders()));
      // A file answer that failed must not be cached for the address.
      if (AResponse->StatusCode() != 200) FState.Cacheable = false;
    }
  } else {
    // The stream is cleared so that the error page text is what goes out.
    AResponse->SetContentStream(nullptr);
    AResponse->SetContent(FPages.Error(*ARequest, AException));
  }
}
