/*
 * Tests TKXTrustedProxies, which uses the request's peer address to decide whether forwarded
 * headers are believed. From that it derives the reported client address and whether
 * X-Forwarded-Proto marks the request as HTTPS. Without trusted entries the peer address and
 * server port alone decide. Entries that are neither addresses nor CIDR ranges are refused, and
 * the error names the entry.
 */
#include <gtest/gtest.h>

#include "core/KXException.h"
#include "session/KXTrustedProxies.h"
#include "KXTestWebRequest.h"

namespace {

// Sets only the peer and, when given, one X-Forwarded-For header, then returns the reported client
// address.
std::string ClientOf(const TKXTrustedProxies& AProxies, const std::string& APeer, const std::string& AForwardedFor) {
  TKXTestWebRequest R;
  R.SetRemoteAddr(APeer);
  if (!AForwardedFor.empty()) R.AddHeader("X-Forwarded-For", AForwardedFor);
  return AProxies.ClientAddress(R);
}

}  // namespace

TEST(TrustedProxiesTest, WithoutTrustedProxiesThePeerIsTheClientWhateverTheHeadersSay) {
  const TKXTrustedProxies None;
  TKXTestWebRequest R;
  R.SetRemoteAddr("203.0.113.9");
  R.AddHeader("X-Forwarded-For", "10.1.1.1");
  // Other forwarded-header spellings are ignored as well.
  R.AddHeader("HTTP_X_FORWARDED_FOR", "10.1.1.2");
  R.AddHeader("HTTP_CLIENT_IP", "10.1.1.3");
  R.AddHeader("X-Forwarded-Proto", "https");
  EXPECT_EQ(None.ClientAddress(R), "203.0.113.9");
  EXPECT_EQ(None.ForwardedHTTPS(R), std::nullopt);
  // Security then depends on the port alone: 8443 is secure, the unset port is not.
  EXPECT_FALSE(None.IsSecure(R, 8443));
  R.SetServerPort(8443);
  EXPECT_TRUE(None.IsSecure(R, 8443));
}

TEST(TrustedProxiesTest, FromATrustedPeerTheRightMostUntrustedForwardedAddressIsTheClient) {
  // Entries may be separated by commas or spaces and may be CIDR ranges.
  const TKXTrustedProxies P("127.0.0.1, 10.0.0.0/8 ::1");
  struct {
    const char* Name;
    const char* Peer;
    const char* ForwardedFor;
    const char* Client;
  } Cases[] = {
      {"one proxy", "127.0.0.1", "198.51.100.7", "198.51.100.7"},
      {"what the client wrote on the left is skipped", "127.0.0.1", "6.6.6.6, 198.51.100.7", "198.51.100.7"},
      {"trusted hops are walked over", "127.0.0.1", "198.51.100.7,10.0.0.5, 10.9.9.9", "198.51.100.7"},
      {"no header: the peer", "127.0.0.1", "", "127.0.0.1"},
      {"only trusted hops: the left-most of them", "127.0.0.1", "10.0.0.5", "10.0.0.5"},
      {"garbage stops at the last trusted hop", "127.0.0.1", "198.51.100.7, <script>, 10.0.0.5", "10.0.0.5"},
      {"an untrusted peer's header is its own word", "192.0.2.1", "198.51.100.7", "192.0.2.1"},
      {"IPv6 peer", "::1", "2001:db8::7", "2001:db8::7"},
      {"IPv4 peer seen through a dual-stack listener", "::ffff:127.0.0.1", "198.51.100.7", "198.51.100.7"},
  };
  // The forwarded list is walked from the right over trusted hops, and the first untrusted valid
  // address is the client. An unparsable entry stops the walk at the last trusted hop. An
  // IPv4-mapped peer matches the IPv4 entries.
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(ClientOf(P, Case.Peer, Case.ForwardedFor), Case.Client);
  }
}

TEST(TrustedProxiesTest, ForwardedSchemeCountsOnlyFromATrustedPeer) {
  const TKXTrustedProxies P("127.0.0.1");
  TKXTestWebRequest R;
  R.SetRemoteAddr("127.0.0.1");
  R.AddHeader("X-Forwarded-Proto", "HTTPS");
  EXPECT_EQ(P.ForwardedHTTPS(R), true);
  EXPECT_TRUE(P.IsSecure(R, 0));
  // Only the right-most value counts. Here it is http, so the request is insecure even on the SSL
  // port.
  R.SetHeader("X-Forwarded-Proto", "https, http");   // the last one is our peer's own
  EXPECT_FALSE(P.IsSecure(R, 0));
  R.SetServerPort(8443);
  EXPECT_FALSE(P.IsSecure(R, 8443)) << "the client spoke http to the proxy";
  R.SetHeader("X-Forwarded-Proto", "gopher");
  EXPECT_TRUE(P.IsSecure(R, 8443)) << "an unusable value leaves the port to decide";
  // The scheme header from an untrusted peer is ignored, and the port is not the SSL one.
  R.SetRemoteAddr("192.0.2.1");
  R.SetHeader("X-Forwarded-Proto", "https");
  R.SetServerPort(8888);
  EXPECT_FALSE(P.IsSecure(R, 8443));
}

TEST(TrustedProxiesTest, AnEntryThatIsNoAddressIsRefusedByName) {
  for (const char* Bad : {"10.0.0.0/33", "localhost", "10.0.0.1/x", "::1/129"}) {
    SCOPED_TRACE(Bad);
    try {
      TKXTrustedProxies P(std::string("127.0.0.1,") + Bad);
      ADD_FAILURE() << "accepted";
    } catch (const EKXException& E) {
      EXPECT_NE(std::string(E.what()).find(Bad), std::string::npos) << E.what();
    }
  }
  // Empty entries are skipped, so a list of only separators is empty.
  EXPECT_TRUE(TKXTrustedProxies(" , ").Empty());
}
