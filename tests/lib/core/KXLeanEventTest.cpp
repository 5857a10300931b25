// The event handler that costs a pointer until it is set.
#include <gtest/gtest.h>

#include "core/KXClasses.h"
#include "core/KXLeanEvent.h"

TEST(LeanEvent, BehavesAsTheFunctionItHolds) {
  TKXLeanEvent<int(int)> E;
  EXPECT_FALSE(E);
  EXPECT_THROW(E(1), std::bad_function_call);
  E = [](int X) { return X + 1; };
  ASSERT_TRUE(E);
  EXPECT_EQ(E(1), 2);
  const TKXLeanEvent<int(int)> Copy = E;
  E = [](int X) { return X * 10; };
  EXPECT_EQ(Copy(1), 2);   // a copy keeps a handler of its own
  EXPECT_EQ(E(1), 10);
  E = std::function<int(int)>();   // an empty function leaves it unset
  EXPECT_FALSE(E);
  KXDetail::FunctionOf(E) = [](int X) { return -X; };   // as a stored description binds a method
  EXPECT_EQ(E(3), -3);
  E = nullptr;
  EXPECT_FALSE(E);
}
