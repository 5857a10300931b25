// A remembered cast must answer exactly as dynamic_cast does: for every class, through every
// sub-object a pointer may reach the object by, with more classes than the table has places, and
// while the object is still being built (when it is not yet of its final class).
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/KXCast.h"

namespace {

struct IFace {
  virtual ~IFace() = default;
};
struct IShared : virtual IFace {};
struct IOther {
  virtual ~IOther() = default;
};
struct TRoot {
  virtual ~TRoot() = default;
};

// Casts itself while its constructor runs, as a component does when it joins its owner.
struct TPart : TRoot, IShared {
  TPart() {
    OtherWhileBuilt = KXCast<IOther>(static_cast<TRoot*>(this));
    FaceWhileBuilt = KXCast<IFace>(static_cast<TRoot*>(this));
    ExpectedFace = dynamic_cast<IFace*>(static_cast<TRoot*>(this));
  }
  IOther* OtherWhileBuilt = nullptr;
  IFace* FaceWhileBuilt = nullptr;
  IFace* ExpectedFace = nullptr;
};
struct TWhole : TPart, IOther, virtual IFace {};

template <int N>
struct TMany : TRoot, virtual IFace {
  int Filler[N + 1] = {};   // each class lays its virtual base out elsewhere
};

template <int... N>
std::vector<std::unique_ptr<TRoot>> OneOfEach(std::integer_sequence<int, N...>) {
  std::vector<std::unique_ptr<TRoot>> Objects;
  (Objects.push_back(std::make_unique<TMany<N>>()), ...);
  return Objects;
}

}  // namespace

TEST(KXCast, AnswersAsDynamicCastDoes) {
  std::vector<std::unique_ptr<TRoot>> Objects = OneOfEach(std::make_integer_sequence<int, 40>());
  Objects.push_back(std::make_unique<TPart>());
  Objects.push_back(std::make_unique<TWhole>());
  Objects.push_back(std::make_unique<TRoot>());
  for (int Pass = 0; Pass < 3; ++Pass)   // the first pass fills the table, the others read it
    for (const auto& O : Objects) {
      TRoot* R = O.get();
      const TRoot* Const = R;
      EXPECT_EQ(KXCast<IFace>(R), dynamic_cast<IFace*>(R));
      EXPECT_EQ(KXCast<IOther>(R), dynamic_cast<IOther*>(R));
      EXPECT_EQ(KXCast<const IShared>(Const), dynamic_cast<const IShared*>(Const));
      if (IFace* Face = dynamic_cast<IFace*>(R)) {
        EXPECT_EQ(KXCast<TRoot>(Face), R) << "back from the virtual base";
      }
    }
  EXPECT_EQ(KXCast<IFace>(static_cast<TRoot*>(nullptr)), nullptr);
}

TEST(KXCast, WhileBuiltAnswersForTheClassBeingBuilt) {
  const TWhole Whole;
  EXPECT_EQ(Whole.OtherWhileBuilt, nullptr) << "a TPart under construction is no IOther yet";
  EXPECT_EQ(Whole.FaceWhileBuilt, Whole.ExpectedFace);
  const TPart Part;   // the same constructor, now of a whole TPart: its virtual base lies elsewhere
  EXPECT_EQ(Part.FaceWhileBuilt, Part.ExpectedFace);
  TWhole Built;
  EXPECT_EQ(KXCast<IOther>(static_cast<TRoot*>(&Built)), static_cast<IOther*>(&Built));
}
