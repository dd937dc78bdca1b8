// Touch delivery: hit testing picks the view, the recognisers of that view and its ancestors
// watch the touch, and the view gets the touch callbacks unless a recogniser takes the touch.
#include <algorithm>
#include <map>

#include "platform/foundation/main_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"
#include "platform/ui/window.h"

namespace platform::ui {

// The touches now down, by touch id. View and recognisers are fixed at touch down and keep
// receiving the touch wherever it moves; the shared pointers keep them alive meanwhile.
struct Application::TouchState {
  struct Active {
    Touch touch;
    std::shared_ptr<View> view;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    bool cancelledForView = false;
  };
  std::map<int, Active> active;
};

namespace {

// Walks from the hit view outwards, so recognisers of inner views come first and get the first
// chance to take the touch.
std::vector<std::shared_ptr<GestureRecognizer>> collectRecognizers(const ViewPtr& hit) {
  std::vector<std::shared_ptr<GestureRecognizer>> out;
  bool insideControl = false;
  for (View* v = hit.get(); v; v = v->superviewPointer()) {
    for (auto& g : v->gestureRecognizers()) {
      if (!g->isEnabled()) continue;
      // A button keeps its taps: taps of the views around it do not see them.
      if (insideControl && g->isTap()) continue;
      out.push_back(g);
    }
    // Set after this view's own recognisers were collected, so a control keeps its own taps and
    // just those of its ancestors are dropped. A disabled control does not shield them.
    if (auto* c = dynamic_cast<Control*>(v); c && c->isEnabled()) insideControl = true;
  }
  return out;
}

}  // namespace

void Application::sendTouch(int touchId, TouchPhase phase, Point screenPoint) {
  if (!touches_) touches_ = std::make_shared<TouchState>();
  auto& state = *touches_;
  double t = MainLoop::shared().now();

  if (phase == TouchPhase::Began) {
    // A second touch down with an id still in use first closes the old touch, so its view and
    // recognisers are not left waiting for an end.
    if (state.active.count(touchId)) sendTouch(touchId, TouchPhase::Cancelled, screenPoint);
    WindowPtr window;
    ViewPtr hit = hitTest(screenPoint, &window);
    if (!hit) return;
    TouchState::Active a;
    a.touch = {touchId, TouchPhase::Began, screenPoint, screenPoint, screenPoint, t, hit, window};
    a.view = hit;
    a.recognizers = collectRecognizers(hit);
    // All are reset before the first one sees the touch, which clears results left from an earlier
    // gesture.
    for (auto& g : a.recognizers) g->reset();
    // Stored before any callback runs, so a nested call for the same id finds the touch.
    state.active[touchId] = a;
    auto recognizers = a.recognizers;
    for (auto& g : recognizers) g->touchBegan(a.touch);
    hit->touchesBegan({a.touch});
    return;
  }

  auto it = state.active.find(touchId);
  if (it == state.active.end()) return;
  TouchState::Active a = it->second;  // a copy: callbacks may start other touches
  a.touch.previousScreenLocation = a.touch.screenLocation;
  a.touch.screenLocation = screenPoint;
  a.touch.timestamp = t;
  a.touch.phase = phase;

  // Sends the view at most one cancel. The flag in the captured copy also suppresses the normal
  // callback further down.
  auto cancelForView = [&] {
    if (a.cancelledForView) return;
    a.cancelledForView = true;
    Touch c = a.touch;
    c.phase = TouchPhase::Cancelled;
    a.view->touchesCancelled({c});
  };

  for (auto& g : a.recognizers) {
    if (g->state() == GestureState::Failed || g->state() == GestureState::Ended ||
        g->state() == GestureState::Cancelled)
      continue;
    bool wasActive = g->isActive();
    switch (phase) {
      case TouchPhase::Moved:
        g->touchMoved(a.touch);
        break;
      case TouchPhase::Ended:
        g->touchEnded(a.touch);
        break;
      default:
        g->touchCancelled(a.touch);
        break;
    }
    // A tap goes from possible straight to ended without being active, so the ended state has to
    // be tested too.
    bool tookTouch = (!wasActive && (g->isActive() || g->state() == GestureState::Ended));
    if (tookTouch) {
      // The first recogniser to take the touch wins; the others stop unless both may run.
      for (auto& other : a.recognizers) {
        if (other == g || other->state() == GestureState::Failed) continue;
        bool together =
            (g->shouldRecognizeSimultaneously && g->shouldRecognizeSimultaneously(*g, *other)) ||
            (other->shouldRecognizeSimultaneously && other->shouldRecognizeSimultaneously(*other, *g));
        // An active recogniser is cancelled so that its actions hear of it; one still waiting has
        // reported nothing and can fail quietly.
        if (!together) {
          if (other->isActive())
            other->touchCancelled(a.touch);
          else
            other->fail();
        }
      }
      if (g->cancelsTouchesInView()) cancelForView();
    }
  }

  // The view comes after the recognisers: when one takes the touch on release, the view gets a
  // cancel in place of the end, and a button does not fire.
  if (!a.cancelledForView) {
    switch (phase) {
      case TouchPhase::Moved:
        a.view->touchesMoved({a.touch});
        break;
      case TouchPhase::Ended:
        a.view->touchesEnded({a.touch});
        break;
      default:
        a.view->touchesCancelled({a.touch});
        break;
    }
  }
  if (phase == TouchPhase::Moved) {
    // A callback may have ended this touch in a nested call, so it is looked up again and not put
    // back if gone.
    auto again = state.active.find(touchId);
    if (again != state.active.end()) again->second = a;
  } else {
    state.active.erase(touchId);
  }
}

}  // namespace platform::ui
