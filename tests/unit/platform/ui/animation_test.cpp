/*
 * Steps view animations on a virtual clock and compares two sides of a view: the model value,
 * which an animation block changes at once, and the presentation value, which follows as
 * loop().advance() moves time. Tests create views, start animations through Animator, then advance
 * the loop by chosen amounts, so linear results can be worked out from elapsed time over duration.
 * Completion flags, pausing, hit testing and text dissolves are checked against the same clock.
 */
#include "platform/ui/animation.h"

#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "tests/unit/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

using AnimationTest = UiTest;

TEST_F(AnimationTest, LinearAndSpringValuesAtVirtualTimes) {
  auto v = std::make_shared<View>(Rect(0, 0, 100, 100));
  AnimationOptions o;
  o.duration = 1;
  o.curve = AnimationCurve::Linear;
  Animator::animate(o, [&] {
    v->setCenter({150, 50});
    v->setAlpha(0);
  });
  EXPECT_EQ(v->center(), (Point{150, 50}));  // the model moves at once
  loop().advance(0.25);
  // The frame puts the centre at 50, so a quarter of the linear second gives 50 + 0.25 × 100 = 75,
  // and alpha falls from 1 to 0.75.
  EXPECT_NEAR(v->presentation().center.x, 75, 1e-9);
  EXPECT_NEAR(v->presentation().alpha, 0.75, 1e-9);
  loop().advance(0.5);
  // Advances add up: 0.75 s have passed, hence 50 + 75 = 125.
  EXPECT_NEAR(v->presentation().center.x, 125, 1e-9);
  loop().advance(0.25);
  EXPECT_EQ(v->runningAnimationCount(), 0);
  EXPECT_EQ(v->presentation().center.x, 150);

  // An under-damped spring overshoots, then settles by the end of its duration.
  Animator::animateSpring(0.3, 0, 0.7, 0.1, [&] { v->setTransform(Transform::translation(0, 100)); });
  double peak = 0;
  // Thirty steps of 0.01 s cover the 0.3 s duration. One long advance would show only the final
  // value and miss the overshoot.
  for (int i = 0; i < 30; ++i) {
    loop().advance(0.01);
    peak = std::max(peak, v->presentation().transform.ty);
  }
  EXPECT_GT(peak, 100);
  EXPECT_LT(peak, 110);
  EXPECT_EQ(v->presentation().transform.ty, 100);
  EXPECT_NEAR(Animator::springValue(0.15, 0.3, 1.0, 0), 0.81, 0.05);
  EXPECT_NEAR(Animator::curveValue(AnimationCurve::EaseOut, 0.5), 0.68, 0.03);
}

TEST_F(AnimationTest, CompletionsRunInOrderWithTheirFinishedFlag) {
  auto a = std::make_shared<View>(Rect(0, 0, 10, 10));
  auto b = std::make_shared<View>(Rect(0, 0, 10, 10));
  std::vector<std::string> events;
  // Set before the three animations start, and expected only after the last of them ends at 0.5 s.
  Animator::setTransactionCompletion([&] { events.push_back("transaction"); });
  Animator::animate(
      0.5, [&] { a->setAlpha(0.5); }, [&](bool f) { events.push_back(std::string("a:") + (f ? "1" : "0")); });
  AnimationOptions delayed;
  delayed.duration = 0.2;
  delayed.delay = 0.1;
  // With its delay this ends at 0.1 + 0.2 = 0.3 s, before the empty block at 0.4 s and a at 0.5 s,
  // so completion order differs from start order.
  Animator::animate(
      delayed, [&] { b->setAlpha(0.5); },
      [&](bool f) { events.push_back(std::string("b:") + (f ? "1" : "0")); });
  Animator::animate(
      0.4, [] {}, [&](bool f) { events.push_back(std::string("empty:") + (f ? "1" : "0")); });
  loop().advance(0.05);
  EXPECT_EQ(b->presentation().alpha, 1);  // still in its delay
  // A single advance passes all three end times, so completions must still run by due time within
  // one step.
  loop().advance(1);
  EXPECT_EQ(events, (std::vector<std::string>{"b:1", "empty:1", "a:1", "transaction"}));

  // A replaced animation completes unfinished; begin-from-current-state continues from the
  // shown value.
  events.clear();
  AnimationOptions lin;
  lin.duration = 1;
  lin.curve = AnimationCurve::Linear;
  a->setCenter({0, 0});
  Animator::animate(
      lin,
      [&] {
        a->setCenter({100, 0});
      },
      [&](bool f) { events.push_back(f ? "first:1" : "first:0"); });
  loop().advance(0.5);
  // The model already holds 100 while 50 is shown. This flag makes the next animation start from
  // 50.
  lin.beginFromCurrentState = true;
  Animator::animate(
      lin,
      [&] {
        a->setCenter({0, 0});
      },
      [&](bool f) { events.push_back(f ? "second:1" : "second:0"); });
  EXPECT_NEAR(a->presentation().center.x, 50, 1e-9);
  loop().advance(0.5);
  // Halfway from 50 to the new target 0.
  EXPECT_NEAR(a->presentation().center.x, 25, 1e-9);
  // Removal makes the view show its model value, 0, and completes the running animation with
  // false.
  Animator::removeAllAnimations(*a);
  EXPECT_EQ(a->presentation().center.x, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"first:0", "second:0"}));
}

TEST_F(AnimationTest, PauseFreezesAndResumeContinues) {
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  AnimationOptions o;
  o.duration = 1;
  o.curve = AnimationCurve::Linear;
  bool done = false;
  Animator::animate(
      o, [&] { v->setTransform(Transform::translation(-100, 0)); }, [&](bool f) { done = f; });
  loop().advance(0.4);
  Animator::pause(*v);
  // Far longer than the 1 s duration, yet the shown value stays at 0.4 × -100 = -40, because
  // paused time does not count.
  loop().advance(5);
  EXPECT_NEAR(v->presentation().transform.tx, -40, 1e-9);
  EXPECT_FALSE(done);
  Animator::resume(*v);
  // Running time is now 0.4 + 0.3 = 0.7 s, which gives -70. The last 0.3 s complete it.
  loop().advance(0.3);
  EXPECT_NEAR(v->presentation().transform.tx, -70, 1e-9);
  loop().advance(0.3);
  EXPECT_TRUE(done);
}

TEST_F(AnimationTest, MovingViewsAreHitWhereTheyAreShown) {
  auto w = makeWindow();
  auto strip = std::make_shared<View>(Rect(0, 100, 390, 40));
  strip->setHitTestsDisplayedPositions(true);
  w->addSubview(strip);
  // The item starts just past the strip's right edge, and the -490 shift carries it fully out on
  // the left, to x -100.
  auto item = std::make_shared<View>(Rect(390, 0, 100, 40));
  strip->addSubview(item);
  AnimationOptions o;
  o.duration = 4;
  o.curve = AnimationCurve::Linear;
  o.allowUserInteraction = true;
  Animator::animate(o, [&] { item->setTransform(Transform::translation(-490, 0)); });
  loop().advance(2);  // shown at x 145…245
  // Half of the shift is -245, so the item is shown from 390 - 245 = 145, and x 200 falls inside
  // it.
  EXPECT_EQ(w->hitTest({200, 120}), item);
  EXPECT_EQ(w->hitTest({20, 120}), strip);  // where the model says it is, nothing moves yet

  // Without "allow interaction" a moving view takes no touches.
  auto other = std::make_shared<View>(Rect(0, 300, 100, 100));
  w->addSubview(other);
  Animator::animate(1, [&] { other->setAlpha(0.5); });
  EXPECT_EQ(w->hitTest({50, 350}), w);
  loop().advance(1);
  EXPECT_EQ(w->hitTest({50, 350}), other);
}

TEST_F(AnimationTest, CrossDissolveBlendsTheOldText) {
  auto w = makeWindow();
  auto label = std::make_shared<Label>("Before");
  label->setFrame({0, 0, 100, 30});
  w->addSubview(label);
  bool done = false;
  Animator::transitionCrossDissolve(
      label, 0.3, [&] { label->setText("After"); }, [&](bool f) { done = f; });
  EXPECT_EQ(label->text(), "After");
  EXPECT_NEAR(Animator::dissolveOf(*label).progress, 0, 1e-9);
  EXPECT_TRUE(Animator::dissolveOf(*label).from);
  loop().advance(0.15);
  EXPECT_NEAR(Animator::dissolveOf(*label).progress, 0.5, 1e-9);
  // The total of 0.35 s passes the 0.3 s duration, after which the old picture is no longer held.
  loop().advance(0.2);
  EXPECT_TRUE(done);
  EXPECT_FALSE(Animator::dissolveOf(*label).from);
}

}  // namespace
}  // namespace platform::ui
