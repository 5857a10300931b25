// Requests answered later: a command hook parks its request and another thread completes it once,
// or its time runs out, or the server stops, or its client goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "SkCustomHTTPServer.h"
#include "SkServingModel.h"
#include "SkTestClient.h"

namespace {

template <class F>
bool Eventually(F ACondition) {
  for (int I = 0; I < 2000; ++I) {
    if (ACondition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ACondition();
}

TSkAnswerFill Text(std::string AText) {
  return [AText](TSkContext&, TSkHTTPRequestInfo&, TSkHTTPResponseInfo& R) { R.SetContentText(AText); };
}

// A kept-alive server whose hook parks every request to /wait (for ?ms=, default a minute) and
// keeps the handles; other documents are answered at once.
struct TParkingServer {
  TSkCustomHTTPServer Server;
  std::mutex Lock;   // guards Parked: hooks run on the serving threads
  std::vector<std::shared_ptr<TSkParkedRequest>> Parked;
  uint16_t Port = 0;

  explicit TParkingServer(TSkServingModel AModel) {
    SkUseServingModel(Server, AModel);
    Server.SetKeepAlive(true);
    Server.SetMaxConnectionsPerAddress(0);
    Server.OnCommandGet = [this](TSkContext& C, TSkHTTPRequestInfo& Req, TSkHTTPResponseInfo& Resp) {
      if (Req.Document() != "/wait") return Resp.SetContentText("now " + Req.Document());
      const std::string Ms = Req.Params().Values("ms");
      auto P = Server.Park(C, Ms.empty() ? 60000 : std::stoi(Ms), Req.Params().Values("expiry").empty()
                                                                          ? TSkAnswerFill()
                                                                          : Text("expired"));
      if (!Req.Params().Values("at-once").empty()) P->Complete(Text("completed in the hook"));
      std::lock_guard L(Lock);
      Parked.push_back(std::move(P));
    };
    TSkSocketHandle& B = Server.Bindings().Add();
    B.SetIP("127.0.0.1");
    B.SetPort(0);   // the default is 80: tests running side by side would share it
    Server.SetActive(true);
    Port = Server.Bindings()[0].Port();
  }
  size_t Count() {
    std::lock_guard L(Lock);
    return Parked.size();
  }
  std::shared_ptr<TSkParkedRequest> At(size_t AIndex) {
    std::lock_guard L(Lock);
    return Parked.at(AIndex);
  }
};

const char kKept[] = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: ";

class SkParkedRequest : public ::testing::TestWithParam<TSkServingModel> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Models, SkParkedRequest, SkServingModels(), SkServingModelName);

TEST_P(SkParkedRequest, CompletedOnceFromAnotherThreadAndTheConnectionGoesOn) {
  TParkingServer S(GetParam());
  TSkTestClient C(S.Port);
  C.Send("GET /wait HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(Eventually([&] { return S.Count() == 1; }));
  auto P = S.At(0);
  EXPECT_TRUE(P->Pending());
  std::atomic<int> Won{0}, Winner{-1};
  std::vector<std::thread> Completers;
  for (int I = 0; I < 4; ++I)
    Completers.emplace_back([&, I] {
      if (P->Complete(Text("answer " + std::to_string(I)))) {
        ++Won;
        Winner = I;
      }
    });
  for (auto& T : Completers) T.join();
  EXPECT_EQ(Won.load(), 1);
  EXPECT_FALSE(P->Pending());
  const std::string Expected = "answer " + std::to_string(Winner.load());
  EXPECT_EQ(C.ReadUntil(Expected, 5000), std::string(kKept) + "8\r\n\r\n" + Expected);
  // the connection is kept for the next request
  C.Send("GET /next HTTP/1.1\r\n\r\n");
  EXPECT_EQ(C.ReadUntil("now /next", 5000), std::string(kKept) + "9\r\n\r\nnow /next");

  // completed before its hook has even returned: answered at once, not at its time-out
  const auto Begin = std::chrono::steady_clock::now();
  C.Send("GET /wait?at-once=1 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(C.ReadUntil("hook", 5000), std::string(kKept) + "21\r\n\r\ncompleted in the hook");
  EXPECT_LT(std::chrono::steady_clock::now() - Begin, std::chrono::seconds(5));
}

TEST_P(SkParkedRequest, ItsTimeRunsOutWithTheExpiryAnswer) {
  TParkingServer S(GetParam());
  TSkTestClient C(S.Port);
  C.Send("GET /wait?ms=200&expiry=1 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(C.ReadUntil("expired", 5000), std::string(kKept) + "7\r\n\r\nexpired");
  C.Send("GET /wait?ms=100 HTTP/1.1\r\n\r\n");   // without an expiry answer: no content
  EXPECT_EQ(C.ReadUntil("\r\n\r\n", 5000), "HTTP/1.1 204 No Content\r\nConnection: keep-alive\r\n\r\n");
  ASSERT_EQ(S.Count(), 2u);
  EXPECT_FALSE(S.At(0)->Complete(Text("too late")));
  EXPECT_FALSE(S.At(1)->Pending());
}

// Stopping answers every waiting request at once, and closes the connections after the answers.
TEST_P(SkParkedRequest, AStopAnswersEveryWaitingRequest) {
  TParkingServer S(GetParam());
  std::vector<std::unique_ptr<TSkTestClient>> Clients;
  for (int I = 0; I < 8; ++I) {
    Clients.push_back(std::make_unique<TSkTestClient>(S.Port));
    Clients.back()->Send("GET /wait?expiry=1 HTTP/1.1\r\n\r\n");
  }
  ASSERT_TRUE(Eventually([&] { return S.Count() == Clients.size(); }));
  const auto Begin = std::chrono::steady_clock::now();
  S.Server.SetActive(false);
  EXPECT_LT(std::chrono::steady_clock::now() - Begin, std::chrono::seconds(5));
  for (auto& C : Clients) {
    EXPECT_EQ(C->ReadAll(5000), "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 7\r\n\r\nexpired");
    EXPECT_TRUE(C->ClosedByPeer());
  }
  for (size_t I = 0; I < S.Count(); ++I) EXPECT_FALSE(S.At(I)->Complete(Text("after the stop")));
}

// A client that stops reading is cut by the write time-out instead of holding its connection.
TEST_P(SkParkedRequest, AClientThatNeverReadsIsCutByTheWriteTimeOut) {
  TSkCustomHTTPServer Server;
  SkUseServingModel(Server, GetParam());
  Server.SetWriteTimeOut(300);
  const std::string Big(32 << 20, 'b');
  Server.OnCommandGet = [&](TSkContext&, TSkHTTPRequestInfo&, TSkHTTPResponseInfo& Resp) {
    Resp.SetContentStream(new std::istringstream(Big));
  };
  TSkSocketHandle& B = Server.Bindings().Add();
  B.SetIP("127.0.0.1");
  B.SetPort(0);
  Server.SetActive(true);
  TSkTestClient C(Server.Bindings()[0].Port());
  C.Send("GET / HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(Eventually([&] { return Server.ContextCount() == 1; }));
  EXPECT_TRUE(Eventually([&] { return Server.ContextCount() == 0; }));
  EXPECT_LT(C.ReadAll(5000).size(), Big.size());
  Server.SetActive(false);
}

// In the readiness loop a waiting request holds no thread, and a client that goes away ends its
// request at once.
TEST(SkParkedRequestLoop, WaitingRequestsHoldNoThreadAndAClientThatLeavesEndsItsOwn) {
  TParkingServer S(TSkServingModel::ReadinessLoop);
  TSkScheduler& Pool = *S.Server.Scheduler();
  constexpr int kWaiting = 40;
  std::vector<std::unique_ptr<TSkTestClient>> Clients;
  for (int I = 0; I < kWaiting; ++I) {
    Clients.push_back(std::make_unique<TSkTestClient>(S.Port));
    Clients.back()->Send("GET /wait HTTP/1.1\r\n\r\n");
  }
  ASSERT_TRUE(Eventually([&] { return S.Count() == kWaiting; }));
  // only the threads that wait in the loop are running
  EXPECT_TRUE(Eventually([&] { return Pool.ActiveYarns() <= Pool.AcceptingThreads(); })) << Pool.ActiveYarns();

  Clients.erase(Clients.begin(), Clients.end() - 1);
  ASSERT_TRUE(Eventually([&] { return S.Server.ContextCount() == 1; })) << S.Server.ContextCount();
  int StillWaiting = 0;
  for (size_t I = 0; I < S.Count(); ++I) StillWaiting += S.At(I)->Pending();
  EXPECT_EQ(StillWaiting, 1);
  for (size_t I = 0; I < S.Count(); ++I)
    if (S.At(I)->Pending()) {
      EXPECT_TRUE(S.At(I)->Complete(Text("last one")));
    }
  EXPECT_NE(Clients.back()->ReadUntil("last one", 5000).find("last one"), std::string::npos);
}
