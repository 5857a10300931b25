/*
 * Tests the host's threading parts: a throttled HTTP module that paces a file answer to a set bit
 * rate, a notification queue that many threads fill while one thread drains it, and a stand-alone
 * server whose session-count changes, made on many threads, reach one draining thread as coalesced
 * notifications. Each test builds its own controller scope, queue or server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "KXHTTPServerModule.h"
#include "KXNotificationQueue.h"
#include "KXStandAloneServer.h"
#include "server/KXSessions.h"
#include "session/KXApplication.h"
#include "KXTestController.h"
#include "KXTestThreads.h"
#include "SkHTTPWebBrokerBridge.h"
#include "SkTestClient.h"

namespace fs = std::filesystem;

TEST(KXSocketThrottler, SlowLinkDelaysTheAnswerByItsShare) {
  TKXTestControllerScope Scope([](TKXTestController& C) {
    // Port 0 lets the system pick a free port; the test reads the port in use from the controller
    // once the module exists.
    C.SetPort(0);
    C.SetBoundIP("127.0.0.1");
  });
  // a 3600-byte file from the files folder: with its header block about 3800 bytes on the wire
  fs::create_directories(Scope.Controller().FilesDir());
  std::ofstream(Scope.Controller().FilesDir() + "slow.txt") << std::string(3600, 's');
  TKXHTTPServerModule Module(Scope.Controller(), Scope.Sessions());
  Module.SetBitsPerSec(28800);   // 3600 bytes per second
  const uint16_t Port = static_cast<uint16_t>(Scope.Controller().Port());

  const auto Start = std::chrono::steady_clock::now();
  const std::string A = SkRoundTrip(Port, "GET /files/slow.txt HTTP/1.0\r\n\r\n");
  const auto Elapsed = std::chrono::steady_clock::now() - Start;
  ASSERT_EQ(A.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_GE(A.size(), 3600u);
  // About 3800 bytes at 3600 bytes per second take roughly 1.05 s; the 900 ms floor allows for
  // timer slack but fails if no throttling happens.
  EXPECT_GE(Elapsed, std::chrono::milliseconds(900)) << "about one second at 3600 bytes per second";
}

TEST(KXNotificationQueue, PostersNeverWaitAndEachOnesOrderIsKept) {
  TKXNotificationQueue Q;
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::vector<int>> Seen(kThreads);   // written by the draining thread only
  std::atomic<int> Finished{0};
  std::vector<std::thread> Posters;
  for (int T = 0; T < kThreads; ++T)
    Posters.emplace_back([&, T] {
      // Each notification appends its poster's counter to that poster's own vector, so Seen[T]
      // holding 0 to kEach-1 in order proves each poster's order was kept.
      for (int I = 0; I < kEach; ++I) Q.Post([&Seen, T, I] { Seen[T].push_back(I); });
      ++Finished;
    });
  size_t Ran = 0;
  while (Finished < kThreads || Q.Pending() > 0) Ran += Q.WaitAndDrain(std::chrono::milliseconds(10));
  for (std::thread& P : Posters) P.join();
  // After the joins, this picks up whatever was posted after the loop's last check.
  Ran += Q.Drain();
  EXPECT_EQ(Ran, static_cast<size_t>(kThreads * kEach));
  for (int T = 0; T < kThreads; ++T) {
    SCOPED_TRACE(T);
    ASSERT_EQ(Seen[T].size(), static_cast<size_t>(kEach));
    for (int I = 0; I < kEach; ++I) ASSERT_EQ(Seen[T][I], I);
  }
}

TEST(KXNotificationQueue, AFullQueueDropsAndCountsInsteadOfGrowing) {
  TKXNotificationQueue Q;
  Q.SetMaxPending(3);
  int Ran = 0;
  // With a cap of 3, the fourth and fifth posts are refused, so 2 are counted as dropped and only
  // 3 run.
  for (int I = 0; I < 5; ++I) Q.Post([&] { ++Ran; });
  EXPECT_EQ(Q.Dropped(), 2u);
  Q.Post([] { throw std::runtime_error("one bad notification"); });   // dropped as well: full
  EXPECT_EQ(Q.Drain(), 3u);
  EXPECT_EQ(Ran, 3);
  // The drain above emptied the queue, so both posts are accepted; Drain counts the throwing one
  // as run and still runs the next.
  Q.Post([] { throw std::runtime_error("one bad notification"); });
  Q.Post([&] { ++Ran; });
  EXPECT_EQ(Q.Drain(), 2u) << "a throwing notification does not swallow the next";
  EXPECT_EQ(Ran, 4);
}

TEST(KXNotificationQueue, WakeEndsAWaitEarly) {
  TKXNotificationQueue Q;
  std::thread Waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Q.Wake();
  });
  // The 30 s timeout is far beyond the 50 ms wake, so an early return with nothing run shows that
  // Wake ended the wait.
  EXPECT_EQ(Q.WaitAndDrain(std::chrono::seconds(30)), 0u);
  Waker.join();
}

TEST(KXStandAloneServer, SessionCountsFromManyThreadsArriveCoalescedAndComplete) {
  TKXTestControllerScope Scope([](TKXTestController& C) {
    C.SetPort(0);
    C.SetBoundIP("127.0.0.1");
  });
  TKXHostOptions Options;
  Options.Controller = &Scope.Controller();
  TKXStandAloneServer Server(Options);
  std::atomic<int> Wakes{0};
  Server.Notifications().SetOnPosted([&] { ++Wakes; });
  int32_t Shown = -1;
  int Notified = 0;   // both written by the draining thread only
  // This runs on the draining thread, so Shown and Notified need no atomics.
  Server.OnSessionCountChanged = [&](TKXStandAloneServer*, int32_t ACount) {
    Shown = ACount;
    ++Notified;
  };
  constexpr int kThreads = 4, kEach = 250;
  // Runs AWork on the threads while this thread drains, as the console's thread does.
  auto OnThreads = [&](const std::function<void(int)>& AWork) {
    KXRunOnThreads(kThreads, AWork, [&] { Server.Notifications().WaitAndDrain(std::chrono::milliseconds(1)); });
    Server.Notifications().Drain();
  };
  TKXSessions& Registry = Server.Sessions();
  std::vector<std::vector<std::string>> IDs(kThreads);
  OnThreads([&](int T) {
    for (int I = 0; I < kEach; ++I) {
      const TKXSessionHandle H = Registry.AddSessionAndLock(
          std::make_unique<TKXApplication>(Scope.Controller(), TKXBrowserType{brChrome, brsNone},
                                           "Mozilla/5.0 Chrome/120.0", "127.0.0.1", "", "", "", TSkStringList(), ""));
      IDs[static_cast<size_t>(T)].push_back(H->AppID());
    }
  });
  // Once every add has been drained, the last count shown must be the full total, however many
  // changes were merged into one notification.
  EXPECT_EQ(Shown, kThreads * kEach);
  OnThreads([&](int T) {
    for (const std::string& ID : IDs[static_cast<size_t>(T)]) Registry.Terminate(ID);
  });
  EXPECT_EQ(Shown, 0);
  EXPECT_EQ(Server.ActiveSessions(), 0);
  // At least one notification after the adds and one after the terminations; at most one for each
  // of the 2000 changes.
  EXPECT_GE(Notified, 2);
  EXPECT_LE(Notified, 2 * kThreads * kEach) << "never more than one per change";
  EXPECT_GE(Wakes.load(), 1);
  std::printf("2000 session changes reached the console in %d notifications\n", Notified);
}
