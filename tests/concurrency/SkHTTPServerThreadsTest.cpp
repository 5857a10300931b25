/*
 * Drives a TSkCustomHTTPServer on loopback once for each serving model from SkServingModels, with
 * many clients at once. It checks that concurrent requests are all answered and no context is left
 * after a stop. It checks that a stop closes idle, half-sent and busy connections and the server
 * then restarts, and that connections over the total or per-address cap get a 503 while others are
 * still served. It also checks that one stalled client delays nobody. Waits go through Eventually
 * polling rather than fixed sleeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "SkCustomHTTPServer.h"
#include "SkServingModel.h"
#include "SkTestClient.h"

namespace {

// Port 0 lets the system choose a free port, read back after SetActive from the first binding, so
// the server must hold no other binding beforehand.
uint16_t StartOnLoopback(TSkCustomHTTPServer& AServer) {
  TSkSocketHandle& B = AServer.Bindings().Add();
  B.SetIP("127.0.0.1");
  B.SetPort(0);
  AServer.SetActive(true);
  return AServer.Bindings()[0].Port();
}

// Waits (without a deadline that could make the test flaky) until ACondition holds.
template <class F>
bool Eventually(F ACondition) {
  // Up to 2000 polls 5 ms apart, about ten seconds, then one last check so a condition that turns
  // true at the very end still counts.
  for (int I = 0; I < 2000; ++I) {
    if (ACondition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ACondition();
}

class SkHTTPServerThreads : public ::testing::TestWithParam<TSkServingModel> {};

}  // namespace

// Each TEST_P runs once per serving model, named by SkServingModelName.
INSTANTIATE_TEST_SUITE_P(Models, SkHTTPServerThreads, SkServingModels(), SkServingModelName);

TEST_P(SkHTTPServerThreads, TwoHundredRequestsFromTwentyThreadsAllAnswered) {
  TSkCustomHTTPServer Server;
  SkUseServingModel(Server, GetParam());
  Server.OnCommandGet = [](TSkContext&, TSkHTTPRequestInfo& Req, TSkHTTPResponseInfo& Resp) {
    Resp.SetContentText("echo " + Req.Params().Values("n"));
  };
  const uint16_t Port = StartOnLoopback(Server);
  std::atomic<int> Good{0};
  std::vector<std::thread> Clients;
  for (int T = 0; T < 20; ++T)
    Clients.emplace_back([&, T] {
      for (int I = 0; I < 10; ++I) {
        const std::string N = std::to_string(T * 100 + I);
        // Content-Length is 5 for "echo " plus the digits of N; for T=3 and I=4, N is "304" and
        // the length is 8.
        const std::string A = SkRoundTrip(Port, "GET /?n=" + N + " HTTP/1.1\r\n\r\n");
        if (A == "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(5 + N.size()) +
                     "\r\n\r\necho " + N)
          ++Good;
      }
    });
  for (auto& C : Clients) C.join();
  // 20 threads times 10 requests each.
  EXPECT_EQ(Good.load(), 200);
  Server.SetActive(false);
  EXPECT_EQ(Server.ContextCount(), 0);
}

TEST_P(SkHTTPServerThreads, StopClosesLiveConnectionsAndEndsEveryThread) {
  TSkCustomHTTPServer Server;
  SkUseServingModel(Server, GetParam());
  Server.SetReadTimeOut(0);   // without the time-out only the stop can end these connections
  std::atomic<int> Opened{0}, Closed{0};
  std::atomic<bool> InHandler{false};
  Server.OnConnect = [&](TSkContext&) { ++Opened; };
  Server.OnDisconnect = [&](TSkContext&) { ++Closed; };
  Server.OnCommandGet = [&](TSkContext&, TSkHTTPRequestInfo&, TSkHTTPResponseInfo& Resp) {
    InHandler = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Resp.SetContentText("late");
  };
  const uint16_t Port = StartOnLoopback(Server);
  std::vector<std::unique_ptr<TSkTestClient>> Idle;
  for (int I = 0; I < 5; ++I) Idle.push_back(std::make_unique<TSkTestClient>(Port));
  Idle[0]->Send("GET / HTTP/1.1\r\nHost: half");   // stalls mid-request
  TSkTestClient Busy(Port);
  Busy.Send("GET / HTTP/1.1\r\n\r\n");
  // Six opens are the five idle clients plus Busy; InHandler shows Busy's request is inside its
  // 200 ms handler when the stop comes.
  ASSERT_TRUE(Eventually([&] { return Opened == 6 && InHandler; }));
  Server.SetActive(false);
  EXPECT_EQ(Server.ContextCount(), 0);
  // SetActive(false) has run OnDisconnect for all six connections before it returns.
  EXPECT_EQ(Closed.load(), 6);
  for (auto& C : Idle) {
    // Idle and half-sent clients get no bytes at all before the close.
    EXPECT_EQ(C->ReadAll(2000), "");
    EXPECT_TRUE(C->ClosedByPeer());
  }
  // the request under way finished writing or failed on the closed socket; either way it is over
  Busy.ReadAll(2000);
  EXPECT_TRUE(Busy.ClosedByPeer());
  // and the server starts again on a fresh port
  Server.Bindings().Clear();
  const uint16_t Again = StartOnLoopback(Server);
  // Only the status line is compared, since the handler still installed answers with a body after
  // its sleep.
  EXPECT_EQ(SkRoundTrip(Again, "GET / HTTP/1.1\r\n\r\n").substr(0, 15), "HTTP/1.1 200 OK");
}

TEST_P(SkHTTPServerThreads, ConnectionBeyondTheCapGets503AndServerGoesOn) {
  TSkCustomHTTPServer Server;
  SkUseServingModel(Server, GetParam());
  Server.SetMaxConnections(2);
  std::atomic<int> Opened{0};
  Server.OnConnect = [&](TSkContext&) { ++Opened; };
  const uint16_t Port = StartOnLoopback(Server);
  {
    TSkTestClient A(Port), B(Port);
    // counted once their threads have run OnConnect, not just once they are in the list; being
    // silent, they are accepted only when the deferral of accepts ends
    ASSERT_TRUE(Eventually([&] { return Server.ContextCount() == 2 && Opened == 2; }));
    TSkTestClient Third(Port);
    Third.Send("GET / HTTP/1.1\r\n\r\n");
    const std::string Answer = Third.ReadAll();
    // 34 characters is exactly the 503 status line with its CRLF.
    EXPECT_EQ(Answer.substr(0, 34), "HTTP/1.1 503 Service Unavailable\r\n");
    EXPECT_NE(Answer.find("<HTML><BODY><B>503 Service Unavailable</B></BODY></HTML>"), std::string::npos);
    // The refused connection never reached OnConnect.
    EXPECT_EQ(Opened.load(), 2);
  }
  // the two held connections went away: there is room again
  ASSERT_TRUE(Eventually([&] { return Server.ContextCount() == 0; }));
  // With no OnCommandGet set, the answer is a bare 200 with no Content-Length and no body.
  EXPECT_EQ(SkRoundTrip(Port, "GET / HTTP/1.1\r\n\r\n"), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
}

TEST_P(SkHTTPServerThreads, OneAddressCannotTakeEveryConnection) {
  TSkCustomHTTPServer Server;
  SkUseServingModel(Server, GetParam());
  Server.SetMaxConnectionsPerAddress(3);
  TSkSocketHandle& B = Server.Bindings().Add();
  B.SetIP("0.0.0.0");
  B.SetPort(0);
  Server.SetActive(true);
  const uint16_t Port = Server.Bindings()[0].Port();
  const char* const kGet = "GET / HTTP/1.1\r\n\r\n";
  const char* const kOK = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  {
    TSkTestClient A("127.0.0.1", Port, "127.0.0.2"), B2("127.0.0.1", Port, "127.0.0.2"), C("127.0.0.1", Port, "127.0.0.2");
    ASSERT_TRUE(Eventually([&] { return Server.ContextCount() == 3; }));
    // A fourth from the same address is refused while the other three are still open.
    TSkTestClient Fourth("127.0.0.1", Port, "127.0.0.2");
    Fourth.Send(kGet);
    EXPECT_EQ(Fourth.ReadAll().substr(0, 34), "HTTP/1.1 503 Service Unavailable\r\n");
    // another address is still served
    EXPECT_EQ(SkRoundTrip(Port, kGet), kOK);
  }
  ASSERT_TRUE(Eventually([&] { return Server.ContextCount() == 0; }));
  // Once the three have gone, the same address is served again.
  TSkTestClient Again("127.0.0.1", Port, "127.0.0.2");
  Again.Send(kGet);
  EXPECT_EQ(Again.ReadAll(), kOK);
}

TEST_P(SkHTTPServerThreads, StalledClientDoesNotKeepOthersWaiting) {
  TSkCustomHTTPServer Server;
  SkUseServingModel(Server, GetParam());
  // With a 60-second read time-out, the half-sent request holds its connection for the whole test
  // while the five round trips below must still be answered.
  Server.SetReadTimeOut(60000);
  const uint16_t Port = StartOnLoopback(Server);
  TSkTestClient Slow(Port);
  Slow.Send("GET / HT");
  for (int I = 0; I < 5; ++I)
    EXPECT_EQ(SkRoundTrip(Port, "GET / HTTP/1.1\r\n\r\n"), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
  Server.SetActive(false);
}
