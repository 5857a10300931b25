/*
 * Checks the Prometheus text output of the metrics: session and connection gauges, request
 * counters grouped by status class, a sent-byte total, cumulative request and render duration
 * histograms, and a node tag line. Events are fed in through the recording calls, and then the
 * whole text is searched line by line.
 */
#include <gtest/gtest.h>

#include "core/KXMetrics.h"

namespace {

// Matches only whole lines, so the text must begin with a line feed; the caller adds one before
// searching.
bool Has(const std::string& AText, const std::string& ALine) { return AText.find("\n" + ALine + "\n") != std::string::npos; }

}  // namespace

TEST(MetricsTest, TextFormatCarriesCountersByClassAndCumulativeHistograms) {
  TKXMetrics M;
  M.SetNodeTag("n1");
  M.SessionStarted();
  M.SessionStarted();
  M.SessionEnded();
  M.ConnectionOpened();
  M.RequestServed(200, 1000, 0.0007);
  M.RequestServed(302, 0, 0.003);
  M.RequestServed(500, 24, 20);   // above every bound
  M.RequestServed(0, 5, 0.001);   // no status: counted in the histogram only
  M.PageRendered(0.002);
  const std::string T = "\n" + M.Text();
  EXPECT_TRUE(Has(T, "kexalo_sessions_live 1"));
  EXPECT_TRUE(Has(T, "kexalo_sessions_started_total 2"));
  EXPECT_TRUE(Has(T, "kexalo_sessions_ended_total 1"));
  EXPECT_TRUE(Has(T, "kexalo_connections_open 1"));
  EXPECT_TRUE(Has(T, "kexalo_requests_total{code=\"2xx\"} 1"));
  EXPECT_TRUE(Has(T, "kexalo_requests_total{code=\"3xx\"} 1"));
  // A status class with no requests still prints a zero line.
  EXPECT_TRUE(Has(T, "kexalo_requests_total{code=\"4xx\"} 0"));
  EXPECT_TRUE(Has(T, "kexalo_requests_total{code=\"5xx\"} 1"));
  // Bytes add up over all four requests, including the one with no status: 1000 + 0 + 24 + 5 =
  // 1029.
  EXPECT_TRUE(Has(T, "kexalo_sent_bytes_total 1029"));
  EXPECT_TRUE(Has(T, "kexalo_request_duration_seconds_bucket{le=\"0.0005\"} 0"));
  // Buckets are cumulative: 0.0007 and 0.001 fall at or under 0.001, which gives 2; 0.003 joins by
  // 10, which gives 3; 20 counts only under +Inf, which gives 4.
  EXPECT_TRUE(Has(T, "kexalo_request_duration_seconds_bucket{le=\"0.001\"} 2"));
  EXPECT_TRUE(Has(T, "kexalo_request_duration_seconds_bucket{le=\"10\"} 3"));
  EXPECT_TRUE(Has(T, "kexalo_request_duration_seconds_bucket{le=\"+Inf\"} 4"));
  EXPECT_TRUE(Has(T, "kexalo_request_duration_seconds_count 4"));
  EXPECT_TRUE(Has(T, "kexalo_render_duration_seconds_bucket{le=\"0.0025\"} 1"));
  EXPECT_TRUE(Has(T, "kexalo_render_duration_seconds_sum 0.002"));
  EXPECT_TRUE(Has(T, "kexalo_node_info{tag=\"n1\"} 1"));
  EXPECT_TRUE(Has(T, "# TYPE kexalo_request_duration_seconds histogram"));
  // The text ends with a line feed, and that is also what lets Has match the last line.
  EXPECT_EQ(T.back(), '\n');
}
