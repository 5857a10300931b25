/*
 * Sets the caching headers of an answer just before it goes out.
 */
#include "server/KXCachingHeaders.h"

#include "server/KXDispatchState.h"
#include "server/KXServerControllerBase.h"
#include "SkDateTime.h"
#include "SkStream.h"
#include "SkWebRequest.h"
#include "SkWebResponse.h"

void TKXCachingHeaders::Apply(const TKXServerControllerBase& AController, const TKXDispatchState& AState,
                              TWebRequest& ARequest, TWebResponse& AResponse) {
  if (AState.SkipCaching) return;
  const TDateTime Now = NowLocal();
  TDateTime Expiry;
  if (AState.Cacheable) {
    // TDateTime counts days, so dividing by 1440 reads CacheExpiry as minutes: 60 gives Now plus
    // 1/24.
    Expiry = Now + AController.CacheExpiry() / 1440.0;
  } else {
    AResponse.SetLastModified(-1);
    if (!AController.Proxies().IsSecure(ARequest, AController.SSLPort())) AResponse.SetCustomHeader("Pragma", "no-cache");
    Expiry = Now - 1;
  }
  if (Expiry >= Now) {
    // An Expires value already set by the answer's own code is kept.
    if (AResponse.GetCustomHeader("Expires").empty())
      AResponse.SetCustomHeader("Expires", DateTimeToInternetStr(true, Expiry));
  } else {
    // An answer that is not cacheable always has any earlier Expires blanked.
    AResponse.SetCustomHeader("Expires", "");
  }
  if (AResponse.LastModified() > 0) {
    AResponse.SetCustomHeader("Last-Modified", DateTimeToInternetStr(true, AResponse.LastModified()));
    AResponse.SetLastModified(-1);
  }
  if (TSkStream* Stream = AResponse.ContentStream()) {
    // Rewound so that the stream is sent from its start.
    Stream->SetPosition(0);
    AResponse.SetContentLength(Stream->Size());
  }
}
