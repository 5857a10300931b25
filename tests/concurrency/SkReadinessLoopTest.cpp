#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "SkReadinessLoop.h"

namespace {

// Both ends of a connected socket pair, closed with the fixture.
struct TSocketPair {
  int Fd[2] = {-1, -1};
  TSocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fd), 0); }
  ~TSocketPair() {
    for (int F : Fd)
      if (F >= 0) ::close(F);
  }
};

}  // namespace

// An armed item comes back once, for whichever comes first: its socket, its deadline or a wake.
TEST(SkReadinessLoop, AnItemComesBackOnceForWhatCameFirst) {
  TSkReadinessLoop Loop;
  TSocketPair P;
  TSkLoopItem Item;
  Item.Fd = P.Fd[0];

  Loop.Arm(Item, TSkInterest::Input, TSkClock::now() + std::chrono::milliseconds(20));
  auto E = Loop.Wait();
  EXPECT_EQ(E.Item, &Item);
  EXPECT_EQ(E.Wake, TSkWake::TimedOut);

  // readable before the deadline; the deadline that passes later finds nothing armed
  Loop.Arm(Item, TSkInterest::Input, TSkClock::now() + std::chrono::milliseconds(50));
  ASSERT_EQ(::write(P.Fd[1], "x", 1), 1);
  E = Loop.Wait();
  EXPECT_EQ(E.Wake, TSkWake::Ready);
  char C = 0;
  ASSERT_EQ(::read(P.Fd[0], &C, 1), 1);

  // a wake that comes while the owner has the item is kept for its next wait for one
  EXPECT_TRUE(Loop.Wake(Item));
  Loop.Arm(Item, TSkInterest::Wake, TSkClock::now() + std::chrono::seconds(30));
  E = Loop.Wait();
  EXPECT_EQ(E.Wake, TSkWake::Woken);
  EXPECT_FALSE(Loop.Armed(Item));

  // an item waiting for input is not woken; one waiting for a wake is, from another thread
  Loop.Arm(Item, TSkInterest::Input);
  EXPECT_FALSE(Loop.Wake(Item));
  ASSERT_EQ(::write(P.Fd[1], "y", 1), 1);
  EXPECT_EQ(Loop.Wait().Wake, TSkWake::Ready);
  ASSERT_EQ(::read(P.Fd[0], &C, 1), 1);
  Loop.Arm(Item, TSkInterest::Wake);
  std::thread Waker([&] { EXPECT_TRUE(Loop.Wake(Item)); });
  EXPECT_EQ(Loop.Wait().Wake, TSkWake::Woken);
  Waker.join();

  // a peer that hangs up ends a wait for a wake
  Loop.Arm(Item, TSkInterest::Wake);
  ::close(P.Fd[1]);
  P.Fd[1] = -1;
  E = Loop.Wait();
  EXPECT_EQ(E.Item, &Item);
  EXPECT_EQ(E.Wake, TSkWake::Ready);

  Loop.Forget(Item);
  Loop.Quit();
  EXPECT_EQ(Loop.Wait().Item, nullptr);
  EXPECT_EQ(Loop.Wait().Item, nullptr);   // and for every thread after it
}

// Many items armed with deadlines: each comes back once, earliest first, whichever thread waits.
TEST(SkReadinessLoop, DeadlinesReturnEveryItemOnceAcrossThreads) {
  TSkReadinessLoop Loop;
  constexpr int kItems = 200;
  std::vector<TSocketPair> Pairs(kItems);
  std::vector<TSkLoopItem> Items(kItems);
  const auto Base = TSkClock::now() + std::chrono::milliseconds(30);
  for (int I = 0; I < kItems; ++I) {
    Items[I].Fd = Pairs[I].Fd[0];
    Loop.Arm(Items[I], TSkInterest::Input, Base + std::chrono::microseconds((kItems - I) * 50));
  }
  std::vector<int> Seen(kItems, 0);
  std::mutex Lock;
  std::vector<std::thread> Threads;
  for (int T = 0; T < 3; ++T)
    Threads.emplace_back([&] {
      for (;;) {
        const auto E = Loop.Wait();
        if (!E.Item) return;
        EXPECT_EQ(E.Wake, TSkWake::TimedOut);
        std::lock_guard L(Lock);
        ++Seen[static_cast<size_t>(E.Item - Items.data())];
      }
    });
  for (int I = 0; I < 500; ++I) {
    {
      std::lock_guard L(Lock);
      if (std::count(Seen.begin(), Seen.end(), 1) == kItems) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Loop.Quit();
  for (auto& T : Threads) T.join();
  EXPECT_EQ(std::count(Seen.begin(), Seen.end(), 1), kItems);
  for (auto& I : Items) Loop.Forget(I);
}
