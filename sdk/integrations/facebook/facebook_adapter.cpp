/*
 * Exposes Facebook's events, sign-in, sharing and page opening as named operations, registered at
 * load together with the activation observer. Operations read their arguments by position and
 * answer through an AdapterBlock whose values are positional too, so their layout must match
 * FacebookPlugin. Sharing from an address goes through downloadImage, which checks the address,
 * fetches, decodes and reports on the main loop, and only then opens the share dialog. The
 * observer token is the one thing replaced at run time, under a mutex.
 */
#include "sdk/integrations/facebook/facebook_adapter.h"

#include <mutex>
#include <vector>

#include "platform/foundation/app_notifications.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/url.h"
#include "platform/graphics/image.h"
#include "platform/net/http_session.h"
#include "platform/services/facebook_client.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "sdk/integrations/adapter_support.h"
#include "sdk/log/log_format.h"

namespace sdk {

namespace {

using namespace adapter_support;
using platform::Dict;
using platform::Error;
namespace fb = platform::services::facebook;

constexpr const char* kImageErrorDomain = "ImageDownloadErrorDomain";
// 32 << 20 is 33,554,432 bytes, that is 32 MiB.
constexpr std::size_t kMaxImageBytes = 32u << 20;

std::shared_ptr<platform::ui::ViewController> page(const AdapterArgs& a, std::size_t i) {
  return ObjectBox<platform::ui::ViewController>::unwrap(arg(a, i));
}

// The page address for an id: the app's link when the system can open it, else the web one.
void openWithFallback(const Text& appFormat, const Text& webFormat, const std::string& id) {
  Value args[] = {Value(id)};
  auto& app = platform::ui::Application::shared();
  std::string appLink = formatWithValues(str(appFormat), args);
  // An empty app link is not tried at all. One the system refuses falls through to the web
  // address, whose own result is ignored.
  if (!appLink.empty() && app.openURL(appLink)) return;
  app.openURL(formatWithValues(str(webFormat), args));
}

// Whether the text forms a URL: a scheme, and nothing a URL cannot hold unescaped.
bool formsUrl(const std::string& text) {
  if (text.empty()) return false;
  // Unsigned, so the bytes of UTF-8 text above 0x7f pass this loop; as signed chars they would
  // compare below the space and be refused.
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
        c == '{' || c == '|' || c == '}')
      return false;
  auto url = platform::Url::parse(text);
  // Parsing alone is not enough: text without a scheme, such as "photo.png", is refused here even
  // if it parses.
  return url && !url->scheme.empty();
}

platform::HttpSession& imageSession() {
  // One session for the process, like the platform's default one; never torn down, since its
  // completions may still be on their way at exit.
  static auto* session = new platform::HttpSession();
  return *session;
}

std::mutex gActivationMutex;
// Local to the function, so it exists when kLoad calls observeActivation during static
// initialisation. Replaced only with gActivationMutex held.
platform::NotificationCenter::ObserverToken& activationToken() {
  static auto* token = new platform::NotificationCenter::ObserverToken();
  return *token;
}

void share(const fb::ShareContent& content, const std::shared_ptr<platform::ui::ViewController>& from) {
  // No delegate: the dialog reports nothing back.
  fb::ShareDialog::show(content, from, fb::ShareDialog::Mode::Native);
}

void sharePhoto(const std::shared_ptr<platform::graphics::Image>& image,
                const std::shared_ptr<platform::ui::ViewController>& from) {
  fb::ShareContent content;
  content.photo = image;
  content.photoUserGenerated = false;
  share(content, from);
}

}  // namespace

// The token is held for the rest of the process. A second call replaces it, so one token is held
// however often this runs.
void FacebookAdapter::observeActivation() {
  std::lock_guard lock(gActivationMutex);
  activationToken() = platform::NotificationCenter::shared().addObserver(
      platform::kAppDidBecomeActiveNotification,
      [](const platform::Notification&) { fb::AppEvents::activateApp(); });
}

// Each branch ends in one call of finish, which posts the completion to the main loop even when
// the address is refused at once, so callers meet a single way of delivery.
void FacebookAdapter::downloadImage(const std::string& url, ImageCompletion completion) {
  auto finish = [completion](std::shared_ptr<platform::graphics::Image> image, std::optional<Error> error) {
    // Image and error are captured by value, since the network result is gone when the main loop
    // gets here. The error pointer points into that copy and holds only during the completion; a
    // caller that needs it longer must copy the error.
    platform::MainLoop::shared().post([completion, image, error] {
      if (completion) completion(image, error ? &*error : nullptr);
    });
  };
  if (!formsUrl(url)) {
    finish(nullptr, Error{kImageErrorDomain, -1, "Invalid URL", {}});
    return;
  }
  platform::HttpRequest request;
  request.url = url;
  // A photo to share, not a download of any size: the decoder takes no more pixels than this
  // holds in any common format.
  request.maxBodyBytes = kMaxImageBytes;
  imageSession().dataTask(std::move(request), [finish](platform::HttpResult result) {
    // The order of the checks decides what is reported: transport error, missing response, status,
    // then decoding. A picture sent with status 404 is therefore still an error.
    if (result.error) return finish(nullptr, *result.error);
    if (!result.response)
      return finish(nullptr, Error{kImageErrorDomain, -2, "Failed to decode image data", {}});
    long status = result.response->status;
    if (status != 200) {
      // Status 404 gives the error code 404 and the message "HTTP 404".
      Value args[] = {Value(status)};
      return finish(nullptr, Error{kImageErrorDomain, status, formatWithValues("HTTP %ld", args), {}});
    }
    // A response without a body ends like bytes that do not decode, with code -2.
    auto image =
        result.response->body ? platform::graphics::Image::fromBytes(*result.response->body) : nullptr;
    if (!image) return finish(nullptr, Error{kImageErrorDomain, -2, "Failed to decode image data", {}});
    finish(image, std::nullopt);
  });
}

std::shared_ptr<AdapterClass> FacebookAdapter::makeClass() {
  auto cls = std::make_shared<AdapterClass>(kClassName);
  cls->classOperation("sdkVersion", 0, [](const AdapterArgs&) { return Value(fb::Settings::sdkVersion()); });
  cls->classOperation("didFinishLaunching", 2, [](const AdapterArgs& a) {
    // The switches are set before the launch is handed over, so they are already in place when the
    // library handles it.
    fb::Settings::setAutoLogAppEventsEnabled(true);
    fb::Settings::setAdvertiserIDCollectionEnabled(true);
    fb::Profile::enableUpdatesOnAccessTokenChange(true);
    fb::ApplicationDelegate::didFinishLaunching(dict(a, 1));
    return Value();
  });
  cls->classOperation("openUrl", 3, [](const AdapterArgs& a) {
    // Argument 0, the application, is not read; it only keeps the positions in line with the
    // caller's.
    return Value(fb::ApplicationDelegate::openUrl(text(a, 1), dict(a, 2)));
  });
  cls->classOperation("facebookLogin", 2, [](const AdapterArgs& a) {
    // The completion takes seven positions: user id, name, access token, authentication token,
    // nonce, error, cancelled. FacebookPlugin::facebookLogin reads them by index, so both sides
    // must change together.
    Value completion = arg(a, 1);
    auto manager = std::make_shared<fb::LoginManager>();
    // Always a fresh sign-in: an earlier session would otherwise answer for another player.
    manager->logOut();
    // Capturing the manager keeps it alive while the sign-in runs; the local pointer ends with
    // this operation.
    manager->logIn({"public_profile"}, page(a, 0), [completion, manager](const fb::LoginResult& r) {
      // Tested before cancellation, so a result that carries both counts as a failure, with the
      // cancelled position false.
      if (r.error.isError()) {
        AdapterBlock::call(completion, {Value(), Value(), Value(), Value(), Value(), r.error, Value(false)});
        return;
      }
      if (r.isCancelled) {
        AdapterBlock::call(completion, {Value(), Value(), Value(), Value(), Value(), Value(), Value(true)});
        return;
      }
      auto profile = fb::Profile::current();
      // Either token may be missing from a successful sign-in. Its positions then stay empty and
      // the others are still delivered.
      Value userId = r.token ? Value(r.token->userID) : Value();
      Value token = r.token ? Value(r.token->tokenString) : Value();
      Value auth = r.authenticationToken ? Value(r.authenticationToken->tokenString) : Value();
      Value nonce = r.authenticationToken ? Value(r.authenticationToken->nonce) : Value();
      AdapterBlock::call(completion, {userId, profile ? Value(profile->name) : Value(), token, auth, nonce,
                                      Value(), Value(false)});
    });
    return Value();
  });
  cls->classOperation("openFacebookProfile", 1, [](const AdapterArgs& a) {
    auto t = strings();
    openWithFallback(t->fmtFacebookProfileAppLink, t->fmtFacebookProfileWebLink, text(a, 0));
    return Value();
  });
  cls->classOperation("openFriendFinder", 1, [](const AdapterArgs& a) {
    Value completion = arg(a, 0);
    fb::GamingServices::openFriendFinder([completion](bool success, const Value& error) {
      AdapterBlock::call(completion, {Value(success), error});
    });
    return Value();
  });
  cls->classOperation("logLogin", 0, [](const AdapterArgs&) {
    fb::AppEvents::logEvent("fb_mobile_content_view", Dict());
    return Value();
  });
  cls->classOperation("logRegistration", 0, [](const AdapterArgs&) {
    fb::AppEvents::logEvent("fb_mobile_complete_registration", Dict());
    return Value();
  });
  cls->classOperation("logCheckoutEvent", 2, [](const AdapterArgs& a) {
    // The user id goes out as "fb_content_id" here, while custom events carry it as "uid".
    fb::AppEvents::logEvent(text(a, 0), userIdWithParameters("fb_content_id", arg(a, 1), Value()));
    return Value();
  });
  cls->classOperation("logPurchaseEvent", 3, [](const AdapterArgs& a) {
    Dict parameters;
    parameters.set("fb_content_type", Value(str(strings()->contentTypeValue)));
    setText(parameters, "fb_content_id", a, 0);
    setText(parameters, "fb_currency", a, 1);
    // The currency is passed twice, as a parameter and as an argument of its own; the amount is
    // passed only as an argument.
    fb::AppEvents::logPurchase(number(a, 2), text(a, 1), parameters);
    return Value();
  });
  cls->classOperation("logCustomEvent", 3, [](const AdapterArgs& a) {
    // The order here is name, user id, parameters. The AppsFlyer and Firebase adapters take the
    // parameters before the user id.
    fb::AppEvents::logEvent(text(a, 0), userIdWithParameters("uid", arg(a, 1), arg(a, 2)));
    return Value();
  });
  cls->classOperation("shareLink", 2, [](const AdapterArgs& a) {
    fb::ShareContent content;
    content.linkUrl = text(a, 0);
    share(content, page(a, 1));
    return Value();
  });
  cls->classOperation("sharePhoto", 2, [](const AdapterArgs& a) {
    // An argument that holds no image shares nothing.
    if (auto image = ObjectBox<platform::graphics::Image>::unwrap(arg(a, 0))) sharePhoto(image, page(a, 1));
    return Value();
  });
  cls->classOperation("sharePhotoFromUrl", 2, [](const AdapterArgs& a) {
    // Held weakly, so a slow download does not keep a closed page alive. If the page is gone by
    // then, lock() gives null and the photo is still shared, with no page.
    std::weak_ptr<platform::ui::ViewController> from = page(a, 1);
    downloadImage(text(a, 0), [from](const std::shared_ptr<platform::graphics::Image>& image, const Error*) {
      // Nothing is shared when the download failed.
      if (image) sharePhoto(image, from.lock());
    });
    return Value();
  });
  return cls;
}

namespace {
struct Load {
  Load() {
    AdapterRegistry::registerClass(FacebookAdapter::makeClass(), true);
    FacebookAdapter::observeActivation();
  }
};
const Load kLoad;
}  // namespace

}  // namespace sdk
