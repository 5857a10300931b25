// Sessions created and expired in growing piles, as a long-running server sees them: once the
// allocator has returned its free pages, the process is no bigger than it was with the first
// pile of sessions live. KX_SOAK_SESSIONS sets the count
// (`make soak` runs 100,000); the default is a short run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KXDemoBrowser.h"
#include "KXLiveServer.h"
#include "server/KXSessions.h"
#include "session/KXApplication.h"

namespace {

constexpr int kBatch = 1000;
// Under a sanitizer, several times slower and holding freed memory in quarantine, the short run
// takes a quarter of the sessions and resident memory is not compared.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kShortScale = 4;
constexpr bool kCompareMemory = false;
#else
constexpr int kShortScale = 1;
constexpr bool kCompareMemory = true;
#endif

// The long run's count, or none for the short one.
int LongSoak() {
  const char* Env = std::getenv("KX_SOAK_SESSIONS");
  return Env ? std::max(2 * kBatch, std::atoi(Env)) : 0;
}

// Every live session's time is up: the expiry pass removes them all.
void ExpireAll(TKXLiveServer& AServer) {
  for (const auto& S : AServer.Sessions().Snapshot()) S->SetSessionTimeOut(0);
  AServer.ExpireSessions();
}

void Report(const char* AWhat, int ALive, int ASessions, const TKXProcessState& AState) {
  std::printf("%s %d (%d sessions so far): %lld KiB resident, %d descriptors, %d threads\n", AWhat, ALive, ASessions,
              static_cast<long long>(AState.ResidentKiB), AState.Descriptors, AState.Threads);
}

// Runs ATotal sessions through AOneSession in piles: ABatch live at once, then up to ten times
// that, and every later pile as large, each expiring before the next grows; what the process
// keeps after the last pile is compared with its size while the first was live. A live session
// holds no descriptor.
template <class F>
void Soak(TKXLiveServer& AServer, int ATotal, int ABatch, F AOneSession) {
  AOneSession();   // the first session starts the expiry thread and fills the caches
  ExpireAll(AServer);
  const auto CacheBefore = KXFolderEntries(AServer.Controller().CacheDir());
  const auto TempBefore = KXFolderEntries(AServer.TempFolder());
  const TKXProcessState Start = TKXProcessState::Now();
  TKXProcessState First;
  for (int Done = 0; Done < ATotal;) {
    // 1,000 then 9,000 make the second report fall on 10,000 sessions
    const int Pile = std::min(Done == 0 ? ABatch : 10 * ABatch - (Done == ABatch ? ABatch : 0), ATotal - Done);
    for (int I = 0; I < Pile; ++I, ++Done) AOneSession();
    ASSERT_TRUE(AServer.AwaitNoConnections());
    const TKXProcessState Held = TKXProcessState::Settled();
    Report("live", Pile, Done, Held);
    EXPECT_LE(Held.Descriptors, Start.Descriptors);
    if (Done == ABatch) First = Held;
    ExpireAll(AServer);
    ASSERT_EQ(AServer.Sessions().Count(), 0);
    Report("expired", Pile, Done, TKXProcessState::Settled());
  }
  const TKXProcessState Last = TKXProcessState::Settled();
  // within a tenth of the process's size with the first pile live
  if (kCompareMemory) {
    EXPECT_LE(Last.ResidentKiB, First.ResidentKiB * 11 / 10);
  }
  EXPECT_LE(Last.Descriptors, Start.Descriptors);
  EXPECT_LE(Last.Threads, Start.Threads + AServer.ParkedThreadsAllowed());
  EXPECT_EQ(KXFolderEntries(AServer.Controller().CacheDir()), CacheBefore);   // no session's cache area is left
  EXPECT_EQ(KXFolderEntries(AServer.TempFolder()), TempBefore);
}

}  // namespace

TEST(KXSoak, SessionsComeAndGoWithoutResidue) {
  TKXLiveServer Server;
  Soak(Server, LongSoak() ? LongSoak() : 3 * kBatch / kShortScale, kBatch / kShortScale, [&] {
    TKXDemoBrowser Browser(Server.Port());
    ASSERT_NE(Browser.Start().find("<title>To jest test</title>"), std::string::npos);
  });
}

TEST(KXSoak, SessionsWithUploadsComeAndGoWithoutResidue) {
  TKXLiveServer Server;
  const std::string Upload(4096, 'u');
  // the short run takes smaller batches: a session with an upload makes four requests
  Soak(Server, LongSoak() ? LongSoak() : 500 / kShortScale, LongSoak() ? kBatch : 250 / kShortScale, [&] {
    TKXDemoBrowser Browser(Server.Port());
    const std::string Page = Browser.Start();
    EXPECT_EQ(Browser.ClickOnLoginForm(Page, "KXBUTTON4", "", "", "upload.bin", Upload).find("alert("), std::string::npos);
  });
  EXPECT_EQ(KXFolderEntries(Server.WorkFolder()), std::vector<std::string>{"upload.bin"});
}
