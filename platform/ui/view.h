// The retained view tree: geometry, appearance, hierarchy, coordinate conversion, hit testing
// and the layout pass. Views live on the main thread only: debug builds stop the process when
// a view's geometry, visibility, hierarchy, gestures or layout are changed on another thread.
//
// Views are held by std::shared_ptr; a parent owns its subviews and a subview's link to its parent
// is non-owning (cleared when the parent goes away). Views may add subviews in their
// constructors, so the parent link is a plain pointer rather than a weak_ptr.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/graphics.h"

namespace platform::ui {

class View;
class Window;
class ViewController;
class GestureRecognizer;
class DrawContext;  // the renderer's drawing state; opaque outside the toolkit
struct LayoutRules;
struct Touch;

using ViewPtr = std::shared_ptr<View>;

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center, Top, Bottom, Left, Right };

// Corners of a view, for rounding only some of them.
enum Corner : unsigned {
  CornerTopLeft = 1,
  CornerTopRight = 2,
  CornerBottomLeft = 4,
  CornerBottomRight = 8,
  CornerAll = 15,
};

enum class TouchPhase { Began, Moved, Ended, Cancelled };

// One finger on the screen. `view` is the view hit when it began; locations are in screen points.
struct Touch {
  int id = 0;
  TouchPhase phase = TouchPhase::Began;
  Point screenLocation;
  Point previousScreenLocation;
  Point startScreenLocation;
  double timestamp = 0;
  std::weak_ptr<View> view;
  std::weak_ptr<Window> window;
  // The location in `v`'s own coordinates.
  Point locationIn(const View* v) const;
};

// Anything that takes part in touch handling and first-responder status.
class Responder {
 public:
  virtual ~Responder() = default;
  // The next object up the chain (a view's page when it is the page's root view, else its parent).
  virtual Responder* nextResponder() const { return nullptr; }
  // Defaults hand the touches on to the next responder.
  virtual void touchesBegan(const std::vector<Touch>& touches);
  virtual void touchesMoved(const std::vector<Touch>& touches);
  virtual void touchesEnded(const std::vector<Touch>& touches);
  virtual void touchesCancelled(const std::vector<Touch>& touches);
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder() { return false; }
  virtual bool resignFirstResponder() { return true; }
  virtual bool isFirstResponder() const { return false; }
};

// The values a view is shown with at this moment: the model values, or the in-flight values of
// its running animations.
struct Presentation {
  Point center;
  Size size;
  double alpha = 1;
  Transform transform;
  Rect frame() const;
};

class View : public Responder, public std::enable_shared_from_this<View> {
 public:
  View();
  explicit View(const Rect& frame);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Class name shown in UI dumps; the dynamic type's unqualified name by default.
  virtual std::string className() const;
  // Views (windows included) alive in the process: leak tests read it before and after.
  static long liveCount();

  // ---- geometry (model values; see presentation() for what is on screen) ----
  Rect frame() const;
  void setFrame(const Rect& frame);
  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& bounds);
  Point center() const { return center_; }
  void setCenter(Point c);
  Transform transform() const { return transform_; }
  void setTransform(const Transform& t);
  Presentation presentation() const;
  Rect displayedFrame() const { return presentation().frame(); }

  // ---- appearance ----
  double alpha() const { return alpha_; }
  void setAlpha(double a);
  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool h);
  Color backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(Color c) { backgroundColor_ = c; }
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r) { cornerRadius_ = r < 0 ? 0 : r; }
  unsigned maskedCorners() const { return maskedCorners_; }
  void setMaskedCorners(unsigned corners) { maskedCorners_ = corners & CornerAll; }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w) { borderWidth_ = w < 0 ? 0 : w; }
  Color borderColor() const { return borderColor_; }
  void setBorderColor(Color c) { borderColor_ = c; }
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool c) { clipsToBounds_ = c; }
  // The colour template images and system controls use; inherited from the parent when unset.
  Color tintColor() const;
  void setTintColor(std::optional<Color> c) {
    tintColor_ = c;
    tintColorDidChange();
  }
  virtual void tintColorDidChange() {}

  // ---- interaction ----
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }

  // ---- identity ----
  int tag() const { return tag_; }
  void setTag(int t) { tag_ = t; }
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
  // The first view in this subtree (depth first, this view included) with the tag.
  ViewPtr viewWithTag(int tag);

  // ---- hierarchy ----
  const std::vector<ViewPtr>& subviews() const { return subviews_; }
  std::shared_ptr<View> superview() const;
  View* superviewPointer() const { return superview_; }
  void addSubview(const ViewPtr& v);
  void insertSubview(const ViewPtr& v, std::size_t index);
  void insertSubviewBelow(const ViewPtr& v, const ViewPtr& sibling);
  void insertSubviewAbove(const ViewPtr& v, const ViewPtr& sibling);
  void removeFromSuperview();
  void bringSubviewToFront(const ViewPtr& v);
  void sendSubviewToBack(const ViewPtr& v);
  bool isDescendantOf(const View* ancestor) const;
  // The window this view is in (itself for a window), or null.
  std::shared_ptr<Window> window() const;
  Window* windowPointer() const;
  // The page whose root view this is (set by ViewController).
  std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }
  virtual void didMoveToSuperview() {}
  virtual void didMoveToWindow() {}

  // ---- coordinates ----
  // Between this view's bounds and `other`'s; a null `other` means the window's coordinates.
  Point convertPoint(Point p, const View* toView) const;
  Point convertPointFrom(Point p, const View* fromView) const;
  Rect convertRect(const Rect& r, const View* toView) const;
  Rect convertRectFrom(const Rect& r, const View* fromView) const;
  // Screen points (windows sit at their frame on the screen).
  Point convertToScreen(Point p) const;
  Point convertFromScreen(Point p) const;
  Rect screenFrame() const { return convertRectToScreen(bounds_); }
  Rect convertRectToScreen(const Rect& r) const;
  // Bounds-to-parent mapping with model (displayed = false) or displayed values.
  Transform transformToSuperview(bool displayed = false) const;

  // ---- hit testing ----
  // `p` in this view's coordinates. Hidden, non-interactive and nearly transparent views are
  // skipped, and so are views in a running animation that does not allow interaction.
  virtual ViewPtr hitTest(Point p);
  virtual bool pointInside(Point p) const;
  // Children whose animations are in flight are hit where they are shown rather than where
  // they will end (for strips of moving items).
  void setHitTestsDisplayedPositions(bool on) { hitTestsDisplayed_ = on; }
  bool hitTestsDisplayedPositions() const { return hitTestsDisplayed_; }

  // ---- gestures ----
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
  void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestures_; }

  // ---- layout ----
  void setNeedsLayout() { needsLayout_ = true; }
  bool needsLayout() const { return needsLayout_; }
  // Runs the layout pass over this subtree where it is needed.
  void layoutIfNeeded();
  // Default: places subviews that carry layout rules (see layout.h).
  virtual void layoutSubviews();
  virtual Size sizeThatFits(Size available) const;
  // The natural size, or {-1, -1} when the view has none (plain views).
  virtual Size intrinsicContentSize() const { return {-1, -1}; }
  void sizeToFit();
  // Insets from the device's safe area that fall inside this view, in its coordinates.
  EdgeInsets safeAreaInsets() const;
  std::shared_ptr<LayoutRules>& layoutRules() { return layoutRules_; }

  // ---- responder chain ----
  Responder* nextResponder() const override;
  // Resigns the first responder if it is this view or inside it; answers whether none is left.
  bool endEditing(bool force = true);

  // ---- drawing ----
  // Draws this view's own content in its bounds (subviews are drawn after it by the renderer).
  virtual void draw(DrawContext& ctx) const {}
  // Draws over the subviews (focus rings, borders of composite controls).
  virtual void drawOverlay(DrawContext& ctx) const {}
  // Content this view shows as a ready-made picture (a web page, a video frame, anything drawn
  // outside the toolkit): the renderer paints it scaled to the bounds, above the background and
  // below draw() and the subviews. None by default.
  virtual std::shared_ptr<Image> bitmapContent() const { return nullptr; }
  // Asked of every visible view just before a screenshot or a view picture is composed, so a
  // view whose bitmap comes from elsewhere can bring it up to date (it may wait a bounded time).
  virtual void updateBitmapContent() {}
  // A picture of this view and its subviews at `scale` (the screen's when 0), cut to `crop`
  // (in the view's points; the whole bounds when empty).
  std::shared_ptr<Image> snapshot(double scale = 0, Rect crop = {}, bool opaque = false);

  // ---- animation bookkeeping (used by Animator) ----
  int runningAnimationCount() const { return animationCount_; }
  bool blocksInteractionWhileAnimating() const { return blockingAnimationCount_ > 0; }

 protected:
  friend class Animator;
  friend class ViewController;
  friend struct AnimatorAccess;
  int animationCount_ = 0;
  int blockingAnimationCount_ = 0;

 private:
  void attach(const ViewPtr& v, std::size_t index);
  void notifyWindowChanged();

  Rect bounds_;
  Point center_;
  Transform transform_;
  double alpha_ = 1;
  bool hidden_ = false;
  Color backgroundColor_;
  double cornerRadius_ = 0;
  unsigned maskedCorners_ = CornerAll;
  double borderWidth_ = 0;
  Color borderColor_ = Color::black();
  bool clipsToBounds_ = false;
  std::optional<Color> tintColor_;
  bool userInteractionEnabled_ = true;
  bool hitTestsDisplayed_ = false;
  bool needsLayout_ = true;
  int tag_ = 0;
  std::string accessibilityIdentifier_;
  std::vector<ViewPtr> subviews_;
  View* superview_ = nullptr;
  std::weak_ptr<ViewController> controller_;
  std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
  std::shared_ptr<LayoutRules> layoutRules_;
};

// Walks a subtree depth first (this view first); stop by answering false.
void forEachView(const ViewPtr& root, const std::function<bool(const ViewPtr&)>& visit);

}  // namespace platform::ui
