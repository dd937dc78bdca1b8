/*
 * Stores layout rules on views and later turns them into frames. A Pin writes its rules into the
 * list held by the constrained view and marks the superview for layout. When applyLayoutRules runs
 * for that parent, each rule is resolved to a number in the parent's bounds coordinates, the
 * numbers are gathered per axis, and each axis is solved to a position and a length. Because the
 * rules stay on the view, every pass works from current geometry. The equal-spacing row bypasses
 * the rules and sets frames directly.
 */
#include "platform/ui/layout.h"

#include <cmath>
#include <limits>

namespace platform::ui {

// Nothing is measured here: an anchor holds a weak reference, so a rule neither keeps its target
// alive nor fixes the target's geometry at pin time.
AnchorSet anchorsOf(const ViewPtr& v, bool safe) {
  auto a = [&](AnchorKind k) { return Anchor{v, k, safe}; };
  return {a(AnchorKind::Left),    a(AnchorKind::Right),   a(AnchorKind::Top),   a(AnchorKind::Bottom),
          a(AnchorKind::CenterX), a(AnchorKind::CenterY), a(AnchorKind::Width), a(AnchorKind::Height)};
}

Pin::Pin(ViewPtr v) : view_(std::move(v)) {
  // The list must exist before any rule is added, since the other methods dereference it after
  // checking only for a null view.
  if (view_ && !view_->layoutRules()) view_->layoutRules() = std::make_shared<LayoutRules>();
}

Pin& Pin::add(AnchorKind k, const Anchor& a, double c, double m) {
  if (!view_) return *this;
  auto& rules = view_->layoutRules()->rules;
  // A later rule for the same edge replaces the earlier one (pages re-pin on state changes).
  for (auto it = rules.begin(); it != rules.end();) it = it->target == k ? rules.erase(it) : it + 1;
  // The rule takes the multiplier before the constant, the reverse of this method's parameters.
  rules.push_back({k, a, m, c});
  if (auto p = view_->superview()) p->setNeedsLayout();
  view_->setNeedsLayout();
  return *this;
}

Pin& Pin::width(double w) {
  if (!view_) return *this;
  auto& rules = view_->layoutRules()->rules;
  for (auto it = rules.begin(); it != rules.end();)
    it = it->target == AnchorKind::Width ? rules.erase(it) : it + 1;
  // With no anchor, the constant is the whole value. This also replaces a width taken from an
  // anchor, as both share one target.
  rules.push_back({AnchorKind::Width, std::nullopt, 1, w});
  if (auto p = view_->superview()) p->setNeedsLayout();
  return *this;
}

Pin& Pin::height(double h) {
  if (!view_) return *this;
  auto& rules = view_->layoutRules()->rules;
  for (auto it = rules.begin(); it != rules.end();)
    it = it->target == AnchorKind::Height ? rules.erase(it) : it + 1;
  rules.push_back({AnchorKind::Height, std::nullopt, 1, h});
  if (auto p = view_->superview()) p->setNeedsLayout();
  return *this;
}

Pin& Pin::width(const Anchor& a, double m, double c) {
  return add(AnchorKind::Width, a, c, m);
}
Pin& Pin::height(const Anchor& a, double m, double c) {
  return add(AnchorKind::Height, a, c, m);
}

Pin& Pin::edges(const ViewPtr& to, EdgeInsets in) {
  auto s = anchors(to);
  // Insets are positive inwards, so right and bottom are negated: with insets of 20 in a 300-wide
  // view, the edges fall at 20 and 280.
  return left(s.left, in.left).right(s.right, -in.right).top(s.top, in.top).bottom(s.bottom, -in.bottom);
}

Pin& Pin::safeEdges(const ViewPtr& to, EdgeInsets in) {
  auto s = safeAnchors(to);
  return left(s.left, in.left).right(s.right, -in.right).top(s.top, in.top).bottom(s.bottom, -in.bottom);
}

Pin& Pin::center(const ViewPtr& to, Point off) {
  auto s = anchors(to);
  return centerX(s.centerX, off.x).centerY(s.centerY, off.y);
}

Pin& Pin::clear() {
  if (view_) view_->layoutRules()->rules.clear();
  return *this;
}

namespace {

// The anchor's value in `parent`'s bounds coordinates.
std::optional<double> resolve(const Anchor& a, View& parent) {
  auto v = a.view.lock();
  // The target is gone; the caller skips the rule, leaving that edge open.
  if (!v) return std::nullopt;
  Rect r;
  if (v.get() == &parent) {
    // The parent's frame is in its own superview's coordinates, so its bounds are used; a
    // sibling's frame is already in the right space.
    r = parent.bounds();
  } else if (v->superviewPointer() == &parent) {
    r = v->frame();
  } else {
    r = v->convertRect(v->bounds(), &parent);
  }
  if (a.safeArea) {
    EdgeInsets in = v->safeAreaInsets();
    r = r.inset(in);
  }
  switch (a.kind) {
    case AnchorKind::Left:
      return r.minX();
    case AnchorKind::Right:
      return r.maxX();
    case AnchorKind::Top:
      return r.minY();
    case AnchorKind::Bottom:
      return r.maxY();
    case AnchorKind::CenterX:
      return r.midX();
    case AnchorKind::CenterY:
      return r.midY();
    case AnchorKind::Width:
      return r.width();
    case AnchorKind::Height:
      return r.height();
  }
  return std::nullopt;
}

struct Axis {
  std::optional<double> lo, hi, mid, len;
};

// Two positions outrank an explicit length, and left with right outranks the centre. Left 20 with
// centre 100 gives a length of 160. With a single position, the length passed in is kept, and an
// axis without positions keeps its place.
void solve(Axis& ax, double& pos, double& len) {
  if (ax.len) len = std::max(0.0, *ax.len);
  if (ax.lo && ax.hi) {
    pos = *ax.lo;
    len = std::max(0.0, *ax.hi - *ax.lo);
  } else if (ax.lo && ax.mid) {
    pos = *ax.lo;
    len = std::max(0.0, 2 * (*ax.mid - *ax.lo));
  } else if (ax.hi && ax.mid) {
    len = std::max(0.0, 2 * (*ax.hi - *ax.mid));
    pos = *ax.hi - len;
  } else if (ax.lo) {
    pos = *ax.lo;
  } else if (ax.hi) {
    pos = *ax.hi - len;
  } else if (ax.mid) {
    pos = *ax.mid - len / 2;
  }
}

void applyRules(View& parent, View& v) {
  Axis h, vert;
  for (auto& r : v.layoutRules()->rules) {
    std::optional<double> value;
    if (r.to) {
      auto base = resolve(*r.to, parent);
      if (!base) continue;
      // For example, a base width of 300 with multiplier 0.5 and constant -8 gives 142.
      value = *base * r.multiplier + r.constant;
    } else {
      value = r.constant;
    }
    switch (r.target) {
      case AnchorKind::Left:
        h.lo = value;
        break;
      case AnchorKind::Right:
        h.hi = value;
        break;
      case AnchorKind::CenterX:
        h.mid = value;
        break;
      case AnchorKind::Width:
        h.len = value;
        break;
      case AnchorKind::Top:
        vert.lo = value;
        break;
      case AnchorKind::Bottom:
        vert.hi = value;
        break;
      case AnchorKind::CenterY:
        vert.mid = value;
        break;
      case AnchorKind::Height:
        vert.len = value;
        break;
    }
  }
  Rect f = v.frame();
  double x = f.x(), y = f.y(), w = f.width(), hh = f.height();
  // The natural size matters only when neither a length nor two positions settle the axis.
  bool needW = !h.len && !(h.lo && h.hi) && !(h.mid && (h.lo || h.hi));
  bool needH = !vert.len && !(vert.lo && vert.hi) && !(vert.mid && (vert.lo || vert.hi));
  if (needW || needH) {
    Size natural = v.intrinsicContentSize();
    if (natural.width >= 0 || natural.height >= 0) {
      // A fixed width lets a wrapping label report the height it needs at that width.
      double avail =
          h.len ? *h.len : (h.lo && h.hi ? *h.hi - *h.lo : std::numeric_limits<double>::infinity());
      Size fit = v.sizeThatFits({avail, std::numeric_limits<double>::infinity()});
      if (needW && natural.width >= 0) w = fit.width;
      if (needH && natural.height >= 0) hh = fit.height;
    }
  }
  // When left, right and width are all set, the measurement above used the width rule, but solve
  // will use the span between the edges, so the height is measured again at that span.
  if (!needW && needH && h.lo && h.hi) {
    Size natural = v.intrinsicContentSize();
    if (natural.height >= 0)
      hh = v.sizeThatFits({*h.hi - *h.lo, std::numeric_limits<double>::infinity()}).height;
  }
  // Solved after measuring, because a right or centre rule alone needs the final length to find
  // the origin.
  solve(h, x, w);
  solve(vert, y, hh);
  Rect nf(x, y, w, hh);
  if (!(nf == f)) v.setFrame(nf);
}

}  // namespace

void applyLayoutRules(View& parent) {
  // Earlier siblings already have their new frames when a later one refers to them; a reference to
  // a later sibling reads its frame from before this pass.
  auto subs = parent.subviews();
  for (auto& s : subs)
    if (s->layoutRules() && !s->layoutRules()->rules.empty()) applyRules(parent, *s);
}

void layoutEqualSpacingRow(const std::vector<ViewPtr>& views, const Rect& area, double itemWidth) {
  if (views.empty()) return;
  double total = 0;
  std::vector<Size> sizes;
  for (auto& v : views) {
    Size s = v->frame().size;
    if (itemWidth > 0) s.width = itemWidth;
    sizes.push_back(s);
    total += s.width;
  }
  // Three 60-wide views in a 320-wide area leave 140 over four gaps of 35, placing them at 35, 130
  // and 225 from the area's left edge. If the views are wider than the area, the gap is negative
  // and they overlap.
  double gap = (area.width() - total) / double(views.size() + 1);
  double x = area.minX() + gap;
  for (std::size_t i = 0; i < views.size(); ++i) {
    views[i]->setFrame({x, area.midY() - sizes[i].height / 2, sizes[i].width, sizes[i].height});
    x += sizes[i].width + gap;
  }
}

}  // namespace platform::ui
