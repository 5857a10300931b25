// Stalled and slow clients against the real server: a thousand slowloris connections (trickled
// heads, answers never read, bodies never finished) from many addresses of the loopback range
// must leave the service for a well-behaved client as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "KXDemoBrowser.h"
#include "KXLiveServer.h"
#include "SkHTTPWebBrokerBridge.h"
#include "SkTestClient.h"

namespace {

const char kScript[] = "/js/KXCommon.js_10.0.0";
constexpr int kAttackers = 1000;
constexpr int kAddresses = 50;   // 20 connections each, under the per-address cap
constexpr int kProbes = 300;

// Waits until ACondition holds or 20 s pass.
template <class F>
bool Eventually(F ACondition) {
  for (int I = 0; I < 400 && !ACondition(); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return ACondition();
}

std::string SourceAddress(int AIndex) { return "127.0.1." + std::to_string(AIndex % kAddresses + 1); }

// One of three kinds of stalled connection, chosen by its number.
std::unique_ptr<TSkTestClient> Stall(uint16_t APort, int AIndex) {
  auto C = std::make_unique<TSkTestClient>("127.0.0.1", APort, SourceAddress(AIndex));
  switch (AIndex % 3) {
    case 0: C->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Trickle: "); break;
    case 1: C->Send(std::string("GET ") + kScript + " HTTP/1.1\r\n\r\n"); break;   // the answer is never read
    default: C->Send("POST /EXEC/0/none HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n" + std::string(100, 'x'));
  }
  return C;
}

}  // namespace

TEST(KXSlowClients, AThousandStalledConnectionsLeaveOthersServed) {
  TKXLiveServer Server;
  TSkHTTPWebBrokerBridge& HTTP = Server.Host().HTTPServerModule()->HTTP();
  Server.TimeRequests(20, kScript);   // warm up, with a session (and its expiry thread) before counting
  TKXDemoBrowser Browser(Server.Port());
  ASSERT_NE(Browser.Start().find("<title>To jest test</title>"), std::string::npos);
  const TKXProcessState Before = TKXProcessState::Now();
  const auto Calm = Server.TimeRequests(kProbes, kScript);

  std::vector<std::unique_ptr<TSkTestClient>> Attack;
  for (int I = 0; I < kAttackers; ++I) Attack.push_back(Stall(Server.Port(), I));
  // the answers nobody reads fit in the socket buffers: those connections end, the others stay
  ASSERT_TRUE(Eventually([&] { return HTTP.ContextCount() == kAttackers * 2 / 3 + 1; })) << HTTP.ContextCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto WhileTrickling = [&] {
    const auto Begin = std::chrono::steady_clock::now();
    std::vector<double> Loaded;
    for (int Round = 0; Round < 3; ++Round) {
      for (int I = 0; I < kAttackers; I += 3) Attack[I]->Send("x");   // the trickle goes on
      const auto Part = Server.TimeRequests(kProbes / 3, kScript);
      Loaded.insert(Loaded.end(), Part.begin(), Part.end());
    }
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
    std::printf("%d stalled connections, %.0f requests/s\n", HTTP.ContextCount(), kProbes / Seconds);
    return Loaded;
  };
  // a machine busy with something else can spoil one measurement: it is taken again before it fails
  bool Served = KXServedAsCalm(Calm, WhileTrickling());
  if (!Served) Served = KXServedAsCalm(Calm, WhileTrickling());
  EXPECT_TRUE(Served);
  TKXDemoBrowser During(Server.Port());
  EXPECT_NE(During.Start().find("<title>To jest test</title>"), std::string::npos);

  Attack.clear();
  ASSERT_TRUE(Eventually([&] { return HTTP.ContextCount() == 0; })) << HTTP.ContextCount();
  ASSERT_TRUE(Eventually([&] { return TKXProcessState::Now().Threads <= Before.Threads + Server.ParkedThreadsAllowed(); }));
  EXPECT_LE(TKXProcessState::Now().Descriptors, Before.Descriptors);
  Server.TimeRequests(20, kScript);
}
