/*
 * Implements the in-memory request and response pair. The request answers each string lookup from
 * a test's overrides first, then from its header lines, then from its own fields, and feeds its
 * body to ReadClient through a cursor; anything written to the client is appended to one string.
 * The response keeps its string, date and integer variables in fixed slots and throws ESkException
 * for an index outside them. Each send counts itself, copies the cookies and custom headers as
 * they stand, and records the body, so a test can inspect the results after driving the
 * dispatcher.
 */
#include "KXTestWebRequest.h"

#include <algorithm>
#include <cstring>

#include "SkException.h"
#include "SkStrUtils.h"
#include "SkStream.h"

namespace {

// Header name behind each header-backed string variable.
const struct {
  // Index is one of TWebRequest's string variable constants; Header is the line name that
  // GetFieldByName looks up without regard to case.
  int Index;
  const char* Header;
} kHeaderVariables[] = {
    {TWebRequest::kCacheControl, "Cache-Control"}, {TWebRequest::kDate, "Date"},
    {TWebRequest::kAccept, "Accept"}, {TWebRequest::kFrom, "From"},
    {TWebRequest::kIfModifiedSince, "If-Modified-Since"}, {TWebRequest::kReferer, "Referer"},
    {TWebRequest::kUserAgent, "User-Agent"}, {TWebRequest::kContentEncoding, "Content-Encoding"},
    {TWebRequest::kContentType, "Content-Type"}, {TWebRequest::kContentVersion, "Content-Version"},
    {TWebRequest::kDerivedFrom, "Derived-From"}, {TWebRequest::kExpires, "Expires"},
    {TWebRequest::kTitle, "Title"}, {TWebRequest::kRemoteHost, "Remote-Host"},
    {TWebRequest::kConnection, "Connection"}, {TWebRequest::kAuthorization, "Authorization"},
};

}  // namespace

// The method goes through SetMethod, so the upper-cased name and its method type are set together,
// exactly as the setter sets them.
TKXTestWebRequest::TKXTestWebRequest(std::string AMethod, std::string APathInfo, std::string AQuery)
    : FPathInfo(std::move(APathInfo)), FQuery(std::move(AQuery)) {
  SetMethod(std::move(AMethod));
}

// Upper-casing first means that "post" is stored as "POST", so MethodTypeFromName sees one
// spelling whatever the test passes.
void TKXTestWebRequest::SetMethod(std::string AMethod) {
  FMethod = UpperCase(AMethod);
  FMethodType = MethodTypeFromName(FMethod);
}

// Matching with SameText also drops "content-type" lines when "Content-Type" is set. An empty
// value leaves no line at all, so later lookups give "".
void TKXTestWebRequest::SetHeader(const std::string& AName, std::string AValue) {
  std::erase_if(FHeaders, [&](const auto& H) { return SameText(H.first, AName); });
  if (!AValue.empty()) AddHeader(AName, std::move(AValue));
}

// This keeps at most one override per index. GetStringVariable takes the first match, so a second
// call must replace the earlier entry rather than sit behind it.
void TKXTestWebRequest::OverrideStringVariable(int AIndex, std::string AValue) {
  std::erase_if(FOverrides, [&](const auto& O) { return O.first == AIndex; });
  FOverrides.emplace_back(AIndex, std::move(AValue));
}

// A header-backed index returns GetFieldByName's result, which is "" when the line is absent, and
// never reaches the switch; an index known to neither the table nor the switch gives "".
std::string TKXTestWebRequest::GetStringVariable(int AIndex) {
  for (const auto& O : FOverrides)
    if (O.first == AIndex) return O.second;
  for (const auto& H : kHeaderVariables)
    if (H.Index == AIndex) return GetFieldByName(H.Header);
  switch (AIndex) {
    case kMethod: return FMethod;
    case kProtocolVersion: return FProtocolVersion;
    case kURL:
    case kPathInfo:
    case kPathTranslated: return FPathInfo;
    case kQuery: return FQuery;
    // The port is dropped, so "example:8080" gives "example". With no colon, find returns npos and
    // substr keeps the whole value.
    case kHost: {
      const std::string H = GetFieldByName("Host");
      return H.substr(0, H.find(':'));
    }
    // The length always follows the body, so only SetBody or an override changes it.
    case kContentLength: return std::to_string(FBody.size());
    case kRemoteAddr: return FRemoteAddr;
    case kScriptName: return FScriptName;
    case kServerPort: return std::to_string(FServerPort);
    case kRawContent: return FBody;
    // Cookie lines are joined in the order they were added, and their values are not trimmed,
    // unlike the values that GetFieldByName returns.
    case kCookie: {
      std::string R;
      for (const auto& H : FHeaders)
        if (SameText(H.first, "Cookie")) R += (R.empty() ? "" : "; ") + H.second;
      return R;
    }
    default: return "";
  }
}

// An empty or unparseable value gives -1 rather than a date.
TDateTime TKXTestWebRequest::GetDateVariable(int AIndex) {
  TDateTime D = -1;
  const std::string S = GetStringVariable(AIndex);
  return !S.empty() && TryParseHTTPDate(S, D) ? D : -1;
}

// A missing or non-numeric value gives -1 through StrToIntDef's default.
int TKXTestWebRequest::GetIntegerVariable(int AIndex) { return StrToIntDef(GetStringVariable(AIndex), -1); }

// With a 10-byte body, a cursor of 8 and ACount 5, N = min(5, 2) = 2. At the end of the body, or
// with a negative ACount, N is 0 and nothing is copied.
int TKXTestWebRequest::ReadClient(void* ABuffer, int ACount) {
  const int N = std::max(0, std::min(ACount, static_cast<int>(FBody.size()) - FClientCursor));
  if (N > 0) std::memcpy(ABuffer, FBody.data() + FClientCursor, static_cast<size_t>(N));
  FClientCursor += N;
  return N;
}

// The buffer is sized for the request, then shrunk to what ReadClient delivered, so a short body
// returns fewer bytes.
std::string TKXTestWebRequest::ReadString(int ACount) {
  std::string R(static_cast<size_t>(std::max(ACount, 0)), '\0');
  R.resize(static_cast<size_t>(ReadClient(R.data(), ACount)));
  return R;
}

// Every byte is accepted and reported as written.
int TKXTestWebRequest::WriteClient(const void* ABuffer, int ACount) {
  FWritten.append(static_cast<const char*>(ABuffer), static_cast<size_t>(ACount));
  return ACount;
}

bool TKXTestWebRequest::WriteString(const std::string& AString) {
  FWritten += AString;
  return true;
}

// The trailing CRLF is the blank line that ends the head, placed after whatever lines AHeaders
// holds.
bool TKXTestWebRequest::WriteHeaders(int AStatusCode, const std::string& AReasonString, const std::string& AHeaders) {
  FWritten += "HTTP/1.1 " + std::to_string(AStatusCode) + " " + AReasonString + "\r\n" + AHeaders + "\r\n";
  return true;
}

// The first line with a matching name wins, and its value is returned trimmed.
std::string TKXTestWebRequest::GetFieldByName(const std::string& AName) {
  for (const auto& H : FHeaders)
    if (SameText(H.first, AName)) return Trim(H.second);
  return "";
}

// The content type is "text/html" until something sets it.
TKXTestWebResponse::TKXTestWebResponse(TWebRequest& ARequest) : TWebResponse(ARequest) {
  FStrings[kContentType] = "text/html";
}

// kVersion is never stored: it always reflects the request's protocol version, and the setter
// below ignores it.
std::string TKXTestWebResponse::GetStringVariable(int AIndex) {
  if (AIndex < 0 || AIndex >= kStringVariableCount) throw ESkException("Invalid Index " + std::to_string(AIndex));
  if (AIndex == kVersion) return HTTPRequest().ProtocolVersion();
  return FStrings[AIndex];
}

void TKXTestWebResponse::SetStringVariable(int AIndex, const std::string& AValue) {
  if (AIndex < 0 || AIndex >= kStringVariableCount) throw ESkException("Invalid Index " + std::to_string(AIndex));
  if (AIndex != kVersion) FStrings[AIndex] = AValue;
}

// There are three date slots, indexes 0 to 2, and each starts at -1.
TDateTime TKXTestWebResponse::GetDateVariable(int AIndex) {
  if (AIndex < 0 || AIndex > 2) throw ESkException("Invalid Index " + std::to_string(AIndex));
  return FDates[AIndex];
}

void TKXTestWebResponse::SetDateVariable(int AIndex, TDateTime AValue) {
  if (AIndex < 0 || AIndex > 2) throw ESkException("Invalid Index " + std::to_string(AIndex));
  FDates[AIndex] = AValue;
}

// Content length is the only integer variable. It stays -1 until it is set or until SetRawContent
// runs.
int TKXTestWebResponse::GetIntegerVariable(int AIndex) {
  if (AIndex != kContentLength) throw ESkException("Invalid Index " + std::to_string(AIndex));
  return FContentLength;
}

void TKXTestWebResponse::SetIntegerVariable(int AIndex, int AValue) {
  if (AIndex != kContentLength) throw ESkException("Invalid Index " + std::to_string(AIndex));
  FContentLength = AValue;
}

// The size is taken before the move, because the moved-from string would no longer hold the value.
void TKXTestWebResponse::SetRawContent(std::string AValue) {
  FContentLength = static_cast<int>(AValue.size());
  FRawContent = std::move(AValue);
}

// Both lists are cleared first, so a later send replaces the earlier copy instead of adding to it.
void TKXTestWebResponse::CopyCookiesAndHeaders() {
  FSentCookies.clear();
  for (int I = 0; I < Cookies().Count(); ++I) FSentCookies.push_back(Cookies()[I].HeaderValue());
  FSentHeaders.Clear();
  for (int I = 0; I < FCustomHeaders.Count(); ++I)
    FSentHeaders.SetValue(FCustomHeaders.Names(I), FCustomHeaders.ValueFromIndex(I));
}

// Each call sets the flag and adds to the count, so a response sent twice reports a SendCount of
// 2.
void TKXTestWebResponse::SendResponse() {
  FSent = true;
  ++FSendCount;
  CopyCookiesAndHeaders();
  FSentBody = ContentStream() ? ContentStream()->ReadAll() : FRawContent;
}

// A redirect records no body: FSentBody keeps whatever an earlier send left in it.
void TKXTestWebResponse::SendRedirect(const std::string& AURI) {
  FSent = true;
  ++FSendCount;
  CopyCookiesAndHeaders();
  FStatusCode = 302;
  FStrings[kLocation] = AURI;
}

// The bytes are appended, so successive calls accumulate. This sets neither Sent nor SendCount.
void TKXTestWebResponse::SendStream(TSkStream& AStream) { FStreamedBytes += AStream.ReadAll(); }
