// The failure limit on a manual clock: times are the seconds passed in.
#include "sandbox/throttle.h"

#include <gtest/gtest.h>

namespace sandbox {
namespace {

TEST(FailureCounter, RefusesASubjectAtItsLimitUntilTheWindowEnds) {
  FailureCounter c(3, 60);
  std::int64_t t = 1000;
  EXPECT_EQ(c.fail("a", t), 1);
  EXPECT_EQ(c.fail("a", t + 10), 2);
  EXPECT_EQ(c.blockedFor("a", t + 10), 0) << "under the limit";
  EXPECT_EQ(c.fail("a", t + 20), 3);
  EXPECT_EQ(c.blockedFor("a", t + 20), 40) << "the window opened at the first failure";
  EXPECT_EQ(c.blockedFor("b", t + 20), 0) << "another subject is not touched";
  EXPECT_EQ(c.blockedFor("a", t + 59), 1);
  EXPECT_EQ(c.blockedFor("a", t + 60), 0);
  // The first failure after the window opens a new one.
  EXPECT_EQ(c.fail("a", t + 61), 1);
  EXPECT_EQ(c.blockedFor("a", t + 61), 0);
}

TEST(FailureCounter, ClearingForgetsAndLimitZeroNeverRefuses) {
  FailureCounter c(2, 60);
  c.fail("a", 0);
  c.fail("a", 1);
  ASSERT_GT(c.blockedFor("a", 1), 0);
  c.clear("a");
  EXPECT_EQ(c.blockedFor("a", 1), 0);
  EXPECT_EQ(c.fail("a", 2), 1);

  c.configure(0, 60);
  for (int i = 0; i < 10; ++i) c.fail("b", 3);
  EXPECT_EQ(c.blockedFor("b", 3), 0);

  // A clock that goes back opens a new window rather than blocking for ever.
  FailureCounter back(1, 60);
  back.fail("x", 1000);
  EXPECT_EQ(back.fail("x", 10), 1);
  EXPECT_EQ(back.blockedFor("x", 10), 60);
}

TEST(FailureCounter, KeepsAtMostItsSubjectsDroppingEndedWindowsFirst) {
  FailureCounter c(1, 100, 3);
  c.fail("old", 0);
  c.fail("b", 50);
  c.fail("c", 60);
  // "old"'s window has ended at 120: it goes first.
  c.fail("d", 120);
  EXPECT_EQ(c.subjects(), 3u);
  EXPECT_EQ(c.blockedFor("b", 120), 30);
  EXPECT_EQ(c.blockedFor("old", 120), 0);
  // All windows open: the oldest goes.
  c.fail("e", 121);
  EXPECT_EQ(c.subjects(), 3u);
  EXPECT_EQ(c.blockedFor("b", 121), 0);
  EXPECT_GT(c.blockedFor("c", 121), 0);
  EXPECT_GT(c.blockedFor("e", 121), 0);
}

}  // namespace
}  // namespace sandbox
