#pragma once
// How often each client address may do something: a bucket per address holds up to a burst of
// turns and refills at a steady rate. Shared by a server's request threads; the table of
// addresses stays bounded, whatever number of addresses comes.
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

class TKXRateLimiter {
public:
  using TClock = std::chrono::steady_clock;

  // Takes a turn for AKey at ARate turns a second with ABurst at most at once: 0 when taken,
  // else the whole seconds until one is free (the turn is then not taken).
  int Take(const std::string& AKey, double ARate, int ABurst, TClock::time_point ANow = TClock::now());
  size_t Addresses() const;

  static constexpr size_t kMaxAddresses = 10000;

private:
  struct TBucket {
    double Turns = 0;
    TClock::time_point Filled;
  };
  // Forgets the buckets that have filled up again: they hold nothing a new one would not.
  void ForgetFull(double ARate, int ABurst, TClock::time_point ANow);

  mutable std::mutex FLock;
  std::unordered_map<std::string, TBucket> FBuckets;
};
