#pragma once
// The proxies whose forwarding headers are believed. A request whose peer is one of them carries
// the client's address in X-Forwarded-For and the scheme the client used in X-Forwarded-Proto;
// from any other peer those headers are the client's own words and are ignored. Empty (the
// default): nobody is trusted and the peer address is the client's.
#include <array>
#include <optional>
#include <string>
#include <vector>

class TWebRequest;

class TKXTrustedProxies {
public:
  // Addresses and networks separated by commas or blanks ("127.0.0.1, 10.0.0.0/8, ::1"). An
  // entry that is neither raises EKXException naming it.
  explicit TKXTrustedProxies(const std::string& AList = "");
  bool Empty() const { return FNets.empty(); }
  bool Contains(const std::string& AAddress) const;

  // The peer address, or, when the peer is trusted, the right-most X-Forwarded-For entry that is
  // not a trusted proxy. An entry that is not an address stops the walk at the last trusted hop.
  std::string ClientAddress(TWebRequest& ARequest) const;
  // What a trusted peer says of the client's scheme: true for https, false for http, nothing
  // when the peer is not trusted or said nothing usable.
  std::optional<bool> ForwardedHTTPS(TWebRequest& ARequest) const;
  // Whether the client spoke https: as a trusted proxy says, else by the port it reached.
  bool IsSecure(TWebRequest& ARequest, int ASSLPort) const;

private:
  struct TNet {
    int Family = 0;
    std::array<unsigned char, 16> Bytes{};
    int PrefixBits = 0;
  };
  static bool Parse(const std::string& AText, TNet& ANet);
  std::vector<TNet> FNets;
};
