// Caching headers: Expires, Last-Modified and Pragma by what the answer is, and the content length.
#include "server/KXServer.h"

#include "server/KXServerControllerBase.h"
#include "session/KXApplication.h"
#include "SkStream.h"
#include "SkWebResponse.h"

// Releases the session first, then fills the caching headers and the content length unless
// FState.SkipCaching is set; the current session is cleared on both paths.
void TKXServer::Finish(TWebRequest* ARequest, TWebResponse* AResponse) {
  ReleaseSession();
  if (!FState.SkipCaching) {
    TKXServerControllerBase& C = Controller();
    const TDateTime Now = NowLocal();
    TDateTime Expiry;
    if (FState.Cacheable) {
      // CacheExpiry is in minutes and TDateTime counts days, so dividing by 1440 converts it: 30
      // minutes adds about 0.0208 days to Now.
      Expiry = Now + C.CacheExpiry() / 1440.0;
    } else {
      AResponse->SetLastModified(-1);
      if (!C.Proxies().IsSecure(*ARequest, C.SSLOptions().Port))
        AResponse->SetCustomHeader("Pragma", "no-cache");
      // Putting Expiry a day in the past sends the test below to the branch that blanks Expires.
      Expiry = Now - 1;
    }
    if (Expiry >= Now) {
      // An Expires value the handler already set is kept; only a missing one is filled in.
      if (AResponse->GetCustomHeader("Expires").empty())
        AResponse->SetCustomHeader("Expires", DateTimeToInternetStr(true, Expiry));
    } else {
      AResponse->SetCustomHeader("Expires", "");
    }
    if (AResponse->LastModified() > 0) {
      AResponse->SetCustomHeader("Last-Modified", DateTimeToInternetStr(true, AResponse->LastModified()));
      AResponse->SetLastModified(-1);
    }
    if (TSkStream* Stream = AResponse->ContentStream()) {
      // The stream is rewound so the body is sent from its start.
      Stream->SetPosition(0);
      AResponse->SetContentLength(Stream->Size());
    }
  }
  SetCurrentSession(nullptr);
}
