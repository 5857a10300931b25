/*
 * Decides whose forwarding headers count, and from them the client's address and scheme. The
 * constructor turns a list of addresses and networks into entries, each a family, 16 address bytes
 * and a prefix length, all built by Parse. Contains parses an address the same way and compares
 * its leading bits with each entry of the same family. ClientAddress and ForwardedHTTPS check the
 * peer with Contains before they read X-Forwarded-For or X-Forwarded-Proto. IsSecure falls back to
 * the port when no trusted answer exists.
 */
#include "session/KXTrustedProxies.h"

#include <arpa/inet.h>

#include <cstring>

#include "core/KXException.h"
#include "SkStrUtils.h"
#include "SkWebRequest.h"

namespace {

// Commas and blanks both separate entries: operators write lists either way.
std::vector<std::string> Entries(const std::string& AList, char ASeparator) {
  std::vector<std::string> R;
  for (std::string& Part : SplitString(ReplaceAll(AList, " ", std::string(1, ASeparator)), ASeparator)) {
    std::string T = Trim(Part);
    if (!T.empty()) R.push_back(std::move(T));
  }
  return R;
}

// Compares the first ABits bits: whole bytes with memcmp, then the high bits of the next byte
// under a mask. For /20, Whole is 2 and Rest is 4, so the mask is 0xF0. A prefix of 0 compares
// nothing and matches every address of the family.
bool SameBits(const unsigned char* A, const unsigned char* B, int ABits) {
  const int Whole = ABits / 8;
  if (std::memcmp(A, B, static_cast<size_t>(Whole)) != 0) return false;
  const int Rest = ABits % 8;
  if (Rest == 0) return true;
  const unsigned char Mask = static_cast<unsigned char>(0xFF << (8 - Rest));
  return (A[Whole] & Mask) == (B[Whole] & Mask);
}

}  // namespace

TKXTrustedProxies::TKXTrustedProxies(const std::string& AList) {
  for (const std::string& Entry : Entries(AList, ',')) {
    TNet Net;
    // One bad entry rejects the whole list rather than being skipped.
    if (!Parse(Entry, Net)) throw EKXException("Not an address or network in the trusted proxies: \"" + Entry + "\"");
    FNets.push_back(Net);
  }
}

// "a.b.c.d", "a.b.c.d/n", an IPv6 address (bracketed or not) with or without "/n". An IPv4
// address mapped into IPv6 (a dual-stack listener's peer) reads as the IPv4 address.
bool TKXTrustedProxies::Parse(const std::string& AText, TNet& ANet) {
  std::string Addr = AText;
  int Prefix = -1;
  const size_t Slash = Addr.find('/');
  if (Slash != std::string::npos) {
    int64_t N = 0;
    // The prefix is checked against 128 before the family is known; the IPv4 limit of 32 is
    // applied below.
    if (!TryStrToInt64(Addr.substr(Slash + 1), N) || N < 0 || N > 128) return false;
    Prefix = static_cast<int>(N);
    Addr.resize(Slash);
  }
  // Brackets are stripped only when both are present with something between them.
  if (Addr.size() > 2 && Addr.front() == '[' && Addr.back() == ']') Addr = Addr.substr(1, Addr.size() - 2);
  if (inet_pton(AF_INET, Addr.c_str(), ANet.Bytes.data()) == 1) {
    ANet.Family = AF_INET;
    ANet.PrefixBits = Prefix < 0 ? 32 : Prefix;
    return ANet.PrefixBits <= 32;
  }
  if (inet_pton(AF_INET6, Addr.c_str(), ANet.Bytes.data()) != 1) return false;
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  // A mapped address with a prefix below 96 stays IPv6, because its network reaches past the
  // embedded IPv4 part.
  if (std::memcmp(ANet.Bytes.data(), kMapped, sizeof kMapped) == 0 && (Prefix < 0 || Prefix >= 96)) {
    std::memmove(ANet.Bytes.data(), ANet.Bytes.data() + 12, 4);
    ANet.Family = AF_INET;
    ANet.PrefixBits = Prefix < 0 ? 32 : Prefix - 96;
    return true;
  }
  ANet.Family = AF_INET6;
  ANet.PrefixBits = Prefix < 0 ? 128 : Prefix;
  return true;
}

bool TKXTrustedProxies::Contains(const std::string& AAddress) const {
  // A text with a slash is a network, not a peer, so it never counts as trusted. An empty list
  // trusts nobody.
  if (FNets.empty() || AAddress.find('/') != std::string::npos) return false;
  TNet Candidate;
  // Only the listed entry's prefix is used in the comparison; the candidate keeps its full length.
  if (!Parse(Trim(AAddress), Candidate)) return false;
  for (const TNet& Net : FNets)
    if (Net.Family == Candidate.Family && SameBits(Net.Bytes.data(), Candidate.Bytes.data(), Net.PrefixBits))
      return true;
  return false;
}

std::string TKXTrustedProxies::ClientAddress(TWebRequest& ARequest) const {
  std::string Client = ARequest.RemoteAddr();
  if (!Contains(Client)) return Client;
  const std::vector<std::string> Hops = Entries(ARequest.GetFieldByName("X-Forwarded-For"), ',');
  for (auto Hop = Hops.rbegin(); Hop != Hops.rend(); ++Hop) {
    TNet Parsed;
    // Parse accepts networks, so a hop with a slash is rejected separately.
    if (!Parse(*Hop, Parsed) || Hop->find('/') != std::string::npos) break;
    Client = *Hop;
    if (!Contains(Client)) break;
  }
  return Client;
}

std::optional<bool> TKXTrustedProxies::ForwardedHTTPS(TWebRequest& ARequest) const {
  if (!Contains(ARequest.RemoteAddr())) return std::nullopt;
  // the right-most value is the one the trusted peer itself wrote
  const std::vector<std::string> Values = Entries(ARequest.GetFieldByName("X-Forwarded-Proto"), ',');
  if (Values.empty()) return std::nullopt;
  if (SameText(Values.back(), "https")) return true;
  if (SameText(Values.back(), "http")) return false;
  return std::nullopt;
}

bool TKXTrustedProxies::IsSecure(TWebRequest& ARequest, int ASSLPort) const {
  if (const std::optional<bool> Forwarded = ForwardedHTTPS(ARequest)) return *Forwarded;
  // A port below 1 never matches, so without a trusted answer the request counts as plain.
  return ASSLPort >= 1 && ARequest.ServerPort() == ASSLPort;
}
