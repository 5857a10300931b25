#pragma once
// A server's counters for a metrics scraper: sessions, requests by status class, bytes sent,
// open connections and the request and render latency histograms. Request threads record with
// relaxed atomic adds only; Text() writes them in the Prometheus text exposition format.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// Cumulative buckets (seconds) as scrapers expect them; the sum is kept in nanoseconds so that
// recording stays one integer add.
class TKXHistogram {
public:
  static constexpr std::array<double, 14> kBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                     0.1,    0.25,  0.5,    1,     2.5,  5,     10};
  void Observe(double ASeconds);
  void Write(std::string& AOut, const std::string& AName, const std::string& AHelp) const;

private:
  std::array<std::atomic<uint64_t>, kBounds.size() + 1> FCounts{};   // the last one: above every bound
  std::atomic<uint64_t> FSumNanos{0};
};

// Each server environment has one.
class TKXMetrics {
public:

  void SessionStarted() { FSessionsStarted.fetch_add(1, std::memory_order_relaxed); }
  void SessionEnded() { FSessionsEnded.fetch_add(1, std::memory_order_relaxed); }
  void ConnectionOpened() { FConnectionsOpen.fetch_add(1, std::memory_order_relaxed); }
  void ConnectionClosed() { FConnectionsOpen.fetch_sub(1, std::memory_order_relaxed); }
  // One answered request: its status, the content bytes sent and the time it took.
  void RequestServed(int AStatus, int64_t ABytes, double ASeconds);
  void PageRendered(double ASeconds) { FRenderSeconds.Observe(ASeconds); }
  // A request that named a session another instance made (its node tag is not ours): with a
  // front proxy routing by tag this stays 0.
  void ForeignSessionRequest() { FForeignSessionRequests.fetch_add(1, std::memory_order_relaxed); }

  // The node tag shown as a label of kexalo_node_info; empty: none.
  void SetNodeTag(const std::string& ATag);
  std::string Text() const;

private:
  std::atomic<uint64_t> FSessionsStarted{0}, FSessionsEnded{0};
  std::atomic<int64_t> FConnectionsOpen{0};
  std::array<std::atomic<uint64_t>, 5> FRequests{};   // 1xx .. 5xx
  std::atomic<uint64_t> FBytesSent{0};
  std::atomic<uint64_t> FForeignSessionRequests{0};
  TKXHistogram FRequestSeconds, FRenderSeconds;
  std::string FNodeTag;   // set before serving starts
};
