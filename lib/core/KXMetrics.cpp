/*
 * Request threads record into relaxed atomics, and Text() renders them as Prometheus text. Text()
 * reads each counter with its own load and writes a HELP and TYPE pair before each metric's
 * samples. TKXHistogram writes its own buckets, sum and count.
 */
#include "core/KXMetrics.h"

#include <cstdio>

namespace {

std::string Number(double AValue) {
  char Buf[32];
  // %.9g keeps up to nine significant digits and drops trailing zeros: 0.0005 prints as 0.0005, 10
  // as 10, 2.5 as 2.5.
  std::snprintf(Buf, sizeof Buf, "%.9g", AValue);
  return Buf;
}

void Metric(std::string& AOut, const std::string& AName, const char* AType, const std::string& AHelp) {
  AOut += "# HELP " + AName + " " + AHelp + "\n# TYPE " + AName + " " + AType + "\n";
}

void Sample(std::string& AOut, const std::string& ANameAndLabels, const std::string& AValue) {
  AOut += ANameAndLabels + " " + AValue + "\n";
}

}  // namespace

void TKXHistogram::Observe(double ASeconds) {
  // The negated test also catches NaN, which fails every comparison.
  if (!(ASeconds >= 0)) ASeconds = 0;   // a clock step backwards is not a negative latency
  // Stops at the first bound the value does not exceed, so a value equal to a bound counts in that
  // bucket; 0.003 lands at index 3 (0.005), and anything above 10 reaches index 14.
  size_t I = 0;
  while (I < kBounds.size() && ASeconds > kBounds[I]) ++I;
  FCounts[I].fetch_add(1, std::memory_order_relaxed);
  // Truncated to whole nanoseconds: 2 s adds 2000000000.
  FSumNanos.fetch_add(static_cast<uint64_t>(ASeconds * 1e9), std::memory_order_relaxed);
}

void TKXHistogram::Write(std::string& AOut, const std::string& AName, const std::string& AHelp) const {
  Metric(AOut, AName, "histogram", AHelp);
  // Buckets are written cumulatively, so each le line counts every observation at or below its
  // bound; the final +Inf total doubles as _count.
  uint64_t Cumulative = 0;
  for (size_t I = 0; I < FCounts.size(); ++I) {
    Cumulative += FCounts[I].load(std::memory_order_relaxed);
    const std::string Le = I < kBounds.size() ? Number(kBounds[I]) : "+Inf";
    Sample(AOut, AName + "_bucket{le=\"" + Le + "\"}", std::to_string(Cumulative));
  }
  Sample(AOut, AName + "_sum", Number(static_cast<double>(FSumNanos.load(std::memory_order_relaxed)) / 1e9));
  Sample(AOut, AName + "_count", std::to_string(Cumulative));
}

void TKXMetrics::RequestServed(int AStatus, int64_t ABytes, double ASeconds) {
  // 404 gives 404/100-1 = 3, the 4xx counter; statuses outside 100..599 still add bytes and time
  // but no class.
  if (AStatus >= 100 && AStatus <= 599)
    FRequests[static_cast<size_t>(AStatus / 100 - 1)].fetch_add(1, std::memory_order_relaxed);
  if (ABytes > 0) FBytesSent.fetch_add(static_cast<uint64_t>(ABytes), std::memory_order_relaxed);
  FRequestSeconds.Observe(ASeconds);
}

void TKXMetrics::SetNodeTag(const std::string& ATag) { FNodeTag = ATag; }

std::string TKXMetrics::Text() const {
  std::string Out;
  const uint64_t Started = FSessionsStarted.load(std::memory_order_relaxed);
  const uint64_t Ended = FSessionsEnded.load(std::memory_order_relaxed);
  Metric(Out, "kexalo_sessions_live", "gauge", "Sessions in the registry now.");
  // The two loads are separate, so Ended can briefly exceed Started; the gauge then shows 0
  // instead of a wrapped unsigned difference.
  Sample(Out, "kexalo_sessions_live", std::to_string(Started >= Ended ? Started - Ended : 0));
  Metric(Out, "kexalo_sessions_started_total", "counter", "Sessions created.");
  Sample(Out, "kexalo_sessions_started_total", std::to_string(Started));
  Metric(Out, "kexalo_sessions_ended_total", "counter", "Sessions destroyed (expired, stopped, cleared).");
  Sample(Out, "kexalo_sessions_ended_total", std::to_string(Ended));
  Metric(Out, "kexalo_requests_total", "counter", "Requests answered, by status class.");
  for (size_t I = 0; I < FRequests.size(); ++I)
    Sample(Out, "kexalo_requests_total{code=\"" + std::to_string(I + 1) + "xx\"}",
           std::to_string(FRequests[I].load(std::memory_order_relaxed)));
  Metric(Out, "kexalo_sent_bytes_total", "counter", "Content bytes of the answers.");
  Sample(Out, "kexalo_sent_bytes_total", std::to_string(FBytesSent.load(std::memory_order_relaxed)));
  Metric(Out, "kexalo_connections_open", "gauge", "Client connections open now.");
  Sample(Out, "kexalo_connections_open", std::to_string(FConnectionsOpen.load(std::memory_order_relaxed)));
  Metric(Out, "kexalo_foreign_session_requests_total", "counter",
         "Requests naming a session whose node tag is another instance's.");
  Sample(Out, "kexalo_foreign_session_requests_total",
         std::to_string(FForeignSessionRequests.load(std::memory_order_relaxed)));
  FRequestSeconds.Write(Out, "kexalo_request_duration_seconds", "Time from dispatch to answer.");
  FRenderSeconds.Write(Out, "kexalo_render_duration_seconds", "Time to render a form's page.");
  Metric(Out, "kexalo_node_info", "gauge", "This instance's node tag.");
  Sample(Out, "kexalo_node_info{tag=\"" + FNodeTag + "\"}", "1");
  return Out;
}
