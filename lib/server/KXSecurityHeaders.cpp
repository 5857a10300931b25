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

}  // namespace

bool TKXSecurityHeaders::IsActiveContentType(const std::string& AContentType) {
  return ContainsText(AContentType, "html") || ContainsText(AContentType, "svg") || ContainsText(AContentType, "xml");
}

void TKXSecurityHeaders::Apply(const TKXServerControllerBase& AController, const TKXDispatchState& AState,
                               TWebRequest& ARequest, TWebResponse& AResponse) {
  const TCmdCondition Command = AState.Path.Command;
  if (IsSessionPage(Command)) {
    AResponse.SetCustomHeader("Cache-Control", "no-store");
    AResponse.SetCustomHeader("Referrer-Policy", "same-origin");
    AResponse.SetCustomHeader("X-Content-Type-Options", "nosniff");
    AResponse.SetCustomHeader("Content-Security-Policy", "frame-ancestors 'self'");
  } else if (IsFolderFile(Command)) {
    AResponse.SetCustomHeader("X-Content-Type-Options", "nosniff");
    if (IsActiveContentType(AResponse.ContentType())) AResponse.SetCustomHeader("Content-Security-Policy", "sandbox");
  }
  const int MaxAge = AController.Security().StrictTransportSecurity;
  if (MaxAge > 0 && AController.Proxies().IsSecure(ARequest, AController.SSLPort()))
    AResponse.SetCustomHeader("Strict-Transport-Security", "max-age=" + IntToStr(MaxAge));
}
