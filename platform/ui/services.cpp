/*
 * Carries out small device services and leaves a trace of each in the Application record, since
 * haptics, the review prompt and the like draw nothing. Saving a picture runs one chain: check the
 * Info dictionary, check the image, pick a free file name, write the PNG, record the outcome, then
 * post the completion.
 */
#include "platform/ui/services.h"

#include <cstdio>

#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/window.h"

namespace platform::ui {

Pasteboard& Pasteboard::general() {
  static Pasteboard p;
  return p;
}

void Pasteboard::setString(std::string s) {
  text_ = std::move(s);
  // The text itself is not recorded: a pasteboard may hold a password.
  Application::shared().record("pasteboard", Value(Dict{{"length", std::int64_t(text_.size())}}));
}

void ImpactFeedbackGenerator::impactOccurred() {
  // Indexed by the enum's integer value, so the order must match Style in the header.
  static const char* names[] = {"light", "medium", "heavy", "soft", "rigid"};
  Application::shared().record("haptic",
                               Value(Dict{{"impact", names[int(style_)]}, {"prepared", prepared_}}));
}

void NotificationFeedbackGenerator::notificationOccurred(Type type) {
  static const char* names[] = {"success", "warning", "error"};
  Application::shared().record("haptic", Value(Dict{{"notification", names[int(type)]}}));
}

void PhotoLibrary::saveImage(const std::shared_ptr<Image>& image, Completion completion) {
  auto& env = Environment::shared();
  const Dict& info = env.info();
  Value error;
  bool saved = false;
  std::string path;
  if (!info.contains("NSPhotoLibraryAddUsageDescription") &&
      !info.contains("NSPhotoLibraryUsageDescription")) {
    error = Value(Error{"PHPhotosErrorDomain", 3311, "The app may not add photos to the album.", {}});
  } else if (!image) {
    error = Value(Error{"PHPhotosErrorDomain", -1, "No picture to save.", {}});
  } else {
    std::string dir = env.photosDir();
    files::makeDirectories(dir);
    auto names = files::listDirectory(dir);
    // Starts one past the number of entries and steps over names already taken, so no file is
    // overwritten. With IMG_0001.png and IMG_0003.png listed, n starts at 3, finds that name in
    // use and settles on IMG_0004.png.
    for (std::size_t n = names.size() + 1;; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04zu.png", n);
      path = files::joinPath(dir, name);
      if (!files::exists(path)) break;
    }
    saved = image->writePng(path);
    if (!saved) error = Value(Error{"PHPhotosErrorDomain", -1, "The picture could not be written.", {}});
  }
  Application::shared().record("photo",
                               Value(Dict{{"saved", saved}, {"file", saved ? files::fileName(path) : ""}}));
  // Runs for failures too, and never before saveImage returns, because the call is posted.
  if (completion) MainLoop::shared().post([completion, saved, error] { completion(saved, error); });
}

void StoreReview::requestReview() {
  Application::shared().record("review", Value(Dict{}));
}

}  // namespace platform::ui
