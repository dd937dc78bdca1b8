// Property animations on the main loop's clock.
//
// Inside an animation block, setting a view's frame, centre, bounds, alpha or transform changes
// the model value at once (what layout and later code read) and starts an animation from the
// value before to the new one; the renderer and displayed-position hit testing read the in-flight
// value. Completions run from main-loop timers at the animation's end, so with the manual clock a
// test advances virtual time and sees every intermediate value deterministically.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/view.h"

namespace platform::ui {

enum class AnimationCurve { Linear, EaseInOut, EaseIn, EaseOut };

struct AnimationOptions {
  double duration = 0.25;
  double delay = 0;
  AnimationCurve curve = AnimationCurve::EaseInOut;
  // Start from what is on screen now instead of the model value, when a property is already
  // moving.
  bool beginFromCurrentState = false;
  // Animating views take touches (by default they do not while moving).
  bool allowUserInteraction = false;
  // A damped spring instead of the curve: damping ratio (1 = no overshoot) and initial velocity
  // in whole distances per second. The spring settles within `duration`.
  bool spring = false;
  double dampingRatio = 1;
  double initialVelocity = 0;
};

class Animator {
 public:
  using Completion = std::function<void(bool finished)>;

  static void animate(double duration, const std::function<void()>& changes, Completion completion = nullptr);
  static void animate(const AnimationOptions& options, const std::function<void()>& changes,
                      Completion completion = nullptr);
  static void animateSpring(double duration, double delay, double dampingRatio, double initialVelocity,
                            const std::function<void()>& changes, Completion completion = nullptr,
                            AnimationOptions options = {});
  // Runs `changes` without animating even inside an animation block.
  static void performWithoutAnimation(const std::function<void()>& changes);
  // Cross-dissolve: the view's old look fades into the new one over `duration`.
  static void transitionCrossDissolve(const ViewPtr& view, double duration,
                                      const std::function<void()>& changes, Completion completion = nullptr);

  // Stops every animation of the view; the model values stay and completions get false.
  static void removeAllAnimations(View& view);
  // Freezes the view's animations where they are shown; resume continues from there.
  static void pause(View& view);
  static void resume(View& view);
  static bool isPaused(const View& view);

  // Runs once every animation started in the current drawing transaction has finished (at the
  // end of the current main-loop turn when none was started).
  static void setTransactionCompletion(std::function<void()> completion);
  // Commits the current drawing transaction now.
  static void flush();

  static Presentation presentationOf(const View& view);
  // Number of animations currently known (running, delayed or paused).
  static std::size_t activeCount();
  // Tests only, by convention: drops every animation and transaction without running
  // completions.
  static void resetForTesting();

  // Evaluates a curve at t ∈ [0, 1] (exposed for tests and custom drawing).
  static double curveValue(AnimationCurve curve, double t);
  static double springValue(double t, double duration, double dampingRatio, double initialVelocity);

  // For the renderer: the old look of a view in a cross-dissolve and how far it has faded out.
  struct Dissolve {
    std::shared_ptr<Image> from;
    double progress = 1;
  };
  static Dissolve dissolveOf(const View& view);

  // Hooks for the view setters.
  enum class Property { Center, Size, Alpha, Transform };
  static bool isCapturing();
  static void willChange(View& view, Property p);
  static void forget(View* view);
};

}  // namespace platform::ui
