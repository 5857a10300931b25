/*
 * Checks TKXOrigin. Parse lower-cases the host, keeps the scheme and port, and drops the path.
 * Admits needs the same scheme, host and port; a missing scheme accepts either, and a missing port
 * means the scheme's own. Malformed text parses as Empty, and empty origins admit nothing.
 */
#include "server/KXOrigin.h"

#include <gtest/gtest.h>

TEST(KXOrigin, SettingsAdmitTheirSchemeHostAndPortOnly) {
  const TKXOrigin App = TKXOrigin::Parse("https://App.example:8443/some/path");
  EXPECT_EQ(App.Scheme, "https");
  EXPECT_EQ(App.Host, "app.example");
  EXPECT_EQ(App.Port, 8443);
  EXPECT_TRUE(App.Admits(TKXOrigin::Parse("https://app.example:8443")));
  EXPECT_FALSE(App.Admits(TKXOrigin::Parse("http://app.example:8443")));
  EXPECT_FALSE(App.Admits(TKXOrigin::Parse("https://app.example")));
  EXPECT_FALSE(App.Admits(TKXOrigin::Parse("https://app.example.evil:8443")));

  // no scheme: either; no port: the scheme's own
  const TKXOrigin Host = TKXOrigin::Parse("partner.example");
  EXPECT_TRUE(Host.Admits(TKXOrigin::Parse("http://partner.example")));
  EXPECT_TRUE(Host.Admits(TKXOrigin::Parse("https://partner.example:443")));
  EXPECT_FALSE(Host.Admits(TKXOrigin::Parse("http://partner.example:81")));
  EXPECT_TRUE(TKXOrigin::Parse("[::1]:8888").Admits(TKXOrigin::Parse("http://[::1]:8888")));

  // a stop's address: "_s_." means https; what a host cannot hold reads as no site
  EXPECT_EQ(TKXOrigin::OfRedirect("_s_.secure.example/x").Scheme, "https");
  // Even with a backslash and '@' after it, OfRedirect reads 8080 as the port.
  EXPECT_EQ(TKXOrigin::OfRedirect("host:8080\\@evil/").Port, 8080);
  for (const char* Bad : {"", "user@host", "host:99999", "host:x", "ho st", "[::1", "http://"})
    EXPECT_TRUE(TKXOrigin::Parse(Bad).Empty()) << Bad;
  EXPECT_FALSE(TKXOrigin().Admits(TKXOrigin()));
}
