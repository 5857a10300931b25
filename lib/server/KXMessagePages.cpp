/*
 * Builds the HTML pages the server sends outside a session's normal rendering: the page that
 * measures the browser window, message and error pages from templates, a redirect and a time-out
 * answer for callbacks. Message reads a template from the template folder or else a built-in
 * resource, fills its {%...%} placeholders with encoded text, and, unless the browser is known to
 * lack scripting, wraps the page in a script that writes it into the top window. Error,
 * ServerError and TimeoutAnswer all go through Message, so a template change reaches each of them.
 */
#include "server/KXMessagePages.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "content/KXInternalFiles.h"
#include "core/KXException.h"
#include "core/KXFileReference.h"
#include "core/KXTextEncoding.h"
#include "server/KXServerControllerBase.h"
#include "session/KXApplication.h"
#include "SkStrUtils.h"
#include "SkWebRequest.h"
#include "SkWebResponse.h"

namespace {

// Every text from a request, a setting or a message is encoded before it joins the page, which
// a script may write. Quotes keep the page's own spelling ("&#34", "&#39", no semicolon) unless
// a digit or a semicolon follows, which would be read as part of the reference.
std::string MessageContentToHTML(std::string_view AContent) {
  const std::string Encoded = TextToScriptedHTML(AContent, false);
  std::string R;
  R.reserve(Encoded.size());
  for (size_t I = 0; I < Encoded.size();) {
    const bool Quote = Encoded.compare(I, 6, "&quot;") == 0;
    if (!Quote && Encoded.compare(I, 5, "&#39;") != 0) {
      R += Encoded[I++];
      continue;
    }
    // Example: "a&quot;1" becomes "a&#34;1" because a digit follows, while "a&quot;b" becomes
    // "a&#34b".
    R += Quote ? "&#34" : "&#39";
    I += Quote ? 6 : 5;
    if (I < Encoded.size() && (std::isdigit(static_cast<unsigned char>(Encoded[I])) || Encoded[I] == ';')) R += ';';
  }
  return R;
}

}  // namespace

std::string TKXMessagePages::SizeProbe(const std::string& ASubmitURL, const std::string& ASessionID,
                                       unsigned ATrackID) const {
  TKXServerControllerBase& C = FController;
  std::string Page;
  Page.reserve(1536);   // the page is about 1.2 KB: built without growing
  Page += "<HTML><HEAD><TITLE></TITLE><meta http-equiv=\"cache-control\" content=\"no-cache\">\r\n<meta "
          "http-equiv=\"pragma\" content=\"no-cache\">\r\n";
  TKXFileReference& NoJS = C.NoJavaScriptSupport();
  // A configured URL comes first, then the location of a configured file, then a built-in notice.
  if (!NoJS.URL().empty())
    Page += "<NOSCRIPT><META HTTP-EQUIV=\"Refresh\" CONTENT=\"0;URL=" + TextToHTML(NoJS.URL(), false) +
            "\"></NOSCRIPT>";
  else if (!NoJS.Filename().empty())
    Page += "<NOSCRIPT><META HTTP-EQUIV=\"Refresh\" CONTENT=\"0;URL=" +
            TextToHTML(NoJS.Location(C.GetFilesURL(), C.FilesDir()), false) + "\"></NOSCRIPT>";
  else
    Page += "<NOSCRIPT><HTML><BODY>Your browser does not seem to support JavaScript. Please make sure it is supported "
            "and activated</BODY></HTML></NOSCRIPT>";
  Page += "\r\n<SCRIPT>\r\n";
  static const char* const kLines[] = {
      "var ie4 = (document.all)? true:false;",
      "var ns6 = (document.getElementById)? true && !ie4:false;",
      "function Initialize() {",
      "var lWidth;",
      "var lHeight;",
      "if (ns6) {",
      "  lWidth = window.innerWidth - 30;",
      "  lHeight = window.innerHeight - 30;",
      "} else {",
      "  lWidth = document.body.clientWidth;",
      "  lHeight = document.body.clientHeight;",
      "}",
      "document.forms[0].elements[\"KX_width\"].value = lWidth;",
      "document.forms[0].elements[\"KX_height\"].value = lHeight;",
      "document.forms[0].submit();",
  };
  // Each script line ends with CRLF.
  for (const char* Line : kLines) AppendAll(Page, {Line, "\r\n"});
  // The form posts the measured size with the session and track IDs in hidden fields; Initialize
  // submits it as soon as the body loads.
  AppendAll(Page, {"}</SCRIPT></HEAD><BODY onload=\"Initialize()\">\r\n<form method=post action=\"",
                   TextToHTML(ASubmitURL, false), "\">\r\n",
                   "<input type=hidden name=\"KX_width\">\r\n<input type=hidden name=\"KX_height\">\r\n",
                   "<input type=hidden name=\"KX_SessionID_\" value=\"", ASessionID, "\">\r\n",
                   "<input type=hidden name=\"KX_TrackID_\" value=\"", TSkDigits(ATrackID),
                   "\">\r\n</form></BODY></HTML>"});
  return Page;
}

std::string TKXMessagePages::Message(TWebRequest& ARequest, const std::string& ATemplateName,
                                     const std::exception* AException, const std::string& AVars,
                                     const std::string& AContent) const {
  TKXServerControllerBase& C = FController;
  std::string Page;
  // For example, the "Error" template is looked for as KXError.html in the template folder.
  const std::string Disk = C.TemplateDir() + "KX" + ATemplateName + ".html";
  std::ifstream In(Disk, std::ios::binary);
  if (In) {
    std::stringstream Buffer;
    Buffer << In.rdbuf();
    // Template links to "../files/" point at the current session's files URL, or at the
    // controller's when there is no session.
    const std::string Files = CurrentSession() ? CurrentSession()->AppURLBase() + "/files/"
                                               : C.GetFilesURL();
    Page = ReplaceAllText(Buffer.str(), "../files/", Files);
  } else {
    // With neither a template file nor a built-in one, Page stays empty, and in the wrapped form
    // the result is a script that writes nothing.
    if (const TKXInternalFile* File = FindInternalFile("KX_GFX_" + ATemplateName)) Page = std::string(File->Bytes);
  }
  const std::string Script = ARequest.ScriptName();
  Page = ReplaceAllText(Page, "{%CONTENT%}", MessageContentToHTML(AContent));
  Page = ReplaceAllText(Page, "{%VELMORLOGO%}", TextToScriptedHTML(C.URLBase() + Script + "/gfx/LogoVelmor", false));
  Page = ReplaceAllText(Page, "{%KEXALOLOGO%}", TextToScriptedHTML(C.URLBase() + Script + "/gfx/LogoKexalo", false));
  Page = ReplaceAllText(Page, "{%APPADDRESS%}", TextToScriptedHTML(StartAddress(ARequest), false));
  std::string Specific = "Depending on the error condition, it might be possible to restart the application.";
  // Only an EInvalidSession changes this text; a timeout of 1 reads "1 minute", and any other
  // value, such as 20, reads "20 minutes".
  if (dynamic_cast<const EInvalidSession*>(AException)) {
    const int T = C.SessionTimeout();
    Specific = "Your session has expired. You will have to restart the application. In order to keep sessions from "
               "expiring you may set the session timeout parameter to a higher value. The current session timeout "
               "value is " + std::to_string(T) + " minute" + (T == 1 ? "" : "s") + ".";
  }
  Page = ReplaceAllText(Page, "{%EXCEPTIONSPECIFIC%}", Specific);
  TSkStringList Vars;
  // AVars holds comma-separated Name=Value pairs. APPNAME is added last, so a caller's own APPNAME
  // fills the placeholder before the default can.
  if (!AVars.empty())
    for (const std::string& Pair : SplitString(AVars, ',')) Vars.Add(Pair);
  Vars.Add("APPNAME=" + (C.Description().empty() ? std::string("Pellora Application") : C.Description()));
  for (int I = 0; I < Vars.Count(); ++I)
    Page = ReplaceAllText(Page, "{%" + Vars.Names(I) + "%}", TextToScriptedHTML(Vars.ValueFromIndex(I), false));
  const auto* Browser = dynamic_cast<const EUnknownBrowserException*>(AException);
  // The page is sent unwrapped only for an unsupported device, or for an unknown browser without
  // scripting.
  const bool Plain = dynamic_cast<const EDeviceNotSupported*>(AException) || (Browser && !Browser->SupportsJS());
  if (!Plain) {
    // Line breaks are removed so that the whole page fits into one string literal.
    Page = RemoveChars(RemoveChars(Page, '\r'), '\n');
    Page = std::string("<html><head><script>\r\n") + kKXTopFunction + "KXTop().document.writeln('" + MarkupToJSStringLiteral(Page) + "');" +
           "\r\n</script></head></html>";
  }
  return Page;
}

std::string TKXMessagePages::Error(TWebRequest& ARequest, const std::exception& AException) const {
  // The exception's message becomes the page's content.
  return Message(ARequest, "Error", &AException, "", AException.what());
}

std::string TKXMessagePages::RedirectAsPartial(const std::string& AURL) {
  return std::string("<html>\r\n<head>\r\n<script>\r\n") + kKXTopFunction + " KXTop().window.location.href = \"" + TextToJSStringLiteral(AURL) +
         "\";</script>" + "\r\n" + "</head></html>";
}

void TKXMessagePages::ServerError(TWebRequest& ARequest, TWebResponse& AResponse, const std::exception* AException,
                                  const std::string& ATemplate) const {
  AResponse.SetExpires(-1);
  AResponse.SetStatusCode(500);
  AResponse.SetReasonString("Server error");
  // Any stream set earlier is dropped so that the text content is what gets sent.
  AResponse.SetContentStream(nullptr);
  // Only the "Error" template with an exception gets that exception's text; any other template
  // gets no exception and empty content.
  AResponse.SetContent(ATemplate == "Error" && AException ? Error(ARequest, *AException)
                                                          : Message(ARequest, ATemplate, nullptr, "", ""));
  AResponse.SetCustomHeader("Pragma", "no-cache");
}

// A callback of a session that is gone gets the time-out page a submit would get, written by the
// answer's script: an empty answer would leave the page looking alive while nothing works.
std::string TKXMessagePages::TimeoutAnswer(TWebRequest& ARequest) const {
  const std::string Page = Message(ARequest, "SESSIONTIMEOUT", nullptr, "", "");
  // The script body is cut out of Message's wrapper, where 10 is the length of "<script>\r\n". If
  // either marker is missing, the answer is empty.
  const size_t From = Page.find("<script>\r\n"), To = Page.rfind("\r\n</script>");
  if (From == std::string::npos || To == std::string::npos || To < From + 10) return {};
  // Closing the document lets the page just written finish.
  const std::string Script = Page.substr(From + 10, To - From - 10) + "KXTop().document.close();";
  // A "]]>" inside the script is split across two CDATA sections so that it does not end the
  // section early.
  return "<response><execute><literal><![CDATA[" + ReplaceAll(Script, "]]>", "]]]]><![CDATA[>") +
         "]]></literal></execute></response>";
}

std::string TKXMessagePages::StartAddress(TWebRequest& ARequest) const {
  TKXServerControllerBase& C = FController;
  const std::string Start = Trim(C.StartCmd());
  // A StartCmd that is empty or only blanks gives the script's root address.
  return C.URLBase() + ARequest.ScriptName() + (Start.empty() ? "/" : "/" + C.StartCmd());
}
