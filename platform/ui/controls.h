// Labels, controls and buttons, image views, activity indicators, segmented controls and
// stack views.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace platform::ui {

// A label with a long plain text and no line limit (a log, an agreement in a scroll view) is laid
// out by paragraphs, and only those drawn: its size counts the paragraphs not yet laid out with a
// height estimated from their length, so opening one costs about as much as a short one. The
// estimate settles as paragraphs are drawn; a superview that sized the label from it is asked to
// lay out again when it moves. textLayout() still lays out the whole text, when asked.
class Label : public View {
 public:
  // From this many bytes a plain text without a line limit is laid out by paragraphs.
  static constexpr std::size_t kLongTextBytes = 16 * 1024;

  Label();
  explicit Label(std::string text);
  ~Label() override;

  const std::string& text() const;
  void setText(std::string t);
  // Attributed text replaces the plain text (and the other way round).
  const std::optional<AttributedString>& attributedText() const { return attributed_; }
  void setAttributedText(AttributedString a);
  Font font() const { return font_; }
  void setFont(Font f) {
    font_ = f;
    invalidate();
  }
  Color textColor() const { return color_; }
  void setTextColor(Color c) { color_ = c; }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) {
    alignment_ = a;
    invalidate();
  }
  int numberOfLines() const { return lines_; }  // 0: as many as needed
  void setNumberOfLines(int n) {
    // Negative counts are stored as 0, so they also mean no line limit.
    lines_ = n < 0 ? 0 : n;
    invalidate();
  }
  LineBreakMode lineBreakMode() const { return breakMode_; }
  void setLineBreakMode(LineBreakMode m) {
    breakMode_ = m;
    invalidate();
  }

  Size sizeThatFits(Size available) const override;
  Size intrinsicContentSize() const override;
  // The layout as drawn in the current bounds (text centred vertically), and where its
  // top-left corner sits in the label.
  const TextLayout& textLayout() const;
  Point textOrigin() const;
  void draw(DrawContext& ctx) const override;

 private:
  void invalidate();
  AttributedString effectiveText() const;
  // At most one of the two holds content: setText() resets attributed_, and setAttributedText()
  // clears text_. Readers test attributed_ first.
  std::string text_;
  std::optional<AttributedString> attributed_;
  Font font_ = Font::system(17);
  Color color_ = Color::label();
  TextAlignment alignment_ = TextAlignment::Natural;
  int lines_ = 1;
  LineBreakMode breakMode_ = LineBreakMode::TruncateTail;
  // Mutable because the const drawing and origin methods build the layout on demand. cacheWidth_
  // is the bounds width it was built for and has meaning just while cache_ is set.
  mutable std::unique_ptr<TextLayout> cache_;
  mutable double cacheWidth_ = -1;

  // The paragraphs of a long text, kept while the text, font and width stay.
  struct Paragraph {
    std::size_t start = 0, end = 0;      // bytes of text_
    std::uint32_t narrow = 0, wide = 0;  // code points, for the estimate
    double height = 0;                   // estimated until measured
    bool measured = false;
    std::unique_ptr<TextLayout> layout;  // while drawn
  };
  struct Paragraphs {
    double width = -1;
    double lineHeight = 0, narrowWidth = 0, wideWidth = 0;
    std::vector<Paragraph> items;
    std::vector<double> tops;  // items.size() + 1
  };
  bool isLong() const;
  Paragraphs& paragraphs(double width) const;
  void drawParagraphs(DrawContext& ctx) const;
  mutable std::unique_ptr<Paragraphs> paragraphs_;
};
using LabelPtr = std::shared_ptr<Label>;

// Each event is a separate bit, so an action's mask can be tested with a bitwise and.
enum class ControlEvent : unsigned {
  TouchDown = 1u << 0,
  TouchUpInside = 1u << 6,
  TouchUpOutside = 1u << 7,
  TouchCancel = 1u << 8,
  ValueChanged = 1u << 12,
  PrimaryActionTriggered = 1u << 13,
  EditingDidBegin = 1u << 16,
  EditingChanged = 1u << 17,
  EditingDidEnd = 1u << 18,
  EditingDidEndOnExit = 1u << 19,
};

// Flags that add up: highlighted and selected together are 5. Normal is the absence of flags, so
// it must be compared with ==, as an and with 0 never matches.
enum ControlState : unsigned {
  ControlStateNormal = 0,
  ControlStateHighlighted = 1,
  ControlStateDisabled = 2,
  ControlStateSelected = 4,
};

// Button treats Fill specially when it has an image and no title width; with a title, Fill places
// the content as Center does.
enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

// The base for views that follow a touch and report it as events. An accepted touch sends
// TouchDown and then finishes with an up event or TouchCancel, unless the control is disabled
// before the finger lifts.
class Control : public View {
 public:
  using Action = std::function<void(Control&)>;
  // Answers an id for removeActions.
  int addAction(ControlEvent event, Action action);
  void removeActions(ControlEvent event);
  void removeAction(int id);
  void sendActions(ControlEvent event);

  bool isEnabled() const { return enabled_; }
  // Disabling drops the highlight at once but leaves tracking_ set, so that the touch in progress
  // is still closed by touchesEnded() or touchesCancelled().
  virtual void setEnabled(bool e) {
    enabled_ = e;
    if (!e) highlighted_ = false;
    stateChanged();
  }
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s) {
    selected_ = s;
    stateChanged();
  }
  bool isHighlighted() const { return highlighted_; }
  // The hook runs even when the value stays the same, so callers that fire often should compare
  // first, as touchesMoved() does.
  virtual void setHighlighted(bool h) {
    highlighted_ = h;
    stateChanged();
  }
  unsigned state() const;
  bool isTracking() const { return tracking_; }
  // A plain field: assigning it requests no layout, so the change shows after the next layout
  // pass.
  ContentHorizontalAlignment contentHorizontalAlignment = ContentHorizontalAlignment::Center;
  ContentVerticalAlignment contentVerticalAlignment = ContentVerticalAlignment::Center;

  ViewPtr hitTest(Point p) override;
  void touchesBegan(const std::vector<Touch>& t) override;
  void touchesMoved(const std::vector<Touch>& t) override;
  void touchesEnded(const std::vector<Touch>& t) override;
  void touchesCancelled(const std::vector<Touch>& t) override;

 protected:
  // Called after a flag has been stored, so an override can read state() and get the new value.
  virtual void stateChanged() {}
  // Touches within this distance outside the bounds still count as inside (fingers are wide).
  static constexpr double kTouchSlop = 70;

 private:
  struct Entry {
    int id;
    unsigned events;
    Action action;
  };
  std::vector<Entry> actions_;
  int nextId_ = 1;
  // tracking_ is true from an accepted touch down until that touch ends or is cancelled; move, end
  // and cancel callbacks are ignored outside that span.
  bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false;
};

class ImageView : public View {
 public:
  ImageView() { setUserInteractionEnabled(false); }
  explicit ImageView(std::shared_ptr<Image> image);
  std::shared_ptr<Image> image() const { return image_; }
  // Replaces the image and leaves the frame alone, unlike the constructor that takes an image.
  void setImage(std::shared_ptr<Image> image) { image_ = std::move(image); }
  ContentMode contentMode = ContentMode::ScaleToFill;
  Size intrinsicContentSize() const override;
  void draw(DrawContext& ctx) const override;

 private:
  std::shared_ptr<Image> image_;
};
using ImageViewPtr = std::shared_ptr<ImageView>;

// A control that shows a label and an image view chosen by its current state. The tables are the
// source and the two children hold the resolved copy, so lasting changes go through the per-state
// setters.
class Button : public Control {
 public:
  // System buttons follow the tint colour, dim on their own when highlighted or disabled, and are
  // at least 34 high in their natural size. Custom buttons do none of this.
  enum class Type { Custom, System };
  explicit Button(Type type = Type::Custom);

  Type buttonType() const { return type_; }
  // Per state (ControlState bits); a state without its own value uses the normal one.
  void setTitle(const std::string& title, unsigned state = ControlStateNormal);
  void setTitleColor(Color c, unsigned state = ControlStateNormal);
  void setImage(std::shared_ptr<Image> image, unsigned state = ControlStateNormal);
  void setBackgroundImage(std::shared_ptr<Image> image, unsigned state = ControlStateNormal);
  void setAttributedTitle(AttributedString t, unsigned state = ControlStateNormal);
  std::string title(unsigned state) const;
  std::string currentTitle() const { return title(state()); }
  std::shared_ptr<Image> currentImage() const;
  std::shared_ptr<Image> currentBackgroundImage() const;
  Color currentTitleColor() const;

  // The font set on this label stays, since stateChanged() does not touch it, but text, colour and
  // visibility are overwritten there.
  LabelPtr titleLabel() const { return titleLabel_; }
  ImageViewPtr imageView() const { return imageView_; }
  EdgeInsets contentEdgeInsets, imageEdgeInsets, titleEdgeInsets;
  // The image after the title instead of before it.
  bool imageTrailing = false;
  // How the background image fills the button.
  ContentMode backgroundContentMode = ContentMode::ScaleToFill;

  Size sizeThatFits(Size available) const override;
  Size intrinsicContentSize() const override;
  void layoutSubviews() override;
  void draw(DrawContext& ctx) const override;
  // System titles and template images carry colours derived from the tint, which have to be
  // resolved again when it changes.
  void tintColorDidChange() override { stateChanged(); }

 protected:
  void stateChanged() override;

 private:
  // Defined in the source file, so it can be instantiated there and not from other files that
  // include this header.
  template <class T>
  const T* lookup(const std::map<unsigned, T>& m) const;
  Size contentSize() const;
  Type type_;
  // The keys are exact masks, not single bits: a value stored for 5 applies when highlighted and
  // selected are both set and nothing else is. A missing key means fall back, which differs from a
  // stored empty value.
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, AttributedString> attributedTitles_;
  std::map<unsigned, Color> titleColors_;
  std::map<unsigned, std::shared_ptr<Image>> images_;
  std::map<unsigned, std::shared_ptr<Image>> backgrounds_;
  LabelPtr titleLabel_;
  ImageViewPtr imageView_;
};
using ButtonPtr = std::shared_ptr<Button>;

// A ring of spokes whose position is computed from elapsed loop time at each drawing, so no step
// counter is kept. It starts hidden and shows once animation starts.
class ActivityIndicatorView : public View {
 public:
  enum class Style { Medium, Large };
  explicit ActivityIndicatorView(Style style = Style::Medium);
  Style style() const { return style_; }
  void setStyle(Style s);
  Color color = Color::gray(0.55);
  // When false, a stopped indicator stays visible with its leading spoke at the top.
  bool hidesWhenStopped = true;
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  Size intrinsicContentSize() const override;
  void draw(DrawContext& ctx) const override;

 private:
  Style style_;
  bool animating_ = false;
  // In main loop time, and read just while animating_ is true.
  double startTime_ = 0;
};

class SegmentedControl : public Control {
 public:
  explicit SegmentedControl(std::vector<std::string> items = {});
  std::size_t numberOfSegments() const { return items_.size(); }
  void insertSegment(const std::string& title, std::size_t index);
  void removeAllSegments();
  // An index past the end gives an empty string instead of failing.
  std::string titleForSegment(std::size_t i) const { return i < items_.size() ? items_[i] : std::string(); }
  int selectedSegmentIndex() const { return selected_; }  // -1: none
  void setSelectedSegmentIndex(int i);
  Color selectedSegmentTintColor = Color::white();
  Size intrinsicContentSize() const override;
  void draw(DrawContext& ctx) const override;
  void touchesEnded(const std::vector<Touch>& t) override;

 private:
  std::vector<std::string> items_;
  // Either -1 or a valid index into items_; the setter and removeAllSegments() keep it so, and
  // code that removes segments has to as well.
  int selected_ = -1;
};

// Places its arranged views in a row or column from their natural sizes, skipping hidden ones.
// Views without a natural size count with their current bounds.
class StackView : public View {
 public:
  enum class Axis { Horizontal, Vertical };
  // Fill gives the last view the remaining length, FillEqually ignores natural lengths, and
  // EqualSpacing keeps them and widens the gaps.
  enum class Distribution { Fill, FillEqually, EqualSpacing };
  enum class Alignment { Fill, Leading, Center, Trailing };
  explicit StackView(std::vector<ViewPtr> arranged = {});
  void addArrangedSubview(const ViewPtr& v);
  void removeArrangedSubview(const ViewPtr& v);
  const std::vector<ViewPtr>& arrangedSubviews() const { return arranged_; }
  // This and the fields below are plain values, so changing them after layout needs a
  // setNeedsLayout() from the caller.
  Axis axis = Axis::Horizontal;
  Distribution distribution = Distribution::Fill;
  Alignment alignment = Alignment::Fill;
  double spacing = 0;
  void layoutSubviews() override;
  Size intrinsicContentSize() const override;

 private:
  // The order here is the order on screen. It is kept apart from the subview list, so a plain
  // subview can sit in the stack without being arranged.
  std::vector<ViewPtr> arranged_;
};

}  // namespace platform::ui
