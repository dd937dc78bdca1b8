/*
 * Turns property changes made inside a block into timed movement: the model value changes at once,
 * while the shown value is computed on demand from a start value, a target and the loop's clock. A
 * setter reports a change to willChange before making it; animate then compares the recorded value
 * with the model after the block and starts one animation per moved property. Each animation
 * counts towards a group, which carries the block's completion, and a drawing transaction, which
 * may outlast several blocks. A loop timer, a replacement or a removal ends it through
 * endAnimation, which settles both counts. The shared state is reached without locks, so calls
 * belong on the main loop's thread.
 */
#include "platform/ui/animation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "platform/foundation/main_loop.h"

namespace platform::ui {

// Keeps two tallies on the view: its running animations, and those among them that block touches.
// Both stop at zero, and an animation must be counted down with the same blocking flag it was
// counted up with.
struct AnimatorAccess {
  static void count(View& v, int delta, bool blocking) {
    v.animationCount_ = std::max(0, v.animationCount_ + delta);
    if (blocking) v.blockingAnimationCount_ = std::max(0, v.blockingAnimationCount_ + delta);
  }
};

namespace {

// Holds all four animatable properties, though an animation or capture reads only the field its
// property selects.
struct Value4 {
  Point center;
  Size size;
  double alpha = 1;
  Transform transform;
};

// Completions wait for two things: the transaction is committed, so no further animation can join
// through the state, and nothing started in it is still pending.
struct Transaction {
  int pending = 0;
  bool committed = false;
  std::vector<std::function<void()>> completions;
};

struct Group {
  int pending = 0;
  // One animation that was replaced or removed turns this false for the whole group, so the
  // block's completion gets false even if the others ran to their end.
  bool allFinished = true;
  Animator::Completion completion;
};

struct Anim {
  // Not owned. forget clears it when the view goes away, so code that ends an animation must
  // accept null here.
  View* view = nullptr;
  Animator::Property prop;
  Value4 from, to;
  double start = 0;  // loop time the movement begins (after the delay)
  double duration = 0;
  AnimationOptions options;
  // Loop time at which the animation was frozen; negative means it is not paused.
  double pausedAt = -1;
  std::shared_ptr<Group> group;
  std::shared_ptr<Transaction> transaction;
  TimerHandle timer;
  // Timers and loops refer to an animation by this id rather than by pointer, since it may already
  // be gone when they get to it.
  std::uint64_t id = 0;
};

struct DissolveState {
  std::shared_ptr<Image> from;
  double start = 0, duration = 0;
  TimerHandle timer;
  Animator::Completion completion;
};

struct Captured {
  View* view;
  Animator::Property prop;
  // Model value before the change, except in a marker entry (null view), where it is the value
  // shown on screen for the entry just before it.
  Value4 before;
};

struct State {
  std::vector<std::unique_ptr<Anim>> anims;
  std::map<const View*, DissolveState> dissolves;
  std::vector<std::vector<Captured>> captureStack;  // one list per nested animation block
  // A depth rather than a flag, so nested calls keep capturing off until the outermost one
  // returns.
  int withoutAnimation = 0;
  std::shared_ptr<Transaction> transaction;
  std::uint64_t nextId = 1;
  // Raised by a reset. Posted callbacks remember the number they were created under and do nothing
  // once it differs.
  std::uint64_t generation = 0;
};

// Never destroyed: at exit, views that a running animation, a pending timer or a window still
// holds are released by the exit handlers after this state would have been, and each of them
// comes back here to forget its animations.
State& state() {
  static auto* s = new State();
  return *s;
}

double now() {
  return MainLoop::shared().now();
}

double cubicBezier(double x1, double y1, double x2, double y2, double x) {
  // Solve bx(t) = x by Newton with bisection fallback, then answer by(t).
  auto bx = [&](double t) { return 3 * (1 - t) * (1 - t) * t * x1 + 3 * (1 - t) * t * t * x2 + t * t * t; };
  auto by = [&](double t) { return 3 * (1 - t) * (1 - t) * t * y1 + 3 * (1 - t) * t * t * y2 + t * t * t; };
  // bx rises steadily for control points with x in [0, 1], so halving the bracket closes in on t.
  // For EaseIn at x = 0.5 the first guess t = 0.5 gives 0.6575, too far, so the next is 0.25; the
  // search ends near t = 0.374 and the answer is about 0.315.
  double lo = 0, hi = 1, t = x;
  for (int i = 0; i < 40; ++i) {
    double v = bx(t);
    if (std::abs(v - x) < 1e-7) break;
    if (v < x)
      lo = t;
    else
      hi = t;
    t = (lo + hi) / 2;
  }
  return by(t);
}

Value4 snapshotOf(const View& v) {
  return {v.center(), v.bounds().size, v.alpha(), v.transform()};
}

double lerp(double a, double b, double p) {
  return a + (b - a) * p;
}

// Before the start time, so during a delay, this is 0 and the start value stays on screen. With a
// spring of damping below 1 the result can pass 1 on its way to the target.
double progressOf(const Anim& a, double t) {
  if (a.pausedAt >= 0) t = a.pausedAt;
  double elapsed = t - a.start;
  if (elapsed <= 0) return 0;
  if (a.duration <= 0 || elapsed >= a.duration) return 1;
  double x = elapsed / a.duration;
  if (a.options.spring)
    return Animator::springValue(elapsed, a.duration, a.options.dampingRatio, a.options.initialVelocity);
  return Animator::curveValue(a.options.curve, x);
}

void finishTransaction(const std::shared_ptr<Transaction>& tr) {
  // Called both at commit and whenever an animation ends; whichever comes last passes this test
  // and runs the completions.
  if (!tr || !tr->committed || tr->pending > 0) return;
  // The list is moved out first, so a completion that leads back here cannot run the same
  // callbacks twice.
  auto completions = std::move(tr->completions);
  tr->completions.clear();
  for (auto& c : completions)
    if (c) c();
}

void countDown(View* v, const Anim& a) {
  // The view is null when forget is ending the animation; its tallies go away with it.
  if (!v) return;
  AnimatorAccess::count(*v, -1, !a.options.allowUserInteraction);
}

void countUp(View* v, const Anim& a) {
  AnimatorAccess::count(*v, 1, !a.options.allowUserInteraction);
}

// Removes one animation; its group and transaction learn how it ended.
void endAnimation(std::uint64_t id, bool finished) {
  auto& s = state();
  auto it = std::find_if(s.anims.begin(), s.anims.end(), [&](auto& a) { return a->id == id; });
  // An id that is already gone is ignored. Callers can therefore collect ids first and end them
  // one by one, even if a completion ends some of them in between.
  if (it == s.anims.end()) return;
  std::unique_ptr<Anim> a = std::move(*it);
  // Taken out of the list before any callback runs, because a completion may start or end
  // animations and so change the list.
  s.anims.erase(it);
  a->timer.cancel();
  countDown(a->view, *a);
  if (a->group) {
    if (!finished) a->group->allFinished = false;
    if (--a->group->pending == 0 && a->group->completion) {
      // The group's completion runs before the transaction's, and is emptied first so that it runs
      // once.
      auto c = std::move(a->group->completion);
      a->group->completion = nullptr;
      c(a->group->allFinished);
    }
  }
  if (a->transaction) {
    a->transaction->pending--;
    finishTransaction(a->transaction);
  }
}

void schedule(Anim& a) {
  // Counts from the start time, so a delay is included: with start 10.5, duration 2 and the clock
  // at 10, the timer fires after 2.5 seconds. After a resume it covers only what is left.
  double remaining = a.start + a.duration - now();
  std::uint64_t id = a.id, gen = state().generation;
  a.timer = MainLoop::shared().postAfter(std::max(0.0, remaining), [id, gen] {
    if (state().generation == gen) endAnimation(id, true);
  });
}

std::shared_ptr<Transaction> currentTransaction() {
  auto& s = state();
  if (!s.transaction) {
    s.transaction = std::make_shared<Transaction>();
    // Held weakly so that the posted commit does not keep alive a transaction that was flushed and
    // has nothing left running.
    std::weak_ptr<Transaction> weak = s.transaction;
    std::uint64_t gen = s.generation;
    // The implicit transaction commits at the end of this turn of the main loop.
    MainLoop::shared().post([weak, gen] {
      if (state().generation != gen) return;
      auto tr = weak.lock();
      if (!tr) return;
      // After a flush a newer transaction may be current; that one must stay open until its own
      // commit.
      if (state().transaction == tr) state().transaction.reset();
      tr->committed = true;
      finishTransaction(tr);
    });
  }
  return s.transaction;
}

Value4 presentationValue(const View& v) {
  auto& s = state();
  // Starts from the model, so a property that is not animating shows its model value; running
  // animations then overwrite their own field only.
  Value4 out = snapshotOf(v);
  double t = now();
  for (auto& a : s.anims) {
    if (a->view != &v) continue;
    double p = progressOf(*a, t);
    switch (a->prop) {
      case Animator::Property::Center:
        out.center = {lerp(a->from.center.x, a->to.center.x, p), lerp(a->from.center.y, a->to.center.y, p)};
        break;
      case Animator::Property::Size:
        out.size = {lerp(a->from.size.width, a->to.size.width, p),
                    lerp(a->from.size.height, a->to.size.height, p)};
        break;
      case Animator::Property::Alpha:
        // A spring can overshoot, and opacity has no meaning outside 0 to 1; the other properties
        // are left free to pass their target.
        out.alpha = std::clamp(lerp(a->from.alpha, a->to.alpha, p), 0.0, 1.0);
        break;
      case Animator::Property::Transform: {
        const Transform &f = a->from.transform, &e = a->to.transform;
        out.transform = {lerp(f.a, e.a, p), lerp(f.b, e.b, p),   lerp(f.c, e.c, p),
                         lerp(f.d, e.d, p), lerp(f.tx, e.tx, p), lerp(f.ty, e.ty, p)};
        break;
      }
    }
  }
  return out;
}

bool sameValue(Animator::Property p, const Value4& a, const Value4& b) {
  switch (p) {
    case Animator::Property::Center:
      return a.center == b.center;
    case Animator::Property::Size:
      return a.size == b.size;
    case Animator::Property::Alpha:
      return a.alpha == b.alpha;
    case Animator::Property::Transform:
      return a.transform == b.transform;
  }
  return true;
}

}  // namespace

double Animator::curveValue(AnimationCurve curve, double t) {
  t = std::clamp(t, 0.0, 1.0);
  switch (curve) {
    case AnimationCurve::Linear:
      return t;
    case AnimationCurve::EaseIn:
      return cubicBezier(0.42, 0, 1, 1, t);
    case AnimationCurve::EaseOut:
      return cubicBezier(0, 0, 0.58, 1, t);
    case AnimationCurve::EaseInOut:
      return cubicBezier(0.42, 0, 0.58, 1, t);
  }
  return t;
}

double Animator::springValue(double t, double duration, double zeta, double v0) {
  if (duration <= 0 || t >= duration) return 1;
  if (t <= 0) return 0;
  zeta = std::clamp(zeta, 0.01, 1.0);
  // The stiffness is chosen so the envelope has decayed to 0.1% at the end of the duration.
  double w0 = std::log(1000.0) / (zeta * duration);
  double x0 = -1;  // displacement from the target at the start, in whole distances
  // Critical damping needs its own formula: wd would be 0 here and the general one divides by it.
  if (zeta >= 1) {
    double x = (x0 + (v0 + w0 * x0) * t) * std::exp(-w0 * t);
    return 1 + x;
  }
  double wd = w0 * std::sqrt(1 - zeta * zeta);
  double x =
      std::exp(-zeta * w0 * t) * (x0 * std::cos(wd * t) + ((v0 + zeta * w0 * x0) / wd) * std::sin(wd * t));
  // x runs from -1 to 0 as a displacement, so adding 1 gives progress from 0 to 1; a positive v0
  // heads towards the target.
  return 1 + x;
}

bool Animator::isCapturing() {
  return !state().captureStack.empty() && state().withoutAnimation == 0;
}

// Must run before the setter stores the new value, since it reads the old one from the view.
// Outside a block, or with animation switched off, nothing is recorded and the change is
// immediate.
void Animator::willChange(View& view, Property p) {
  auto& s = state();
  if (s.captureStack.empty() || s.withoutAnimation) return;
  auto& list = s.captureStack.back();
  // The first change in a block wins. Setting alpha from 1 to 0.5 and then to 0 records 1 once,
  // and the block animates from 1 to 0.
  for (auto& c : list)
    if (c.view == &view && c.prop == p) return;
  list.push_back({&view, p, snapshotOf(view)});
  // The presentation value too, for begin-from-current-state.
  if (view.runningAnimationCount() > 0) {
    list.back().before = snapshotOf(view);
    Value4 shown = presentationValue(view);
    list.push_back({nullptr, p, shown});  // marker: the shown value of the entry above
  }
}

void Animator::animate(double duration, const std::function<void()>& changes, Completion completion) {
  AnimationOptions o;
  o.duration = duration;
  animate(o, changes, std::move(completion));
}

// The explicit arguments overwrite the same fields of `o`; what remains in use from it is the
// interaction and current-state flags, as the spring replaces the curve.
void Animator::animateSpring(double duration, double delay, double damping, double velocity,
                             const std::function<void()>& changes, Completion completion,
                             AnimationOptions o) {
  o.duration = duration;
  o.delay = delay;
  o.spring = true;
  o.dampingRatio = damping;
  o.initialVelocity = velocity;
  animate(o, changes, std::move(completion));
}

void Animator::animate(const AnimationOptions& o, const std::function<void()>& changes,
                       Completion completion) {
  auto& s = state();
  // A nested block records into its own list, so its changes animate with its own options and
  // completion.
  s.captureStack.emplace_back();
  if (changes) changes();
  // Popped before the loop below, where ending a replaced animation can run completions whose
  // changes must not land in this block's list.
  std::vector<Captured> captured = std::move(s.captureStack.back());
  s.captureStack.pop_back();

  auto group = std::make_shared<Group>();
  group->completion = std::move(completion);
  auto tr = currentTransaction();
  double t0 = now() + std::max(0.0, o.delay);
  double duration = std::max(0.0, o.duration);
  std::vector<Anim*> started;
  for (std::size_t i = 0; i < captured.size(); ++i) {
    Captured& c = captured[i];
    // Markers are not changes themselves; they are read through the entry before them.
    if (!c.view) continue;
    Value4 from = c.before;
    if (i + 1 < captured.size() && !captured[i + 1].view) {
      // The property may be moving already: continue from what is shown, or start over from the
      // old target (which is the model value before this change).
      if (o.beginFromCurrentState) from = captured[i + 1].before;
    }
    // A newer animation of the same property replaces the running one.
    std::vector<std::uint64_t> replaced;
    for (auto& a : s.anims)
      if (a->view == c.view && a->prop == c.prop) replaced.push_back(a->id);
    // The running animation ends as unfinished even when the new change turns out to need no
    // movement, as with a zero duration, which makes the view show its model value at once.
    for (auto id : replaced) endAnimation(id, false);
    // Read after the block has run, so this is the last value set in it.
    Value4 to = snapshotOf(*c.view);
    if (duration <= 0 || sameValue(c.prop, from, to)) continue;
    auto a = std::make_unique<Anim>();
    a->view = c.view;
    a->prop = c.prop;
    a->from = from;
    a->to = to;
    a->start = t0;
    a->duration = duration;
    a->options = o;
    a->group = group;
    a->transaction = tr;
    a->id = s.nextId++;
    group->pending++;
    tr->pending++;
    countUp(c.view, *a);
    started.push_back(a.get());
    s.anims.push_back(std::move(a));
  }
  for (auto* a : started) schedule(*a);
  if (group->pending == 0 && group->completion) {
    // Nothing moves: the completion still comes, after the block, as finished.
    auto c = std::move(group->completion);
    // The completion keeps the timing the block asked for: delay 0.2 and duration 0.3 with no
    // actual change still answer after 0.5 seconds.
    double wait = std::max(0.0, o.delay) + duration;
    std::uint64_t gen = s.generation;
    auto run = [c, gen] {
      if (state().generation == gen) c(true);
    };
    if (wait > 0)
      MainLoop::shared().postAfter(wait, run);
    else
      MainLoop::shared().post(run);
  }
}

void Animator::performWithoutAnimation(const std::function<void()>& changes) {
  state().withoutAnimation++;
  if (changes) changes();
  state().withoutAnimation--;
}

void Animator::transitionCrossDissolve(const ViewPtr& view, double duration,
                                       const std::function<void()>& changes, Completion completion) {
  if (!view) return;
  auto& s = state();
  // The old look has to be taken before the changes run. Without a positive duration there is no
  // picture and so no dissolve, only a posted completion.
  std::shared_ptr<Image> before = duration > 0 ? view->snapshot() : nullptr;
  performWithoutAnimation(changes);
  if (!before) {
    if (completion) MainLoop::shared().post([completion] { completion(true); });
    return;
  }
  auto it = s.dissolves.find(view.get());
  if (it != s.dissolves.end()) {
    it->second.timer.cancel();
    if (it->second.completion) it->second.completion(false);
    s.dissolves.erase(it);
  }
  auto tr = currentTransaction();
  // Counted in the transaction like a property animation, so transaction completions also wait for
  // the fade.
  tr->pending++;
  DissolveState d;
  d.from = before;
  d.start = now();
  d.duration = duration;
  d.completion = std::move(completion);
  const View* key = view.get();
  std::uint64_t gen = s.generation;
  d.timer = MainLoop::shared().postAfter(duration, [key, tr, gen] {
    if (state().generation != gen) return;
    auto& st = state();
    auto found = st.dissolves.find(key);
    if (found == st.dissolves.end()) return;
    // The entry is erased before the completion runs, so the completion can start another dissolve
    // on the same view.
    auto c = std::move(found->second.completion);
    st.dissolves.erase(found);
    tr->pending--;
    if (c) c(true);
    finishTransaction(tr);
  });
  s.dissolves[key] = std::move(d);
}

Animator::Dissolve Animator::dissolveOf(const View& view) {
  auto& s = state();
  auto it = s.dissolves.find(&view);
  if (it == s.dissolves.end()) return {};
  double p =
      it->second.duration > 0 ? std::clamp((now() - it->second.start) / it->second.duration, 0.0, 1.0) : 1;
  return {it->second.from, p};
}

void Animator::removeAllAnimations(View& view) {
  // Ids are gathered first because endAnimation erases from the list being walked.
  std::vector<std::uint64_t> ids;
  for (auto& a : state().anims)
    if (a->view == &view) ids.push_back(a->id);
  for (auto id : ids) endAnimation(id, false);
}

void Animator::pause(View& view) {
  double t = now();
  for (auto& a : state().anims)
    if (a->view == &view && a->pausedAt < 0) {
      a->pausedAt = t;
      a->timer.cancel();
    }
}

void Animator::resume(View& view) {
  double t = now();
  for (auto& a : state().anims)
    if (a->view == &view && a->pausedAt >= 0) {
      // Shifts the start by the time spent paused. Started at 10 for 2 seconds, paused at 10.5 and
      // resumed at 13, it now starts at 12.5: 0.5 seconds are done and 1.5 remain.
      a->start += t - a->pausedAt;
      a->pausedAt = -1;
      schedule(*a);
    }
}

bool Animator::isPaused(const View& view) {
  for (auto& a : state().anims)
    if (a->view == &view && a->pausedAt >= 0) return true;
  return false;
}

void Animator::setTransactionCompletion(std::function<void()> completion) {
  // Opens a transaction if there is none, so the callback runs even when no animation follows.
  currentTransaction()->completions.push_back(std::move(completion));
}

void Animator::flush() {
  auto& s = state();
  auto tr = s.transaction;
  // Detached before the completions run, so animations they start join a new transaction instead
  // of this committed one.
  s.transaction.reset();
  if (!tr) return;
  tr->committed = true;
  finishTransaction(tr);
}

Presentation Animator::presentationOf(const View& view) {
  Value4 v = presentationValue(view);
  return {v.center, v.size, v.alpha, v.transform};
}

std::size_t Animator::activeCount() {
  return state().anims.size() + state().dissolves.size();
}

void Animator::resetForTesting() {
  auto& s = state();
  for (auto& a : s.anims) {
    a->timer.cancel();
    countDown(a->view, *a);
  }
  s.anims.clear();
  for (auto& [k, d] : s.dissolves) d.timer.cancel();
  s.dissolves.clear();
  s.transaction.reset();
  s.captureStack.clear();
  s.withoutAnimation = 0;
  // Cancelling timers does not reach work already posted, such as a transaction's commit or a
  // completion for a block that moved nothing; the new number makes those do nothing.
  s.generation++;
}

void Animator::forget(View* view) {
  auto& s = state();
  std::vector<std::uint64_t> ids;
  for (auto& a : s.anims)
    if (a->view == view) ids.push_back(a->id);
  for (auto id : ids) {
    // Looked up again by id on each pass, as the completion run by the previous one may have
    // changed the list.
    for (auto& a : s.anims)
      if (a->id == id) a->view = nullptr;  // the view is going away: do not touch it
    endAnimation(id, false);
  }
  auto it = s.dissolves.find(view);
  if (it != s.dissolves.end()) {
    it->second.timer.cancel();
    s.dissolves.erase(it);
    if (s.transaction) {
      s.transaction->pending = std::max(0, s.transaction->pending - 1);
    }
  }
}

}  // namespace platform::ui
