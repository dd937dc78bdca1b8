// The Facebook adapter: app events (activation, launch settings, login, registration, checkout,
// purchase and custom events), sign-in, sharing a link or a photo, opening a page and the friend
// finder, over the Facebook client library. Registered under the class name "FacebookAdapter";
// class-level, no state of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/value.h"
#include "sdk/integrations/adapter_registry.h"

namespace platform::graphics {
class Image;
}

namespace sdk {

class FacebookAdapter {
 public:
  static constexpr const char* kClassName = "FacebookAdapter";
  static std::shared_ptr<AdapterClass> makeClass();

  // Records an app activation each time the application becomes active. Done when the adapter
  // is loaded; tests whose fixture dropped the observers call it again.
  static void observeActivation();

  // Downloads the image at `url` for a photo share. The completion runs on the main loop with
  // the image, or with an error ("ImageDownloadErrorDomain": -1 for an address that is no URL,
  // without any request; the HTTP status for an answer other than 200; -2 for data that is no
  // image; a transport error as it came).
  using ImageCompletion = std::function<void(const std::shared_ptr<platform::graphics::Image>& image,
                                             const platform::Error* error)>;
  static void downloadImage(const std::string& url, ImageCompletion completion);
};

}  // namespace sdk
