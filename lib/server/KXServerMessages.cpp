// Message pages: the error and time-out pages from their templates, the size probe, redirects as script.
#include "server/KXServer.h"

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

namespace {

// Every text from a request, a setting or a message is encoded before it joins the page, which
// a script may write. Quotes keep the page's own spelling ("&#34", "&#39", no semicolon) unless
// a digit or a semicolon follows, which would be read as part of the reference.
std::string MessageContentToHTML(std::string_view AContent) {
  // Encodes the whole text first, then rewrites only the two quote entities found in that encoded
  // output.
  const std::string Encoded = TextToScriptedHTML(AContent, false);
  std::string R;
  R.reserve(Encoded.size());
  // Walks the encoded text once. Each character is copied as it is unless "&quot;" (6 characters)
  // or "&#39;" (5 characters) starts at that position.
  for (size_t I = 0; I < Encoded.size();) {
    const bool Quote = Encoded.compare(I, 6, "&quot;") == 0;
    if (!Quote && Encoded.compare(I, 5, "&#39;") != 0) {
      R += Encoded[I++];
      continue;
    }
    R += Quote ? "&#34" : "&#39";
    I += Quote ? 6 : 5;
    // "&quot;5" becomes "&#34;5" because a digit follows, while "&quot; x" becomes "&#34 x". At
    // the very end of the text, no semicolon is added.
    if (I < Encoded.size() && (std::isdigit(static_cast<unsigned char>(Encoded[I])) || Encoded[I] == ';')) R += ';';
  }
  return R;
}

}  // namespace

// Builds a page whose script measures the window and posts KX_width and KX_height to ASubmitURL.
// The held session's ids go along in hidden fields. ARequest is not used.
std::string TKXServer::SizeProbePage(TWebRequest* ARequest, const std::string& ASubmitURL) {
  TKXServerControllerBase& C = Controller();
  (void)ARequest;
  std::string Page;
  Page.reserve(1536);   // the page is about 1.2 KB: built without growing
  Page += "<HTML><HEAD><TITLE></TITLE><meta http-equiv=\"cache-control\" content=\"no-cache\">\r\n<meta "
          "http-equiv=\"pragma\" content=\"no-cache\">\r\n";
  // Without script, the page redirects to the configured URL if there is one, else to the
  // configured file under the files address, else shows a notice. Each address is HTML-encoded
  // inside the attribute.
  TKXFileReference& NoJS = C.NoJavaScriptSupport();
  if (!NoJS.URL().empty())
    Page += "<NOSCRIPT><META HTTP-EQUIV=\"Refresh\" CONTENT=\"0;URL=" + TextToHTML(NoJS.URL(), false) +
            "\"></NOSCRIPT>";
  else if (!NoJS.Filename().empty())
    Page += "<NOSCRIPT><META HTTP-EQUIV=\"Refresh\" CONTENT=\"0;URL=" +
            TextToHTML(NoJS.Location(C.GetFilesURL(), C.FilesDir()), false) + "\"></NOSCRIPT>";
  else
    Page += "<NOSCRIPT><HTML><BODY>Your browser does not seem to support JavaScript. Please make sure it is supported "
            "and activated</BODY></HTML></NOSCRIPT>";
  // Each script line is followed by CRLF. Initialize's closing brace is written by the next
  // append, together with the end of the head.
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
  for (const char* Line : kLines) AppendAll(Page, {Line, "\r\n"});
  // Reads the track id through FState.Session, so a session must be held when this runs.
  AppendAll(Page, {"}</SCRIPT></HEAD><BODY onload=\"Initialize()\">\r\n<form method=post action=\"",
                   TextToHTML(ASubmitURL, false), "\">\r\n",
                   "<input type=hidden name=\"KX_width\">\r\n<input type=hidden name=\"KX_height\">\r\n",
                   "<input type=hidden name=\"KX_SessionID_\" value=\"", FState.SessionID, "\">\r\n",
                   "<input type=hidden name=\"KX_TrackID_\" value=\"", TSkDigits(FState.Session->TrackID()),
                   "\">\r\n</form></BODY></HTML>"});
  return Page;
}

// The template comes from TemplateDir + "KX" + name + ".html" (for "Error", "KXError.html"), else
// from the internal file "KX_GFX_" + name. If neither exists, the page stays empty and no
// placeholder is found.
std::string TKXServer::ServeMessage(TWebRequest* ARequest, const std::string& ATemplateName,
                                    const std::exception* AException, const std::string& AVars,
                                    const std::string& AContent) {
  TKXServerControllerBase& C = Controller();
  std::string Page;
  const std::string Disk = C.TemplateDir() + "KX" + ATemplateName + ".html";
  std::ifstream In(Disk, std::ios::binary);
  if (In) {
    std::stringstream Buffer;
    Buffer << In.rdbuf();
    // "../files/" links in a disk template point to the current session's files address, or to the
    // controller's files URL when no session is current. Internal templates are not rewritten.
    const std::string Files = CurrentSession() ? CurrentSession()->AppURLBase() + "/files/"
                                               : C.GetFilesURL();
    Page = ReplaceAllText(Buffer.str(), "../files/", Files);
  } else {
    if (const TKXInternalFile* File = FindInternalFile("KX_GFX_" + ATemplateName)) Page = std::string(File->Bytes);
  }
  const std::string Script = ARequest->ScriptName();
  Page = ReplaceAllText(Page, "{%CONTENT%}", MessageContentToHTML(AContent));
  Page = ReplaceAllText(Page, "{%VELMORLOGO%}", TextToScriptedHTML(C.URLBase() + Script + "/gfx/LogoVelmor", false));
  Page = ReplaceAllText(Page, "{%KEXALOLOGO%}", TextToScriptedHTML(C.URLBase() + Script + "/gfx/LogoKexalo", false));
  Page = ReplaceAllText(Page, "{%APPADDRESS%}", TextToScriptedHTML(StartAddress(ARequest), false));
  std::string Specific = "Depending on the error condition, it might be possible to restart the application.";
  // Only an EInvalidSession gets the timeout text. A timeout of 1 reads "1 minute.", and 20 reads
  // "20 minutes.".
  if (dynamic_cast<const EInvalidSession*>(AException)) {
    const int T = C.SessionTimeout();
    Specific = "Your session has expired. You will have to restart the application. In order to keep sessions from "
               "expiring you may set the session timeout parameter to a higher value. The current session timeout "
               "value is " + std::to_string(T) + " minute" + (T == 1 ? "" : "s") + ".";
  }
  Page = ReplaceAllText(Page, "{%EXCEPTIONSPECIFIC%}", Specific);
  // AVars holds comma-separated NAME=VALUE pairs, so "USER=x,MODE=y" fills {%USER%} and {%MODE%}
  // and no value may contain a comma. APPNAME is added last, from the description or a default
  // name.
  TSkStringList Vars;
  if (!AVars.empty())
    for (const std::string& Pair : SplitString(AVars, ',')) Vars.Add(Pair);
  Vars.Add("APPNAME=" + (C.Description().empty() ? std::string("Pellora Application") : C.Description()));
  for (int I = 0; I < Vars.Count(); ++I)
    Page = ReplaceAllText(Page, "{%" + Vars.Names(I) + "%}", TextToScriptedHTML(Vars.ValueFromIndex(I), false));
  const auto* Browser = dynamic_cast<const EUnknownBrowserException*>(AException);
  // A page for an unsupported device, or for an unknown browser without script support, is
  // returned as plain HTML. Any other page has its line breaks removed so it fits one string
  // literal, and a script writes it into the top window's document.
  const bool Plain = dynamic_cast<const EDeviceNotSupported*>(AException) || (Browser && !Browser->SupportsJS());
  if (!Plain) {
    Page = RemoveChars(RemoveChars(Page, '\r'), '\n');
    Page = std::string("<html><head><script>\r\n") + kKXTopFunction + "KXTop().document.writeln('" + MarkupToJSStringLiteral(Page) + "');" +
           "\r\n</script></head></html>";
  }
  return Page;
}

std::string TKXServer::ServeError(TWebRequest* ARequest, const std::exception& AException) {
  // The exception's message becomes the page content and is encoded like any other text.
  return ServeMessage(ARequest, "Error", &AException, "", AException.what());
}

std::string TKXServer::RedirectAsPartial(const std::string& AURL) {
  // The top window navigates to AURL, which is escaped as a JavaScript string literal for the
  // quoted assignment.
  return std::string("<html>\r\n<head>\r\n<script>\r\n") + kKXTopFunction + " KXTop().window.location.href = \"" + TextToJSStringLiteral(AURL) +
         "\";</script>" + "\r\n" + "</head></html>";
}
