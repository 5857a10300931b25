/*
 * Reads a site's scheme, host and port from a setting or header text, and tells whether a
 * setting's site is the one a request names. Parse and OfRedirect both go through Read, which
 * lower-cases the scheme and cuts the authority at the first "/", "?", "#" or backslash.
 * SplitAuthority then takes the host and port apart; any text it refuses gives an empty origin.
 */
#include "server/KXOrigin.h"

#include <algorithm>
#include <cctype>

#include "SkStrUtils.h"

namespace {

bool IsHostChar(char A) {
  return std::isalnum(static_cast<unsigned char>(A)) || A == '.' || A == '-' || A == '_' || A == '[' || A == ']' ||
         A == ':';
}

int DefaultPort(const std::string& AScheme) { return AScheme == "https" ? 443 : 80; }

// "host:port" into its parts; false when it is no host with an optional port.
bool SplitAuthority(std::string_view AAuthority, TKXOrigin& AOrigin) {
  // Every character is checked before splitting, so user info ("a@b"), blanks or percent escapes
  // make the whole text unreadable instead of being cut away.
  if (AAuthority.empty() || !std::all_of(AAuthority.begin(), AAuthority.end(), IsHostChar)) return false;
  size_t HostEnd = AAuthority.size();
  if (AAuthority[0] == '[') {
    HostEnd = AAuthority.find(']');
    if (HostEnd == std::string_view::npos) return false;
    ++HostEnd;
  } else {
    // Without a colon find gives npos; min turns that into the full length, so the whole text is
    // the host.
    HostEnd = std::min(AAuthority.find(':'), AAuthority.size());
  }
  AOrigin.Host = LowerCase(std::string(AAuthority.substr(0, HostEnd)));
  if (HostEnd < AAuthority.size()) {
    if (AAuthority[HostEnd] != ':') return false;
    int64_t Port = 0;
    // "host:" with nothing after the colon fails the conversion, as does any port outside
    // 1..65535.
    if (!TryStrToInt64(std::string(AAuthority.substr(HostEnd + 1)), Port) || Port < 1 || Port > 65535) return false;
    AOrigin.Port = static_cast<int>(Port);
  }
  return !AOrigin.Host.empty();
}

TKXOrigin Read(std::string_view AScheme, std::string_view AAuthority) {
  TKXOrigin O;
  O.Scheme = LowerCase(std::string(AScheme));
  if (!SplitAuthority(AAuthority.substr(0, AAuthority.find_first_of("/?#\\")), O)) return {};
  return O;
}

}  // namespace

TKXOrigin TKXOrigin::Parse(std::string_view AText) {
  const std::string T = Trim(std::string(AText));
  const size_t Scheme = T.find("://");
  if (Scheme == std::string::npos) return Read("", T);
  return Read(std::string_view(T).substr(0, Scheme), std::string_view(T).substr(Scheme + 3));
}

TKXOrigin TKXOrigin::OfRedirect(std::string_view AAddress) {
  return Read(StartsText("_s_.", AAddress) ? "https" : "http", AAddress);
}

int TKXOrigin::EffectivePort() const { return Port ? Port : DefaultPort(Scheme); }

bool TKXOrigin::Admits(const TKXOrigin& AActual) const {
  if (Empty() || AActual.Empty() || Host != AActual.Host) return false;
  if (!Scheme.empty() && Scheme != AActual.Scheme) return false;
  return (Port ? Port : DefaultPort(AActual.Scheme)) == AActual.EffectivePort();
}
