/*
 * Builds the response side: cookies rendered as Set-Cookie header values, content held as a stream
 * or as text with its length kept in step, and a dispatch helper that sends a handled response
 * once. Text content is converted between UTF-8 and Latin-1 by the content type, as on the request
 * side.
 */
#include "SkWebResponse.h"

#include "SkCodec.h"
#include "SkStrUtils.h"
#include "SkStream.h"
#include "SkWebRequest.h"

void TCookie::Assign(const TCookie& ASource) {
  FName = ASource.FName;
  FValue = ASource.FValue;
  FPath = ASource.FPath;
  FDomain = ASource.FDomain;
  FExpires = ASource.FExpires;
  FSecure = ASource.FSecure;
  FHttpOnly = ASource.FHttpOnly;
  FSameSite = ASource.FSameSite;
}

std::string TCookie::HeaderValue() const {
  // HTTPEncode keeps exactly the characters a cookie name or value may carry unchanged.
  std::string R = HTTPEncode(FName) + "=" + HTTPEncode(FValue) + "; ";
  if (!FDomain.empty()) R += "domain=" + FDomain + "; ";
  if (!FPath.empty()) R += "path=" + FPath + "; ";
  // Written as given: callers pass the expiry already shifted to GMT.
  if (FExpires > -1) R += "expires=" + FormatHTTPDate(FExpires) + "; ";
  if (FSecure) R += "secure; ";
  if (FHttpOnly) R += "HttpOnly; ";
  if (!FSameSite.empty()) R += "SameSite=" + FSameSite + "; ";
  // "name=value; " always comes first, so this always strips the last "; ": a secure cookie
  // "id"="7" gives "id=7; secure".
  if (R.ends_with("; ")) R.resize(R.size() - 2);
  return R;
}

TCookie& TCookieCollection::Add() {
  FItems.push_back(std::make_unique<TCookie>());
  return *FItems.back();
}

TWebResponse::TWebResponse(TWebRequest& AHTTPRequest) : FCookies(this), FHTTPRequest(&AHTTPRequest) {}

TWebResponse::~TWebResponse() = default;

void TWebResponse::SetContentStream(std::unique_ptr<TSkStream> AValue) {
  // Moving the pointer in would free the very stream it then holds; releasing keeps a single
  // owner.
  if (AValue && AValue.get() == FContentStream.get()) {
    (void)AValue.release();   // the same stream handed in again: it is ours already
  } else {
    FContentStream = std::move(AValue);
  }
  // The length follows whichever content is now in effect: the stream's size, or the raw content's
  // once the stream is cleared.
  if (FContentStream)
    SetContentLength(static_cast<int>(FContentStream->Size()));
  else
    SetContentLength(static_cast<int>(GetRawContent().size()));
}

std::string TWebResponse::Content() {
  std::string Raw = GetRawContent();
  return IsUTF8ContentType(ContentType()) ? Raw : Latin1ToUtf8(Raw);
}

void TWebResponse::SetContent(std::string_view AText) {
  // Set ContentType before the text, since it decides whether the text is converted to Latin-1.
  SetRawContent(IsUTF8ContentType(ContentType()) ? std::string(AText) : Utf8ToLatin1(AText));
}

void TWebResponse::SetCookieField(const TSkStringList& AValues, const std::string& ADomain,
                                  const std::string& APath, TDateTime AExpires, bool ASecure) {
  for (int I = 0; I < AValues.Count(); ++I) {
    // One cookie per name=value line, all sharing domain, path, expiry and secure flag; earlier
    // cookies are kept, so repeated calls add duplicates.
    TCookie& C = FCookies.Add();
    C.SetName(AValues.Names(I));
    C.SetValue(AValues.ValueFromIndex(I));
    C.SetDomain(ADomain);
    C.SetPath(APath);
    C.SetExpires(AExpires);
    C.SetSecure(ASecure);
  }
}

bool DispatchWebRequest(IWebDispatcher& ADispatcher, TWebRequest& ARequest, TWebResponse& AResponse) {
  // A response already sent counts as handled, and the dispatcher is not asked.
  if (AResponse.Sent()) return true;
  const bool Handled = ADispatcher.HandleRequest(ARequest, AResponse);
  // A handler that did not send the response itself gets it sent here; an unhandled request is
  // left unsent.
  if (Handled && !AResponse.Sent()) AResponse.SendResponse();
  return Handled;
}
