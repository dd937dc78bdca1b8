// Text entry: the text field (with the simulated keyboard's notifications) and the search bar.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/controls.h"

namespace platform::ui {

enum class KeyboardType { Default, AsciiCapable, NumberPad, PhonePad, EmailAddress, Url, DecimalPad };
enum class ReturnKeyType { Default, Go, Next, Search, Send, Done };
enum class ViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class BorderStyle { None, Line, RoundedRect };

inline constexpr const char* kTextContentTypeOneTimeCode = "one-time-code";
inline constexpr const char* kTextContentTypePassword = "password";

// The simulated on-screen keyboard: its height and show/hide duration for this device. There is
// one keyboard for the whole application (Application::isKeyboardShown): a field that becomes
// first responder takes it from whichever field has it, in any window. Notifications:
// "will show" (and "did show" after the animation) whenever a field takes the keyboard — also
// on a move from one field to another, with no "will hide" in between, so pages re-check the
// new first responder; "will hide" (then "did hide") when the last field gives it up.
struct Keyboard {
  static constexpr double kAnimationDuration = 0.25;
  static Rect frameOnScreen();  // final frame while shown, screen points
  static bool isVisible();
};

class TextField : public Control {
 public:
  TextField();
  ~TextField() override;

  const std::string& text() const { return text_; }
  void setText(std::string t);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
  Color placeholderColor = Color::placeholder();
  Font font = Font::system(17);
  Color textColor = Color::label();
  TextAlignment textAlignment = TextAlignment::Left;
  BorderStyle borderStyle = BorderStyle::None;
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s) { secure_ = s; }
  ViewMode clearButtonMode = ViewMode::Never;
  KeyboardType keyboardType = KeyboardType::Default;
  ReturnKeyType returnKeyType = ReturnKeyType::Default;
  std::string textContentType;  // kTextContentTypeOneTimeCode, ...
  bool autocorrection = true;
  bool autocapitalization = true;

  void setLeftView(ViewPtr v, ViewMode mode = ViewMode::Always);
  void setRightView(ViewPtr v, ViewMode mode = ViewMode::Always);
  ViewPtr leftView() const { return left_; }
  ViewPtr rightView() const { return right_; }

  // Delegate answers (each may be empty).
  std::function<bool(TextField&)> shouldBeginEditing;
  std::function<bool(TextField&, std::size_t start, std::size_t length, const std::string& replacement)>
      shouldChangeCharacters;  // byte range of the current text
  std::function<bool(TextField&)> shouldReturn;
  std::function<bool(TextField&)> shouldClear;
  std::function<void(TextField&)> didBeginEditing;
  std::function<void(TextField&)> didEndEditing;

  bool canBecomeFirstResponder() const override;
  // Takes the keyboard: posts "keyboard will show" with the duration and final frame (this field
  // is the window's first responder by then).
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool isFirstResponder() const override { return editing_; }
  bool isEditing() const { return editing_; }

  // What the keyboard sends (the automation hooks call these).
  void insertText(const std::string& s);
  void deleteBackward();
  void pressReturn();
  void clear();  // the clear button

  // The text as shown (bullets for secure entry).
  std::string displayedText() const;
  Rect textRect() const;
  Rect clearButtonRect() const;
  Size intrinsicContentSize() const override;
  void layoutSubviews() override;
  void draw(DrawContext& ctx) const override;
  void touchesEnded(const std::vector<Touch>& t) override;

 private:
  bool showsView(ViewMode m) const;
  bool showsClearButton() const;
  static void hideUnownedKeyboard();
  std::string text_, placeholder_;
  bool secure_ = false, editing_ = false;
  ViewPtr left_, right_;
  ViewMode leftMode_ = ViewMode::Never, rightMode_ = ViewMode::Never;
};
using TextFieldPtr = std::shared_ptr<TextField>;

class SearchBar : public View {
 public:
  SearchBar();
  TextFieldPtr searchField() const { return field_; }
  std::string text() const { return field_->text(); }
  void setText(std::string t);
  void setPlaceholder(std::string p) { field_->setPlaceholder(std::move(p)); }
  std::function<void(SearchBar&, const std::string&)> textDidChange;
  std::function<void(SearchBar&)> searchButtonClicked;
  std::function<void(SearchBar&)> cancelButtonClicked;
  Size intrinsicContentSize() const override { return {-1, 56}; }
  void layoutSubviews() override;

 private:
  TextFieldPtr field_;
};

}  // namespace platform::ui
