#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "SkCustomHTTPServer.h"
#include "SkScheduler.h"
#include "SkTestClient.h"

namespace {

template <class F>
bool Eventually(F ACondition) {
  for (int I = 0; I < 2000; ++I) {
    if (ACondition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ACondition();
}

std::string& LeftByTask() {
  thread_local std::string Left;
  return Left;
}

}  // namespace

TEST(SkSchedulerOfThread, ParkedThreadsAreReusedCleanAndTasksBeyondThePoolStillRun) {
  TSkSchedulerOfThreadPool Pool(2);
  Pool.OnThreadReset = [] { LeftByTask().clear(); };
  std::mutex Lock;
  std::set<std::thread::id> Threads;
  int SawLeftovers = 0;
  auto Task = [&] {
    std::lock_guard L(Lock);
    Threads.insert(std::this_thread::get_id());
    if (!LeftByTask().empty()) ++SawLeftovers;
    LeftByTask() = "the previous connection's session";
  };
  for (int I = 0; I < 20; ++I) {
    ASSERT_TRUE(Eventually([&] { return Pool.ActiveYarns() == 0; }));
    Pool.Start(Task);
  }
  ASSERT_TRUE(Eventually([&] { return Pool.ActiveYarns() == 0; }));
  EXPECT_EQ(Threads.size(), 1u);   // one task at a time: always the same parked thread
  EXPECT_EQ(SawLeftovers, 0);
  EXPECT_EQ(Pool.ParkedYarns(), 1);

  // five at once on a pool of two: none waits for another, and only two stay parked
  std::atomic<int> Running{0};
  std::atomic<bool> Release{false};
  for (int I = 0; I < 5; ++I)
    Pool.Start([&] {
      ++Running;
      while (!Release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  EXPECT_TRUE(Eventually([&] { return Running == 5; }));
  Release = true;
  ASSERT_TRUE(Eventually([&] { return Pool.ActiveYarns() == 0; }));
  EXPECT_EQ(Pool.ParkedYarns(), 2);
  Pool.Shutdown();
  EXPECT_EQ(Pool.ParkedYarns(), 0);
  Pool.Start(Task);   // usable again after a shutdown, as a restarted server needs
  Pool.Shutdown();
  EXPECT_EQ(SawLeftovers, 0);
}

TEST(SkSchedulerOfThread, PooledKeptAliveServerAnswersManyClientsAndStopsCleanly) {
  TSkCustomHTTPServer Server;
  Server.SetScheduler(std::make_unique<TSkSchedulerOfThreadPool>(4));
  Server.SetKeepAlive(true);
  Server.OnCommandGet = [](TSkContext&, TSkHTTPRequestInfo& Req, TSkHTTPResponseInfo& Resp) {
    Resp.SetContentText("n=" + Req.Params().Values("n") + ";");
  };
  TSkSocketHandle& B = Server.Bindings().Add();
  B.SetIP("127.0.0.1");
  B.SetPort(0);   // not the default 80, which a test running beside this one may hold
  Server.SetActive(true);
  EXPECT_THROW(Server.SetScheduler(nullptr), ESkException);
  const uint16_t Port = Server.Bindings()[0].Port();
  std::atomic<int> Good{0};
  std::vector<std::thread> Clients;
  for (int T = 0; T < 8; ++T)
    Clients.emplace_back([&, T] {
      for (int Round = 0; Round < 3; ++Round) {
        TSkTestClient C(Port);
        for (int I = 0; I < 5; ++I) {
          const std::string N = std::to_string(T * 100 + Round * 10 + I);
          C.Send("GET /?n=" + N + " HTTP/1.1\r\n\r\n");
          if (C.ReadUntil(";", 5000).ends_with("\r\n\r\nn=" + N + ";")) ++Good;
        }
      }
    });
  for (auto& C : Clients) C.join();
  EXPECT_EQ(Good.load(), 8 * 3 * 5);
  TSkTestClient Idle(Port);   // a kept connection still open when the server stops
  Idle.Send("GET /?n=1 HTTP/1.1\r\n\r\n");
  Idle.ReadUntil(";", 5000);
  Server.SetActive(false);
  EXPECT_EQ(Server.ContextCount(), 0);
  EXPECT_EQ(Server.Scheduler()->ActiveYarns(), 0);
}

// Pooled threads wait in accept themselves; connections beyond the pool still get threads of
// their own. Once the burst is over a few threads wait in accept again, the pool's threads are
// parked for the next burst and only the extra threads end.
TEST(SkSchedulerOfThread, PooledThreadsAcceptAndConnectionsBeyondThePoolAllRunAtOnce) {
  TSkCustomHTTPServer Server;
  auto Owned = std::make_unique<TSkSchedulerOfThreadPool>(3);
  TSkSchedulerOfThreadPool& Pool = *Owned;
  Server.SetScheduler(std::move(Owned));
  constexpr int kClients = 10;
  std::atomic<int> Inside{0};
  std::mutex Lock;
  std::set<std::thread::id> Threads;
  Server.OnCommandGet = [&](TSkContext&, TSkHTTPRequestInfo&, TSkHTTPResponseInfo& Resp) {
    {
      std::lock_guard L(Lock);
      Threads.insert(std::this_thread::get_id());
    }
    ++Inside;
    // every client is answered only once all are being served at the same time
    const bool AllInside = Eventually([&] { return Inside.load() >= kClients; });
    Resp.SetContentText(AllInside ? "together" : "alone");
  };
  TSkSocketHandle& B = Server.Bindings().Add();
  B.SetIP("127.0.0.1");
  B.SetPort(0);   // not the default 80, which a test running beside this one may hold
  for (int Start = 0; Start < 2; ++Start) {   // and again after a stop, on fresh threads
    Server.SetActive(true);
    const uint16_t Port = Server.Bindings()[0].Port();
    Inside = 0;
    std::atomic<int> Together{0};
    std::vector<std::thread> Clients;
    for (int I = 0; I < kClients; ++I)
      Clients.emplace_back([&] {
        if (SkRoundTrip(Port, "GET / HTTP/1.1\r\n\r\n").ends_with("\r\n\r\ntogether")) ++Together;
      });
    for (auto& C : Clients) C.join();
    EXPECT_EQ(Together.load(), kClients);
    ASSERT_TRUE(Eventually([&] {
      return Pool.ActiveYarns() == Pool.AcceptingThreads() && Pool.ParkedYarns() == Pool.PoolSize();
    }));
    Server.SetActive(false);
    EXPECT_EQ(Server.ContextCount(), 0);
    EXPECT_EQ(Server.Scheduler()->ActiveYarns(), 0);
  }
  EXPECT_GE(Threads.size(), static_cast<size_t>(kClients));
}
