#include "server/KXRateLimiter.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;

TEST(KXRateLimiter, ABurstThenTheRateWithTheWaitToldAndTheTableBounded) {
  TKXRateLimiter Limiter;
  const auto T0 = TKXRateLimiter::TClock::now();
  for (int I = 0; I < 4; ++I) EXPECT_EQ(Limiter.Take("a", 2, 4, T0), 0) << I;
  EXPECT_EQ(Limiter.Take("a", 2, 4, T0), 1);              // half a second to the next turn: told as 1 s
  EXPECT_EQ(Limiter.Take("b", 2, 4, T0), 0);              // another address has its own turns
  EXPECT_EQ(Limiter.Take("a", 2, 4, T0 + 500ms), 0);      // refilled at the rate
  EXPECT_EQ(Limiter.Take("a", 2, 4, T0 + 500ms), 1);
  EXPECT_EQ(Limiter.Take("c", 0.25, 1, T0), 0);
  EXPECT_EQ(Limiter.Take("c", 0.25, 1, T0), 4);           // a slow rate tells the whole wait
  EXPECT_EQ(Limiter.Take("d", 0, 0, T0), 0);              // no rate: no cap

  for (size_t I = 0; I < TKXRateLimiter::kMaxAddresses + 50; ++I) Limiter.Take("x" + std::to_string(I), 2, 4, T0);
  EXPECT_LE(Limiter.Addresses(), TKXRateLimiter::kMaxAddresses);
  // addresses that have their turns back are forgotten first
  Limiter.Take("late", 2, 4, T0 + 10s);
  EXPECT_LT(Limiter.Addresses(), 100u);
}
