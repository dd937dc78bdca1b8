// A small anchor-based layout helper, so pages state where things go instead of computing
// frames by hand:
//
//   pin(button).left(card->anchors().left, 20).right(card->anchors().right, -20)
//              .bottom(card->safeAnchors().bottom, -16).height(44);
//   pin(logo).centerX(card->anchors().centerX).top(card->safeAnchors().top, 24).size({120, 40});
//
// Rules belong to the constrained view and are applied in its parent's layout pass, in
// subview order (a rule may refer to the parent or to any sibling; siblings are laid out first
// when they come earlier). Constants follow the usual sign: right and bottom constants are
// usually negative. An axis left open keeps the view's natural size (labels, buttons) or its
// current size and position.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/view.h"

namespace platform::ui {

enum class AnchorKind { Left, Right, Top, Bottom, CenterX, CenterY, Width, Height };

struct Anchor {
  std::weak_ptr<View> view;
  AnchorKind kind = AnchorKind::Left;
  bool safeArea = false;  // the view's safe area instead of its bounds
};

struct AnchorSet {
  Anchor left, right, top, bottom, centerX, centerY, width, height;
};

AnchorSet anchorsOf(const ViewPtr& v, bool safeArea = false);
inline AnchorSet anchors(const ViewPtr& v) {
  return anchorsOf(v, false);
}
inline AnchorSet safeAnchors(const ViewPtr& v) {
  return anchorsOf(v, true);
}

struct LayoutRule {
  AnchorKind target;
  std::optional<Anchor> to;  // absent: a fixed value
  double multiplier = 1;
  double constant = 0;
};

struct LayoutRules {
  std::vector<LayoutRule> rules;
};

class Pin {
 public:
  explicit Pin(ViewPtr v);
  Pin& left(const Anchor& a, double c = 0) { return add(AnchorKind::Left, a, c); }
  Pin& right(const Anchor& a, double c = 0) { return add(AnchorKind::Right, a, c); }
  Pin& top(const Anchor& a, double c = 0) { return add(AnchorKind::Top, a, c); }
  Pin& bottom(const Anchor& a, double c = 0) { return add(AnchorKind::Bottom, a, c); }
  Pin& centerX(const Anchor& a, double c = 0) { return add(AnchorKind::CenterX, a, c); }
  Pin& centerY(const Anchor& a, double c = 0) { return add(AnchorKind::CenterY, a, c); }
  Pin& width(double w);
  Pin& height(double h);
  Pin& size(Size s) { return width(s.width).height(s.height); }
  // Width (height) = multiplier × the anchor's dimension + constant.
  Pin& width(const Anchor& a, double multiplier = 1, double constant = 0);
  Pin& height(const Anchor& a, double multiplier = 1, double constant = 0);
  // All four edges to `to`'s bounds (or safe area), inset by `insets`.
  Pin& edges(const ViewPtr& to, EdgeInsets insets = {});
  Pin& safeEdges(const ViewPtr& to, EdgeInsets insets = {});
  Pin& center(const ViewPtr& to, Point offset = {});
  // Forgets the view's rules.
  Pin& clear();

 private:
  Pin& add(AnchorKind k, const Anchor& a, double c, double m = 1);
  ViewPtr view_;
};

inline Pin pin(const ViewPtr& v) {
  return Pin(v);
}

// Lays `views` out in a row inside `area` (the parent's coordinates): each keeps its own size
// (its width when `itemWidth` is 0), vertically centred, with equal gaps between them and at
// both ends.
void layoutEqualSpacingRow(const std::vector<ViewPtr>& views, const Rect& area, double itemWidth = 0);

// Applies the rules of `parent`'s subviews (the default layout pass of every view).
void applyLayoutRules(View& parent);

}  // namespace platform::ui
