#include "server/KXSecurityHeaders.h"

#include "server/KXDispatchState.h"
#include "server/KXServerControllerBase.h"
#include "SkStrUtils.h"
#include "SkWebRequest.h"
#include "SkWebResponse.h"

namespace {

bool IsSessionPage(TCmdCondition ACommand) { return ACommand == cmdStart || TKXPathRouter::IsSessionCommand(ACommand); }

bool IsFolderFile(TCmdCondition ACommand) {
  return ACommand == cmdFiles || ACommand == cmdFilesNC || ACommand == cmdCache;
}

// Active content runs, if at all, in an origin of its own: it can neither read the application's
// pages nor act on its sessions. A page of the files folder is one the operator put there for
// visitors to open (uploads are never saved there), so it keeps its scripts, forms and popups;
// images and data never need script, and a cache file that is no frame of the framework's may
// hold what a visitor sent: those run nothing.
std::string SandboxOf(TCmdCondition ACommand, const std::string& AContentType) {
  if (!TKXSecurityHeaders::IsActiveContentType(AContentType)) return {};
  const bool OperatorPage = ACommand != cmdCache && ContainsText(AContentType, "html");
  return OperatorPage ? "sandbox allow-scripts allow-forms allow-popups allow-modals" : "sandbox";
}

}  // namespace

bool TKXSecurityHeaders::IsActiveContentType(const std::string& AContentType) {
  return ContainsText(AContentType, "html") || ContainsText(AContentType, "svg") || ContainsText(AContentType, "xml");
}

void TKXSecurityHeaders::Apply(const TKXServerControllerBase& AController, const TKXDispatchState& AState,
                               TWebRequest& ARequest, TWebResponse& AResponse) {
  const TCmdCondition Command = AState.Path.Command;
  if (IsSessionPage(Command) || AState.OwnDocument) {
    // The page a form posted for stays in the browser's history, and Back shows it again from the
    // browser's own cache (its script moves on at once): no-store would turn that into a "resubmit
    // the form?" error. It is still kept out of shared caches and never reused without asking.
    const bool PostedPage = ARequest.MethodType() == mtPost && Command != cmdCallback && Command != cmdPush;
    AResponse.SetCustomHeader("Cache-Control", PostedPage ? "private, no-cache" : "no-store");
    AResponse.SetCustomHeader("Referrer-Policy", "same-origin");
    AResponse.SetCustomHeader("X-Content-Type-Options", "nosniff");
    AResponse.SetCustomHeader("Content-Security-Policy", "frame-ancestors 'self'");
  } else if (IsFolderFile(Command)) {
    AResponse.SetCustomHeader("X-Content-Type-Options", "nosniff");
    const std::string Sandbox = SandboxOf(Command, AResponse.ContentType());
    if (!Sandbox.empty()) AResponse.SetCustomHeader("Content-Security-Policy", Sandbox);
  }
  const int MaxAge = AController.Security().StrictTransportSecurity;
  if (MaxAge > 0 && AController.Proxies().IsSecure(ARequest, AController.SSLPort()))
    AResponse.SetCustomHeader("Strict-Transport-Security", "max-age=" + IntToStr(MaxAge));
}
