/*
 * Runs one request of a session, from the posted parameters to the response. KXExecuteSession
 * picks the path by command and track id: a callback, a submit of the current page, a submit from
 * an out-of-date page, or a reentry. KXExecuteActiveForm runs the active form, advances the track
 * id and calls KXPrepareActiveForm; the response is then a termination page, a redirect, a
 * continuation page or the rendered form. Callbacks answer with an XML document of updates and
 * scripts instead. KXRunLiveWork and KXRenderLiveChanges share the session's live state
 * (ChangesPending, FormChanged, LastSeq, Unacknowledged), so work posted outside a click becomes a
 * numbered answer later.
 */
#include "forms/KXFormSubmission.h"

#include <algorithm>
#include <chrono>

#include "core/KXCast.h"
#include "session/KXApplication.h"
#include "core/KXBrowser.h"
#include "core/KXException.h"
#include "core/KXEnvironment.h"
#include "forms/KXForm.h"
#include "session/KXServerControllerIntf.h"
#include "core/KXStreams.h"
#include "core/KXTextEncoding.h"
#include "SkDateTime.h"
#include "SkStrUtils.h"
#include "SkWebRequest.h"
#include "SkWebResponse.h"

namespace {

// Shown by KXExecuteSession when a stale post is not handled by the back-button event and the
// controller asks for the warning.
const char* const kResyncWarning =
    "You have attempted to post or refresh data from a page that  depends on information that is no longer "
    "available to the server application.\r\n\r\nYour attempted changes will be ignored. You will now be resynced "
    "to the current place in the application.";
// Used for every callback answer, including the empty one sent for a stale or nameless callback.
const char* const kCallBackContentType = "text/xml; charset=UTF-8";
const char* const kNoCache = "<meta http-equiv=\"cache-control\" content=\"no-cache\">\r\n"
                             "<meta http-equiv=\"pragma\" content=\"no-cache\">";
// The two WAP prologues: KXTerminateApplication picks the WML one when the active form's output is
// WML, and this one otherwise.
const char* const kXHTMLMPPrologue =
    "<?xml version=\"1.0\"?>\r\n<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile 1.0//EN\" "
    "\"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\r\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n";
const char* const kWMLPrologue = "<?xml version=\"1.0\"?>\r\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
                                 "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\r\n<wml>\r\n";
const char* const kWMLHead = "<head>\r\n<meta http-equiv=\"cache-control\" content=\"no-cache\"/>\r\n<meta "
                             "http-equiv=\"pragma\" content=\"no-cache\"/>\r\n</head>\r\n";

// Callers check the result for null before using it as a TKXForm.
TKXForm* AsForm(TKXBaseForm* AForm) { return KXCast<TKXForm>(static_cast<TKXComponent*>(AForm)); }

// A null form, or one that is not a TKXForm, counts as not partial.
bool PartialForm(TKXBaseForm* AForm) {
  TKXForm* Form = AsForm(AForm);
  return Form && Form->FormOutput() == foHTML40 && Form->UpdateMode() == umPartial;
}

// A response counts as filled when it has a content stream or raw content; no other field is
// checked.
bool HasContent(TWebResponse* AResponse) {
  return AResponse && (AResponse->ContentStream() || !AResponse->RawContent().empty());
}

// True when the handler wrote nothing and asked for no redirect. Only then does
// KXExecuteActiveForm advance the track id and prepare the form.
bool NothingSent(TKXApplication* ASession) {
  return ASession->Response() && !HasContent(ASession->Response()) && ASession->RedirectURL().empty();
}

// BeforeRender may hand back another form. It is shown and prepared again so that the form action
// and the connection and browser checks follow the form actually rendered.
void RenderActiveForm(TKXApplication* ASession) {
  IKXServerController& C = ASession->Controller();
  TKXBaseForm* Form = ASession->ActiveForm();
  if (!Form) return;
  if (!ASession->Terminated()) {
    TKXBaseForm* NewForm = nullptr;
    C.DoBeforeRender(ASession, Form, NewForm);
    if (NewForm) {
      NewForm->Show();
      KXPrepareActiveForm(ASession);
      Form = NewForm;
    }
  }
  // The page in the server's storage and encoding; its pieces join it in that encoding.
  const TKXEnvironment& Env = ASession->Environment();
  TKXRenderStream Page(Env.Render(), Env.Folders().Temp);
  // The time sent to the metrics covers GenerateForm only, not DoAfterRender.
  const auto Started = std::chrono::steady_clock::now();
  Form->GenerateForm(Page);
  Env.Metrics().PageRendered(std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count());
  C.DoAfterRender(ASession, Form);
  // The page's bytes go out as rendered: already in the page's character set, which the
  // response's own text conversion knows nothing about.
  std::string Bytes = Page.TakeBytes();
  // An empty render leaves the response's content as it was.
  if (!Bytes.empty()) ASession->Response()->SetRawContent(std::move(Bytes));
  // Only a full page, not a partial update, marks the live state as rendered.
  if (!ASession->IsPartialUpdate()) ASession->Live().PageRendered();
}

// A partial update's response loads into a frame, so a script moves the top window; a full page
// uses an immediate meta refresh with no-cache headers.
void WriteRedirectPage(TKXApplication* ASession, TWebResponse* AResponse) {
  const std::string& URL = ASession->RedirectURL();
  AResponse->SetCustomHeader("Connection", "close");
  const std::string R = ASession->IsPartialUpdate()
                            ? std::string("<script>") + kKXTopFunction + " KXTop().window.location.href = \"" +
                                  TextToJSStringLiteral(URL) + "\";</script>"
                            : "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0;URL=" + TextToHTML(URL, false) + "\">\r\n" + kNoCache;
  AResponse->SetContent("<html>\r\n<head>\r\n" + R + "\r\n</head></html>");
}

// Resubmits the page after an upload, or after a partial update that showed another form. It uses
// the hidden submit form when AHidden is set, and SubmitNextFile when a control was posted, so the
// new track id reaches the server.
void WriteContinuationPage(TKXApplication* ASession, TWebResponse* AResponse, bool AHidden,
                           const TSkStringList& APosted) {
  IKXServerController& C = ASession->Controller();
  const std::string H = AHidden ? "Hidden" : "";
  // Both come from the post: written into the script only as string literal content.
  const std::string Control = TextToJSStringLiteral(APosted.Values("KX_MainPageSubmitControl"));
  const std::string Param = TextToJSStringLiteral(APosted.Values("KX_MainPageSubmitControlParam"));
  const std::string Track = std::to_string(ASession->TrackID());
  const std::string Next = "KXTop().SubmitNextFile('" + Control + "','" + Param + "');";
  // Both flags are reset before the submit runs, in either tracking branch.
  const std::string Unlock = "KXTop().GSubmitting = false; KXTop().ValidClick = true;";
  // With hidden-field tracking the address stays as it is; only the form's track id field is
  // rewritten.
  if (C.SessionTrackingMethod() == tmHidden) {
    const std::string S = Control.empty() ? "KXTop().document." + H + "SubmitForm.submit();" : Next;
    AResponse->SetContent(std::string("<html><head>\r\n<script>") + kKXTopFunction + Unlock + "\r\n" +
                          "KXTop().document." + H + "SubmitForm.KX_TrackID_.value = " + Track + ";\r\n" + S +
                          "\r\n</script>\r\n</head></html>");
    return;
  }
  const std::string& Exec = C.ExecCmd();
  // For example, with track 12 and exec command EXEC, cookie tracking gives base/EXEC?<AppID>12
  // and URL tracking gives base/EXEC/12/<AppID>.
  const std::string URL = C.SessionTrackingMethod() == tmCookie
                              ? ASession->AppURLBase() + "/" + Exec + "?" + ASession->AppID() + Track
                              : ASession->AppURLBase() + "/" + Exec + "/" + Track + "/" + ASession->AppID();
  const std::string S = Control.empty() ? "KXTop().document." + H + "SubmitForm.action=p;\r\nKXTop().document." + H +
                                              "SubmitForm.submit();"
                                        : "KXTop().getSubmitForm().action=p;\r\n" + Next;
  AResponse->SetContent(std::string("<html><head><script>") + kKXTopFunction +
                        "var p = KXTop().location.protocol + \"//\" + KXTop().location.host + \"" + URL + "\";\r\n" +
                        Unlock + "\r\n" + S + "\r\n</script></head></html>");
}

// Uses the output of the session's form to tell the two WAP markups apart.
bool WMLOutput(TKXApplication* ASession) {
  // No active form counts as not WML, so the XHTML Mobile markup is chosen.
  TKXBaseForm* Form = ASession->ActiveForm();
  return Form && Form->FormOutput() == foWML;
}

// The session cookie carries the track id of the page just sent; a terminated session's is
// sent already expired so the browser drops it.
void SendSessionCookie(TKXApplication* ASession, TWebResponse* AResponse, bool AExpired) {
  // Only cookie tracking sends a cookie; the other methods carry the track id in the page.
  IKXServerController& C = ASession->Controller();
  if (C.SessionTrackingMethod() != tmCookie) return;
  // TDateTime counts days, so the offsets below are days.
  const TDateTime Now = NowLocal() + TimeZoneBiasDays();
  TCookie& Cookie = AResponse->Cookies().Add();
  Cookie.SetName("Kexalo_" + C.AppNameNoBlanks());
  Cookie.SetPath(ASession->AppURLBase());
  if (AExpired) {
    // The expired value has the application id but no track id, and the expiry lies 998 days
    // before Now.
    Cookie.SetValue(ASession->AppID() + "_");
    Cookie.SetExpires(Now - 1000 + 2);
    return;
  }
  Cookie.SetValue(ASession->AppID() + "_" + std::to_string(ASession->TrackID()));
  // SessionTimeOut is divided by 1440 as minutes into days; for example, 30 gives Now + 0.0208 +
  // 2. A timeout of zero or less sets no expiry.
  if (ASession->SessionTimeOut() > 0) Cookie.SetExpires(Now + ASession->SessionTimeOut() / 1440.0 + 2);
}

void SetWAPContentType(TKXApplication* ASession, TWebResponse* AResponse) {
  // Only WAP clients with a request are changed; every other response keeps its content type.
  if (ASession->ClientType() != ctWAP || !ASession->Request()) return;
  const std::string Accept = UpperCase(ASession->Request()->Accept());
  // Accept is upper-cased, so the match ignores case. XHTML is tested first, so an Accept naming
  // both gets application/xhtml+xml.
  if (Accept.find("XHTML") != std::string::npos)
    AResponse->SetContentType("application/xhtml+xml");
  else if (Accept.find("WAP.WML") != std::string::npos)
    AResponse->SetContentType("text/vnd.wap.wml");
}

// Scripts of a callback answer: the page is the one that sent it, so KXTop and topmost exist.
void AddTerminationScripts(TKXApplication* ASession, TKXCallBackResponse& AAnswer) {
  // A redirect wins over a terminate message. The message replaces the top document from a
  // zero-delay timer.
  if (!ASession->RedirectURL().empty()) {
    AAnswer.AddJavaScriptToExecute("window.location.href=\"" + TextToJSStringLiteral(ASession->RedirectURL()) + "\"");
  } else if (!ASession->TerminateMessage().empty()) {
    AAnswer.AddJavaScriptToExecute("KXTop().setTimeout('document.writeln(\"<html><body>" +
                                   TextToScriptedHTML(ASession->TerminateMessage(), false) +
                                   "</body></html>\");document.close();',0);");
  }
}

// The handler showed another form: the page reloads onto it by a full submit of its own form.
void AddFullSubmitScript(TKXApplication* ASession, TKXCallBackResponse& AAnswer, bool AWasPartial,
                         const TSkStringList& APosted) {
  IKXServerController& C = ASession->Controller();
  // The same resubmission as WriteContinuationPage, sent as a script of the callback answer and
  // addressed through topmost().
  const std::string H = AWasPartial ? "Hidden" : "";
  const std::string Control = TextToJSStringLiteral(APosted.Values("KX_MainPageSubmitControl"));
  const std::string Param = TextToJSStringLiteral(APosted.Values("KX_MainPageSubmitControlParam"));
  const std::string Track = std::to_string(ASession->TrackID());
  const std::string Unlock = "topmost().GSubmitting = false; topmost().ValidClick = true;\r\n";
  const std::string Next = "topmost().SubmitNextFile('" + Control + "','" + Param + "');";
  if (C.SessionTrackingMethod() == tmHidden) {
    AAnswer.AddJavaScriptToExecute(Unlock + "topmost().document." + H + "SubmitForm.KX_TrackID_.value = " + Track +
                                   ";\r\n" + (Control.empty() ? "topmost().document." + H + "SubmitForm.submit();" : Next) +
                                   "\r\n");
    return;
  }
  const std::string Base = ASession->AppURLBase() + "/" + C.ExecCmd();
  const std::string URL = C.SessionTrackingMethod() == tmCookie ? Base + "?" + ASession->AppID() + Track
                                                                 : Base + "/" + Track + "/" + ASession->AppID();
  const std::string Submit = Control.empty() ? "topmost().document." + H + "SubmitForm.action=p;\r\ntopmost().document." +
                                                   H + "SubmitForm.submit();"
                                             : "topmost().getSubmitForm().action=p;\r\n" + Next;
  AAnswer.AddJavaScriptToExecute("var p = topmost().location.protocol + \"//\" + topmost().location.host + \"" + URL +
                                 "\";\r\n" + Unlock + Submit + "\r\n");
}

// The same form stays: its changed controls, its pending script, and where it posts next.
void AddFormUpdates(TKXApplication* ASession, TKXCallBackResponse& AAnswer) {
  // In a callback GenerateForm fills AsyncAnswer rather than writing a page, so the stream is
  // discarded. Updates keep their order, with the form's own element first.
  if (TKXForm* Form = AsForm(ASession->ActiveForm()); Form && Form->IsHTML40Form()) {
    TKXRenderStream Unused(rnInMemory);
    Form->GenerateForm(Unused);
    for (const std::string& U : Form->AsyncAnswer().Updates) AAnswer.AddTagToUpdate(U);
    if (!Form->AsyncAnswer().Execute.empty()) AAnswer.AddJavaScriptToExecute(Form->AsyncAnswer().Execute);
  }
  // The submit address is set even when the form is not HTML 4.0.
  AAnswer.SetSubmitURL(ASession->ExecAction());
  if (ASession->Controller().SessionTrackingMethod() == tmHidden)
    AAnswer.AddJavaScriptToExecute("topmost().document.SubmitForm.KX_TrackID_.value = " +
                                   std::to_string(ASession->TrackID()) + ";");
}

// A callback of the current page: restore the posted values, run the named handler, answer with
// what changed. Every answer carries the session's track id: the callback moved it on, and the
// page's next callback, upload or submit must carry the new one whatever the tracking method.
void ExecuteCallBack(TKXApplication* ASession, TSkStringList& AParams) {
  TWebResponse* Response = ASession->Response();
  TKXCallBackResponse& Answer = ASession->CallBackResponse();
  // Clears whatever the session's answer held from an earlier callback.
  Answer.Initialize();
  TKXBaseForm* Before = ASession->ActiveForm();
  // The name is compared after the handler runs; an equal name means the same form stays and only
  // its changes are sent.
  const std::string BeforeName = Before ? Before->Name() : std::string();
  const bool WasPartial = PartialForm(Before);
  // Copied before execution, because KXExecuteActiveForm deletes the tracking query lines from
  // AParams.
  const TSkStringList Posted = AParams;
  // A session already terminated with a redirect runs no handler; the answer only carries the
  // redirect.
  if (!(ASession->Terminated() && !ASession->RedirectURL().empty())) KXExecuteActiveForm(ASession, AParams);
  if (!Response) return;
  // The cookie is sent expired when the handler terminated the session.
  SendSessionCookie(ASession, Response, ASession->Terminated());
  if (ASession->Terminated() || !ASession->RedirectURL().empty()) {
    AddTerminationScripts(ASession, Answer);
  } else {
    TKXBaseForm* After = ASession->ActiveForm();
    if (After && After->Name() == BeforeName)
      AddFormUpdates(ASession, Answer);
    else
      AddFullSubmitScript(ASession, Answer, WasPartial, Posted);
    // Terminating answers carry no track number.
    Answer.SetTrackNumber(std::to_string(ASession->TrackID()));
  }
  if (ASession->Live().Enabled()) Answer.SetLiveSeq(ASession->Live().LastSeq);
  // Any live changes went out in this answer, so none are pending.
  ASession->Live().ChangesPending = false;   // the answer carried them
  Response->SetContentType(kCallBackContentType);
  Response->SetContent(Answer.StreamResponse());
}

}  // namespace

// Exceptions derived from std::exception go to the controller and, when unhandled, to the log
// rather than the page; any other exception propagates before the live state is touched.
void KXRunLiveWork(TKXApplication* ASession, const TKXSessionWork& AWork) {
  TKXBaseForm* Before = ASession->ActiveForm();
  try {
    AWork(*ASession);
  } catch (const std::exception& E) {
    // Nobody clicked: the page is not the place for it.
    bool Handled = false;
    ASession->Controller().DoException(ASession, E, Handled);
    if (!Handled) ASession->Environment().Log().Log(std::string("Posted work failed: ") + E.what());
  }
  ASession->FreeReleasedForms();
  TKXLiveState& Live = ASession->Live();
  Live.ChangesPending = true;
  // Only the first form change since the flag was cleared is recorded, so FormChangedFromPartial
  // keeps the partial state of the form that was on the page.
  if (ASession->ActiveForm() != Before && !Live.FormChanged) {
    Live.FormChanged = true;
    Live.FormChangedFromPartial = PartialForm(Before);
  }
}

std::string KXRenderLiveChanges(TKXApplication* ASession) {
  TKXLiveState& Live = ASession->Live();
  TKXCallBackResponse Answer(ASession);
  if (ASession->Terminated() || !ASession->RedirectURL().empty()) {
    AddTerminationScripts(ASession, Answer);
  } else if (Live.FormChanged) {
    // An empty posted list means no submit control, so the script submits the whole form.
    AddFullSubmitScript(ASession, Answer, Live.FormChangedFromPartial, TSkStringList());
    Live.PageRendered();   // the reload brings the page up to date
  } else if (TKXForm* Form = AsForm(ASession->ActiveForm()); Form && Form->IsHTML40Form()) {
    // Rendered as a callback's changes are; the page's number stays, so its next submit or
    // callback is as current as before.
    const bool WasCallBack = ASession->IsCallBack();
    // The callback flag makes GenerateForm fill AsyncAnswer. The old flag is restored on both the
    // normal and the exception path.
    ASession->SetIsCallBack(true);
    try {
      TKXRenderStream Unused(rnInMemory);
      Form->GenerateForm(Unused);
    } catch (...) {
      ASession->SetIsCallBack(WasCallBack);
      throw;
    }
    ASession->SetIsCallBack(WasCallBack);
    // The form's own element comes with every answer; alone and empty it changes nothing.
    const auto& Updates = Form->AsyncAnswer().Updates;
    // An update counts only if it is not an empty element. For example, "<control
    // id=\"F\"></control>" has nothing after its first '>' except "</control>", so it is
    // unchanged; when every update is like that, none are sent.
    const bool Changed = std::any_of(Updates.begin(), Updates.end(), [](const std::string& U) {
      const size_t Open = U.find('>');
      return Open == std::string::npos || U.compare(Open + 1, std::string::npos, "</control>") != 0;
    });
    if (Changed)
      for (const std::string& U : Updates) Answer.AddTagToUpdate(U);
    if (!Form->AsyncAnswer().Execute.empty()) Answer.AddJavaScriptToExecute(Form->AsyncAnswer().Execute);
    // Forgetting changes only after they are copied means the next answer holds only what changes
    // after this one.
    Form->ForgetChanges();   // carried now: the next answer has only what changes after this
  }
  Live.ChangesPending = false;
  // With nothing to send, the empty string is returned and LastSeq does not advance.
  if (Answer.Updates().empty() && Answer.Scripts().empty()) return {};
  // The increment comes first: with LastSeq 4 this answer is number 5.
  Answer.SetLiveSeq(++Live.LastSeq);
  std::string Document = Answer.StreamResponse();
  // The document is kept with its number as the unacknowledged answer.
  Live.Unacknowledged = TKXLiveAnswer{Live.LastSeq, Document};
  return Document;
}

void KXPrepareActiveForm(TKXApplication* ASession) {
  IKXServerController& C = ASession->Controller();
  TKXBaseForm* Form = ASession->ActiveForm();
  std::string Action = ASession->ExecAction();
  // A partial-update form posts to the UPDATE command. With track 7, URL tracking gives
  // base/UPDATE/7/<AppID>, and any other method gives base/UPDATE?<AppID>7.
  if (PartialForm(Form)) {
    const std::string Track = std::to_string(ASession->TrackID());
    Action = C.SessionTrackingMethod() == tmURL ? ASession->AppURLBase() + "/UPDATE/" + Track + "/" + ASession->AppID()
                                                 : ASession->AppURLBase() + "/UPDATE?" + ASession->AppID() + Track;
  }
  // The action is set even when there is no active form.
  ASession->SetFormAction(Action);
  if (!Form) return;
  // A form whose connection mode does not match the request's security throws, and nothing is
  // rendered.
  switch (Form->ConnectionMode()) {
    case cmAny:
      break;
    case cmSecure:
      if (!ASession->SecureMode()) throw EKXException("Secure mode is required for this form.");
      break;
    case cmNonSecure:
      if (ASession->SecureMode()) throw EKXException("Non-Secure mode is required for this form.");
      break;
    default:
      throw EKXException("Unknown Connection mode");
  }
  // Only TKXForm forms with HTML 4.0 output are checked against their supported browsers; a
  // missing request checks an empty agent.
  if (Form->FormOutput() == foHTML40 && AsForm(Form)) {
    const std::string Agent = ASession->Request() ? ASession->Request()->UserAgent() : std::string();
    CheckBrowser(ASession->Browser(), Form->SupportedBrowsers(), Agent, true);
  }
}

void KXExecuteActiveForm(TKXApplication* ASession, TSkStringList& AParams) {
  IKXServerController& C = ASession->Controller();
  // The query of a cookie-tracking submit address arrives as a line of its own.
  const std::string Query = ASession->AppID() + std::to_string(ASession->TrackID());
  for (int I = AParams.Count() - 1; I >= 1; --I)
    if (AParams[I] == Query) AParams.Delete(I);
  // Called with an empty address before the form runs, so NothingSent below sees only a redirect
  // asked for by this request's handler.
  ASession->GoToURL("");
  try {
    TKXBaseForm* Active = ASession->ActiveForm();
    if (Active) {
      Active->Params() = AParams;
      const TKXBrowser B = ASession->Browser();
      // A partial-update form on a browser without JavaScript is switched to full updates, and the
      // switch stays on the form.
      if (PartialForm(Active) && !BrowserSupportsJS(B)) AsForm(Active)->SetUpdateMode(umAll);
      Active->ExecuteForm();
    }
    ASession->FreeReleasedForms();
  } catch (const std::exception& E) {
    // Released forms are freed on both paths before the exception is reported.
    ASession->FreeReleasedForms();
    bool Handled = false;
    C.DoException(ASession, E, Handled);
    if (!Handled) ASession->ShowMessage(E.what(), C.ExceptionDisplayMode(), "KXException.html");
  }
  // When the handler wrote a response or asked for a redirect, the track id stays the same.
  if (!NothingSent(ASession)) return;
  if (ASession->ActiveForm()) {
    // The page about to be sent gets a new track id, so a later post from the old page is seen as
    // out of date.
    ASession->SetTrackID(ASession->TrackID() + 1);
    KXPrepareActiveForm(ASession);
  } else {
    // With no active form left, the session ends.
    ASession->Terminate();
  }
}

void KXTerminateApplication(TKXApplication* ASession, TWebResponse* AResponse) {
  IKXServerController& C = ASession->Controller();
  const std::string& RawURL = ASession->RedirectURL();
  const std::string& RawMsg = ASession->TerminateMessage();
  // With neither an address nor a message, the response is left untouched.
  if (RawURL.empty() && RawMsg.empty()) return;
  // Drops any content stream, so the termination page is the only content.
  AResponse->SetContentStream(nullptr);
  // The message and the address are the application's text: encoded for markup, attribute values
  // and script strings (the partial-update redirect and the scripted message).
  const std::string Msg = TextToHTML(RawMsg, false);
  const std::string URL = TextToHTML(RawURL, false);
  const std::string ScriptURL = TextToJSStringLiteral(RawURL);
  // The delay is the controller's RedirectMsgDelay times ten; for example, 3 gives "30". It is
  // used only when there is a message.
  const std::string D = std::to_string(C.RedirectMsgDelay() * 10);
  const TKXClientType Client = ASession->ClientType();
  const bool WithMsg = !Msg.empty();
  std::string Page;
  if (!URL.empty()) {
    const std::string Delay = WithMsg ? D : "0";
    if (Client == ctHTML32) {
      Page = "<html>\r\n<head>\r\n<meta http-equiv=\"Refresh\" Content=\"" + Delay + ";URL=" + URL + "\">\r\n" +
             kNoCache + "\r\n</head>" + (WithMsg ? "\r\n<body>" + Msg + "</body></html>" : "</html>");
    } else if (Client == ctWAP && WMLOutput(ASession)) {
      // A WML timer of "0" is replaced by 3. Without a message the timer is 1.
      Page = std::string(kWMLPrologue) + kWMLHead + "<card ontimer=\"" + URL + "\">\r\n" +
             (WithMsg ? "<timer value=\"" + (D == "0" ? std::string("3") : D) + "\"/>\r\n<p>" + Msg + "</p>\r\n"
                      : std::string("<timer value=\"1\"/>\r\n")) +
             "</card></wml>";
    } else if (Client == ctWAP) {
      Page = std::string(kXHTMLMPPrologue) + "<head>\r\n<meta http-equiv=\"Refresh\" Content=\"" + Delay + ";URL=" +
             URL + "\">\r\n" + kNoCache + "\r\n</head>" +
             (WithMsg ? "<body>\r\n" + Msg + "\r\n</body></html>" : "</html>");
    } else {
      // As in WriteRedirectPage, a partial update moves the top window by script; the script gets
      // the address encoded as a string literal rather than as markup.
      const std::string R = ASession->IsPartialUpdate()
                                ? std::string("<script>\r\n") + kKXTopFunction + " KXTop().window.location.href = \"" +
                                      ScriptURL + "\";</script>"
                                : "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"" + Delay + ";URL=" + URL + "\">\r\n" + kNoCache;
      Page = "<html>\r\n<head>\r\n" + R + "\r\n</head>" + (WithMsg ? "<body>" + Msg + "</body></html>" : "</html>");
    }
  } else if (Client == ctHTML32) {
    Page = "<html><body>" + Msg + "\r\n</body></html>";
  } else if (Client == ctWAP && WMLOutput(ASession)) {
    Page = std::string(kWMLPrologue) + "<card id=\"cardterminate\" title=\"" + TextToHTML(C.AppName(), false) +
           "\" newcontext=\"true\">\r\n<p>\r\n" + Msg + "\r\n\r\n</p>\r\n</card>\r\n</wml>";
  } else if (Client == ctWAP) {
    Page = std::string(kXHTMLMPPrologue) + Msg + "\r\n</html>";
  } else {
    // With no address, an HTML 4.0 client gets the message written into the top window by a timer.
    Page = std::string("<html><head><script> ") + kKXTopFunction +
           "KXTop().setTimeout('document.writeln( \"<html><body>" + TextToScriptedHTML(RawMsg, false) +
           "</body></html>\");document.close();',0);</script></head></html>";
  }
  AResponse->SetContent(Page);
}

void KXExecuteSession(TKXApplication* ASession, unsigned ATrackID, int ACommand, TSkStringList& AParams) {
  IKXServerController& C = ASession->Controller();
  TWebResponse* Response = ASession->Response();
  // A reentry stores its parameters and raises the reentry event, then takes the same path as a
  // submit.
  if (ACommand == cmdReentry) {
    ASession->SetRunParams(AParams);
    C.DoReEntry(ASession);
  }
  if (Response) SetWAPContentType(ASession, Response);
  ASession->SetIsPartialUpdate(ACommand == cmdUpdate);
  ASession->SetIsCallBack(ACommand == cmdCallback);
  // A callback never falls through to rendering; it always ends in ExecuteCallBack or in the empty
  // answer.
  if (ACommand == cmdCallback) {
    // A callback without a name, or from a page that is out of date, runs nothing: the empty
    // answer leaves the page as it is, and a repeated callback never runs its handler twice.
    if (ATrackID == ASession->TrackID() && !AParams.Values("callback").empty())
      return ExecuteCallBack(ASession, AParams);
    if (Response) {
      Response->SetContentType(kCallBackContentType);
      Response->SetContent("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><response></response>");
    }
    return;
  }
  // A post carrying an older track id is stale and does not run the form, unless the back-button
  // event asks for it.
  const bool Current = ATrackID == ASession->TrackID();
  TKXBaseForm* Before = ASession->ActiveForm();
  const bool WasPartial = PartialForm(Before);
  const TSkStringList Posted = AParams;
  if (Current) {
    if (!(ASession->Terminated() && !ASession->RedirectURL().empty())) KXExecuteActiveForm(ASession, AParams);
  } else if (ACommand != cmdReentry) {
    bool Handled = false, Execute = false;
    if (C.HandlesBackButton())
      C.DoBackButton(static_cast<int>(ATrackID), static_cast<int>(ASession->TrackID()), Execute, Handled,
                     AParams.Values("KX_FormName"));
    if (!Handled) {
      // The resync warning is shown only when the event did not handle the stale post.
      if (C.ShowResyncWarning()) ASession->ShowMessage(kResyncWarning, smAlert);
    } else if (Execute) {
      KXExecuteActiveForm(ASession, AParams);
    }
  }
  if (!Response) return;
  if (ASession->Terminated()) {
    // A terminated session always gets an expired cookie and the termination page, whatever the
    // handler wrote.
    SendSessionCookie(ASession, Response, true);
    return KXTerminateApplication(ASession, Response);
  }
  // Only a current post renews the cookie; a stale one keeps the browser's cookie as it was.
  if (Current) SendSessionCookie(ASession, Response, false);
  if (HasContent(Response)) return;
  if (!ASession->RedirectURL().empty()) return WriteRedirectPage(ASession, Response);
  // An upload, or a partial update whose handler showed another form, resubmits instead of
  // rendering. The hidden submit form is used when the post was an update or came from a
  // partial-update form.
  if (Current && (ACommand == cmdUpload || (ACommand == cmdUpdate && ASession->ActiveForm() != Before)))
    return WriteContinuationPage(ASession, Response, ACommand == cmdUpdate || WasPartial, Posted);
  // Every remaining case renders the active form in full.
  RenderActiveForm(ASession);
}
