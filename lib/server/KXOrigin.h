#pragma once
// A site as browsers tell sites apart: scheme, host and port. Read from the settings that name
// sites (AllowedRedirectHosts, TrustedOrigins, ApplicationAddress) and from what a request says.
#include <string>
#include <string_view>

struct TKXOrigin {
  std::string Scheme;   // "http" or "https"; empty in a setting: either
  std::string Host;     // lower case; an IPv6 address in brackets; empty: none could be read
  int Port = 0;         // 0: the scheme's default

  // "scheme://host[:port]" (a path after it is ignored), or "host[:port]" without a scheme.
  // Anything a host name cannot hold (user info, blanks, escapes) gives an empty host.
  static TKXOrigin Parse(std::string_view AText);
  // Where a browser goes for "scheme://" + AAddress ("_s_." in front means https, and is kept
  // as part of the host name, as the stop command's addresses write it).
  static TKXOrigin OfRedirect(std::string_view AAddress);

  bool Empty() const { return Host.empty(); }
  int EffectivePort() const;
  // Whether this setting's site is AActual: every part the setting gives must be the same.
  bool Admits(const TKXOrigin& AActual) const;
};
