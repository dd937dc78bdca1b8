// System services pages call: pasteboard, haptics, the photo album and the store review prompt.
// What leaves no trace on screen is recorded in Application::shared().records().
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/value.h"
#include "platform/ui/graphics.h"

namespace platform::ui {

class Pasteboard {
 public:
  static Pasteboard& general();
  const std::string& string() const { return text_; }
  void setString(std::string s);
  bool hasStrings() const { return !text_.empty(); }

 private:
  std::string text_;
};

class ImpactFeedbackGenerator {
 public:
  enum class Style { Light, Medium, Heavy, Soft, Rigid };
  explicit ImpactFeedbackGenerator(Style style = Style::Medium) : style_(style) {}
  void prepare() { prepared_ = true; }
  void impactOccurred();

 private:
  Style style_;
  bool prepared_ = false;
};

class NotificationFeedbackGenerator {
 public:
  enum class Type { Success, Warning, Error };
  void notificationOccurred(Type type);
};

// Saves pictures as PNG files in the device's photos folder. The app must declare the photo
// permission key (NSPhotoLibraryAddUsageDescription or NSPhotoLibraryUsageDescription) in its
// Info dictionary; otherwise the save fails with an error. The completion runs on the main loop.
class PhotoLibrary {
 public:
  using Completion = std::function<void(bool saved, const Value& error)>;
  static void saveImage(const std::shared_ptr<Image>& image, Completion completion);
};

class StoreReview {
 public:
  static void requestReview();
};

}  // namespace platform::ui
