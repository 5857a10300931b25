/*
 * A token bucket per key, all behind one mutex. Take refills the caller's bucket for the time
 * since its last fill, then either spends one turn or reports how long to wait. The table stays
 * within kMaxAddresses: full buckets are forgotten first, then the least recently filled one.
 */
#include "server/KXRateLimiter.h"

#include <algorithm>
#include <cmath>

namespace {

double Refilled(double ATurns, std::chrono::steady_clock::time_point AFrom, std::chrono::steady_clock::time_point ANow,
                double ARate, int ABurst) {
  const double Seconds = std::chrono::duration<double>(ANow - AFrom).count();
  // Turns grow with elapsed seconds times the rate, capped at ABurst; a negative interval adds
  // nothing.
  return std::min<double>(ABurst, ATurns + std::max(0.0, Seconds) * ARate);
}

}  // namespace

int TKXRateLimiter::Take(const std::string& AKey, double ARate, int ABurst, TClock::time_point ANow) {
  if (ARate <= 0) return 0;
  ABurst = std::max(ABurst, 1);
  std::lock_guard<std::mutex> Guard(FLock);
  // Pruning runs only when a key not yet held would push the table past its limit.
  if (FBuckets.size() >= kMaxAddresses && !FBuckets.count(AKey)) {
    ForgetFull(ARate, ABurst, ANow);
    // Still full: more addresses than the table holds are sending at once; the oldest goes.
    if (FBuckets.size() >= kMaxAddresses)
      FBuckets.erase(std::min_element(FBuckets.begin(), FBuckets.end(), [](const auto& A, const auto& B) {
        return A.second.Filled < B.second.Filled;
      }));
  }
  // A new key starts with a full burst and is refilled at once by zero seconds.
  auto [It, New] = FBuckets.try_emplace(AKey, TBucket{static_cast<double>(ABurst), ANow});
  TBucket& B = It->second;
  B.Turns = Refilled(B.Turns, B.Filled, ANow, ARate, ABurst);
  B.Filled = ANow;
  if (B.Turns >= 1) {
    B.Turns -= 1;
    return 0;
  }
  // At rate 0.5 with 0.2 turns left, (1 - 0.2) / 0.5 = 1.6 rounds up to 2 seconds; the result is
  // never below 1.
  return std::max(1, static_cast<int>(std::ceil((1 - B.Turns) / ARate)));
}

size_t TKXRateLimiter::Addresses() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FBuckets.size();
}

void TKXRateLimiter::ForgetFull(double ARate, int ABurst, TClock::time_point ANow) {
  std::erase_if(FBuckets, [&](const auto& AEntry) {
    return Refilled(AEntry.second.Turns, AEntry.second.Filled, ANow, ARate, ABurst) >= ABurst;
  });
}
