#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KXTestClasses.h"
#include "core/KXDescriptionReader.h"
#include "core/KXResources.h"
#include "core/KXVCLDataModule.h"

namespace {

class TSessionModule : public TKXVCLDataModule {
public:
  using TKXVCLDataModule::TKXVCLDataModule;
  KX_DECLARE_CLASS_INFO
  std::string FTitle;
  TTestControl* Button1 = nullptr;
};

const TKXClassInfo& TSessionModule::StaticClassInfo() {
  using T = TSessionModule;
  static const TKXClassInfo Info = KXClass<T, TKXVCLDataModule>("TSessionModule")
                                       .Props({KXStringProp("Title", &T::FTitle, &T::FTitle)})
                                       .Fields({KXField("Button1", &T::Button1)});
  return Info;
}

// Has no description of its own: it replays its parent's, onto another class than it was read for.
class TDerivedSessionModule : public TSessionModule {
public:
  using TSessionModule::TSessionModule;
  KX_DECLARE_CLASS_INFO
};

const TKXClassInfo& TDerivedSessionModule::StaticClassInfo() {
  static const TKXClassInfo Info = KXClass<TDerivedSessionModule, TSessionModule>("TDerivedSessionModule");
  return Info;
}

}  // namespace

// Sessions create their modules on their own threads at the same time; half of them are of a
// derived class replaying the same recorded description.
TEST(DescriptionLoadingConcurrency, ParallelCreationsEachGetTheirOwnValues) {
  RegisterTestClasses();
  KXRegisterResource("TSessionModule",
                     "object SessionModule: TSessionModule\n  Title = 'per session'\n"
                     "  object Button1: TTestControl\n    Color = clWebAZURE\n    Font.Style = [fsBold]\n  end\nend\n");
  std::atomic<int> Good{0};
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([&, T] {
      TKXComponent Session(nullptr);
      for (int I = 0; I < 25; ++I) {
        TSessionModule* M = (T + I) % 2 ? KXCreate<TDerivedSessionModule>(&Session) : KXCreate<TSessionModule>(&Session);
        if (M->FTitle == "per session" && M->Button1 && M->Button1->FColor == clTestAzure) ++Good;
      }
    });
  for (std::thread& T : Threads) T.join();
  EXPECT_EQ(Good.load(), 100);
}
