// The registry with a store, under requests on many threads: writes go behind the requests, an
// ended session never comes back from a write that was still pending, and a stop leaves exactly
// the live sessions in the store, each restorable once however many requests name it at once.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "server/KXSessionPersistence.h"
#include "server/KXSessions.h"
#include "session/KXApplication.h"
#include "session/KXSessionState.h"
#include "session/KXSessionStore.h"
#include "KXTestController.h"
#include "SkStrUtils.h"

namespace {

// The store in memory, shared by two registries as a folder would be by two processes.
class TMemoryStore : public IKXSessionStore {
public:
  struct TShared {
    std::mutex Lock;   // guards States
    std::map<std::string, std::string> States;
  };
  explicit TMemoryStore(TShared& AShared) : FShared(AShared) {}
  void Save(const std::string& AID, std::string_view AState) override {
    std::lock_guard Guard(FShared.Lock);
    FShared.States[LowerCase(AID)] = AState;
  }
  std::optional<std::string> Load(const std::string& AID) override {
    std::lock_guard Guard(FShared.Lock);
    auto It = FShared.States.find(LowerCase(AID));
    if (It == FShared.States.end()) return std::nullopt;
    return It->second;
  }
  void Remove(const std::string& AID) override {
    std::lock_guard Guard(FShared.Lock);
    FShared.States.erase(LowerCase(AID));
  }
  int RemoveIdle(int64_t) override { return 0; }

private:
  TShared& FShared;
};

struct StoredSessions : ::testing::Test {
  TKXTestControllerScope Scope;
  TKXServerControllerBase& C = Scope.Controller();
  TMemoryStore::TShared Shared;
  std::atomic<int> Restores{0};

  std::unique_ptr<TKXSessions> Registry() {
    auto R = std::make_unique<TKXSessions>();
    R->SetPersistence(std::make_unique<TKXSessionPersistence>(
        std::make_unique<TMemoryStore>(Shared),
        [this](const TKXSessionState& AState) {
          ++Restores;
          return AState.Restore(C, nullptr);
        },
        Scope.Environment().Log(), 10));
    return R;
  }
  std::string Add(TKXSessions& ARegistry) {
    TKXSessionHandle S = ARegistry.AddSessionAndLock(std::make_unique<TKXApplication>(
        C, TKXBrowserType{brChrome, brsNone}, "Chrome", "127.0.0.1", "", "", "", TSkStringList(), ""));
    return S->AppID();
  }
  size_t Stored() {
    std::lock_guard Guard(Shared.Lock);
    return Shared.States.size();
  }
};

TEST_F(StoredSessions, EndedSessionsLeaveTheStoreAndAStopKeepsTheLiveOnes) {
  constexpr int kSessions = 64, kThreads = 4, kRounds = 200;
  std::vector<std::string> IDs;
  {
    std::unique_ptr<TKXSessions> First = Registry();
    for (int I = 0; I < kSessions; ++I) IDs.push_back(Add(*First));
    std::vector<std::thread> Threads;
    for (int T = 0; T < kThreads; ++T)
      Threads.emplace_back([&, T] {
        for (int R = 0; R < kRounds; ++R) {
          TKXSessionHandle S = First->LookupAndLock(IDs[static_cast<size_t>((T * 7 + R) % kSessions)]);
          if (S) S->SetTrackID(S->TrackID() + 1);
        }
      });
    // every other session ends while its requests and writes are under way
    for (int I = 0; I < kSessions; I += 2) First->Terminate(IDs[static_cast<size_t>(I)]);
    for (std::thread& T : Threads) T.join();
    First->Persistence()->Flush();
    EXPECT_EQ(Stored(), static_cast<size_t>(kSessions / 2));
  }   // the stop writes the live ones once more
  EXPECT_EQ(Stored(), static_cast<size_t>(kSessions / 2));

  std::unique_ptr<TKXSessions> Second = Registry();
  const std::string Live = IDs[1];
  uint32_t Track = 0;
  {
    std::lock_guard Guard(Shared.Lock);
    Track = TKXSessionState::Decode(Shared.States[Live]).TrackID;
  }
  // many requests naming one stored session at once: it is rebuilt once
  std::vector<std::thread> Threads;
  std::atomic<int> Found{0};
  for (int T = 0; T < kThreads; ++T)
    Threads.emplace_back([&] {
      TKXSessionHandle S = Second->LookupAndLock(UpperCase(Live));
      if (S && S->TrackID() >= Track) ++Found;
    });
  for (std::thread& T : Threads) T.join();
  EXPECT_EQ(Found, kThreads);
  EXPECT_EQ(Restores, 1);
  EXPECT_EQ(Second->Count(), 1);
  EXPECT_FALSE(Second->LookupAndLock(IDs[0])) << "an ended session stays ended";
}

}  // namespace
