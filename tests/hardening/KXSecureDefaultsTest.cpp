// Attacks a browser or another site could make on a server left with its defaults: posts built to
// cost time or memory, actions sent from other sites, answers other sites could frame or sniff.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "KXDemoBrowser.h"
#include "KXLiveServer.h"
#include "SkTestClient.h"

namespace {

const char kLoginTitle[] = "<title>To jest test</title>";

std::string ManyFields(int ACount) {
  std::string Body;
  Body.reserve(static_cast<size_t>(ACount) * 10);
  for (int I = 0; I < ACount; ++I) Body += "f" + std::to_string(I) + "=1&";
  return Body;
}

double MillisecondsSince(std::chrono::steady_clock::time_point AStart) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - AStart).count();
}

}  // namespace

TEST(KXSecureDefaults, PostsOfManyOrLargeFieldsCostLittle) {
  TKXLiveServer Server;
  TKXDemoBrowser Browser(Server.Port());
  std::string Page = Browser.Start();
  ASSERT_NE(Page.find(kLoginTitle), std::string::npos);

  const std::string Flood = ManyFields(500000);
  const auto Begin = std::chrono::steady_clock::now();
  const std::string Refused = Browser.PostForm(Browser.NextExec(Page), Flood);
  const double Ms = MillisecondsSince(Begin);
  std::printf("500,000 fields (%zu bytes) answered in %.1f ms\n", Flood.size(), Ms);
  EXPECT_EQ(KXStatusOf(Refused), 413) << Refused.substr(0, 300);
  EXPECT_NE(Refused.find("Too many fields: a request may carry at most 1000."), std::string::npos);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(Ms, 100);
#endif

  const std::string Huge = Browser.PostForm(Browser.NextExec(Page), "KXEDIT2=" + std::string(2 * 1024 * 1024, 'a'));
  EXPECT_EQ(KXStatusOf(Huge), 413);
  EXPECT_NE(Huge.find("A field is too large"), std::string::npos);

  // a post at the cap is a post like any other, and the session goes on
  Page = Browser.PostForm(Browser.NextExec(Page), ManyFields(990) + "KX_width=800&KX_height=600");
  EXPECT_NE(Page.find(kLoginTitle), std::string::npos) << Page.substr(0, 300);
}

// Without the cap the cost still grows with the post, not with its square.
TEST(KXSecureDefaults, FieldsAreMatchedInTimeProportionalToThePost) {
  TKXLiveServer Server({}, [](TKXTestController& C) { C.Security().MaxFields = 0; });
  TKXDemoBrowser Browser(Server.Port());
  std::string Page = Browser.Start();
  const auto Begin = std::chrono::steady_clock::now();
  Page = Browser.PostForm(Browser.NextExec(Page), ManyFields(100000) + "KX_Action=&KX_ActionParam=x");
  const double Ms = MillisecondsSince(Begin);
  std::printf("100,000 distinct fields applied in %.1f ms\n", Ms);
  EXPECT_NE(Page.find(kLoginTitle), std::string::npos) << Page.substr(0, 300);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(Ms, 2000);   // quadratic matching took about a minute
#endif
}

// Addresses that read no body refuse a large one before it arrives: it takes no memory.
TEST(KXSecureDefaults, AddressesWithoutBodyRefuseLargeOnes) {
  TKXLiveServer Server;
  const TKXProcessState Before = TKXProcessState::Settled();
  for (const char* Target : {"/PING", "/files/x.txt", "/js/KXCore.js_10.0.0", "/32/gfx/x.gif", "/favicon.ico"}) {
    SCOPED_TRACE(Target);
    const std::string Head = std::string("POST ") + Target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                             std::to_string(60 * 1024 * 1024) + "\r\n\r\n";
    EXPECT_EQ(KXStatusOf(Server.Ask(Head + std::string(64 * 1024, 'x'))), 413);
  }
  const TKXProcessState After = TKXProcessState::Settled();
  std::printf("60 MB bodies to addresses without body: %lld KiB resident before, %lld KiB after\n",
              static_cast<long long>(Before.ResidentKiB), static_cast<long long>(After.ResidentKiB));
  EXPECT_LT(After.ResidentKiB - Before.ResidentKiB, 8 * 1024);
  // a small body there is still taken
  EXPECT_EQ(KXStatusOf(Server.Ask("POST /PING HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc")), 200);
}
