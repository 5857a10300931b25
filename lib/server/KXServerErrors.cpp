// Error mapping: each exception class raised while a request is dispatched gets its answer.
#include "server/KXServer.h"

#include <filesystem>

#include "core/KXException.h"
#include "core/KXFileReference.h"
#include "core/KXTextEncoding.h"
#include "server/KXServerControllerBase.h"
#include "session/KXApplication.h"
#include "SkStrUtils.h"
#include "SkStream.h"
#include "SkWebResponse.h"

namespace fs = std::filesystem;

void TKXServer::ServeServerError(TWebRequest* ARequest, TWebResponse* AResponse, const std::exception* AException,
                                 const std::string& ATemplate) {
  AResponse->SetExpires(-1);
  AResponse->SetStatusCode(500);
  AResponse->SetReasonString("Server error");
  // Drops any stream set earlier so that the text content set next is the body.
  AResponse->SetContentStream(nullptr);
  // The exception's own error page is built only for the "Error" template with a non-null
  // exception; any other template is rendered as a message with no exception.
  AResponse->SetContent(ATemplate == "Error" && AException ? ServeError(ARequest, *AException)
                                                           : ServeMessage(ARequest, ATemplate, nullptr, "", ""));
  AResponse->SetCustomHeader("Pragma", "no-cache");
}

void TKXServer::ServeReference(TWebRequest* ARequest, TWebResponse* AResponse, TKXFileReference& AReference,
                               const std::exception& AException, bool ARedirectFileToFilesURL) {
  // A URL wins over a file name; with neither set, the generic error page for the exception is
  // served.
  if (!AReference.URL().empty()) {
    AResponse->SendRedirect(AReference.URL());
  } else if (!AReference.Filename().empty()) {
    if (ARedirectFileToFilesURL) {
      AResponse->SendRedirect(AReference.Location(Controller().GetFilesURL(), Controller().FilesDir()));
    } else {
      ServeFile(ARequest, AResponse, AReference.QualifiedPath(Controller().FilesDir(), Controller().AllowSubFolders()));
      // A file that could not be served with status 200 makes the whole answer uncacheable.
      if (AResponse->StatusCode() != 200) FState.Cacheable = false;
    }
  } else {
    AResponse->SetContentStream(nullptr);
    AResponse->SetContent(ServeError(ARequest, AException));
  }
}

// A callback of a session that is gone gets the time-out page a submit would get, written by the
// answer's script: an empty answer would leave the page looking alive while nothing works.
std::string TKXServer::TimeoutAnswer(TWebRequest* ARequest) {
  const std::string Page = ServeMessage(ARequest, "SESSIONTIMEOUT", nullptr, "", "");
  // The offset 10 is the length of "<script>\r\n", so the extract starts after it; To below From +
  // 10 means no script body, and an empty answer is returned.
  const size_t From = Page.find("<script>\r\n"), To = Page.rfind("\r\n</script>");
  if (From == std::string::npos || To == std::string::npos || To < From + 10) return {};
  const std::string Script = Page.substr(From + 10, To - From - 10) + "KXTop().document.close();";
  // Each "]]>" in the script is split across two CDATA sections, so the script cannot end the
  // section early.
  return "<response><execute><literal><![CDATA[" + ReplaceAll(Script, "]]>", "]]]]><![CDATA[>") +
         "]]></literal></execute></response>";
}

void TKXServer::HandleException(const std::exception& AException, TWebRequest* ARequest, TWebResponse* AResponse) {
  TKXServerControllerBase& C = Controller();
  const TCmdCondition Command = FState.Path.Command;
  // The exception's class picks the answer, tried in this order; anything unmatched falls to the
  // application's OnException.
  if (dynamic_cast<const ENoCookieSupportException*>(&AException)) {
    ServeReference(ARequest, AResponse, C.NoCookieSupport(), AException, false);
  } else if (dynamic_cast<const EUnknownBrowserException*>(&AException)) {
    ServeReference(ARequest, AResponse, C.UnknownBrowser(), AException, true);
  } else if (dynamic_cast<const EInvalidSession*>(&AException)) {
    if (Command == cmdReentry && ReEntryAutoCreates()) {
      // A re-entry into a session that is gone starts a new one and runs the re-entry in it.
      FState.Cacheable = false;
      std::string StartURL;
      // When no session could be started, nothing more is written here.
      if (!StartSession(ARequest, AResponse, StartURL)) return;
      SetSessionCookies(AResponse);
      RunExec(ARequest, AResponse, 0, cmdReentry);
      return;
    }
    // A re-entry uses the re-entry page for invalid sessions; every other command uses the session
    // time-out page.
    TKXFileReference& Ref = Command == cmdReentry ? C.ReEntryOptions().InvalidSession() : C.SessionTimeoutURL();
    if (Command == cmdCallback && Command != cmdReentry) {
      // The address is a script string inside an XML text: encoded for both.
      auto Literal = [](const std::string& AURL) {
        return "<response><execute><literal>window.location.href=\"" + TextToHTML(TextToJSStringLiteral(AURL), false) +
               "\"</literal></execute></response>";
      };
      if (!Ref.URL().empty())
        AResponse->SetContent(Literal(Ref.URL()));
      else if (!Ref.Filename().empty())
        AResponse->SetContent(Literal(C.GetFilesURL() + fs::path(Ref.Filename()).filename().string()));
      else
        AResponse->SetContent(TimeoutAnswer(ARequest));
      return;
    }
    // For a normal submit the order is the same as for callbacks. With no page set, a re-entry
    // shows the exception's error page, and any other command gets the SESSIONTIMEOUT template.
    if (!Ref.URL().empty())
      AResponse->SetContent(RedirectAsPartial(Ref.URL()));
    else if (!Ref.Filename().empty())
      ServeFile(ARequest, AResponse, Ref.QualifiedPath(C.FilesDir(), C.AllowSubFolders()));
    else if (Command == cmdReentry)
      ServeServerError(ARequest, AResponse, &AException, "Error");
    else
      ServeServerError(ARequest, AResponse, nullptr, "SESSIONTIMEOUT");
  } else if (dynamic_cast<const EDeviceNotSupported*>(&AException)) {
    ServeReference(ARequest, AResponse, C.DeviceNotSupported(), AException, false);
  } else {
    bool Handled = false;
    // DoException reports whether a handler is assigned. The 500 page is suppressed only when a
    // handler exists and also sets Handled.
    const bool Assigned = C.DoException(FState.Session.Get(), AException, Handled);
    if (!(Assigned && Handled)) ServeServerError(ARequest, AResponse, &AException, "Error");
  }
}
