#include "sdk/core/social_sign_in.h"

#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "sdk/integrations/plugins.h"
#include "sdk/ui/presenter.h"

namespace sdk {

namespace {

SocialSignIn fromFacebook(const FacebookLoginResult& r) {
  SocialSignIn out;
  out.cancelled = r.cancelled;
  if (const platform::Error* e = r.error.error())
    out.error = e->message.empty() ? e->description() : e->message;
  if (!out.cancelled && out.error.empty()) {
    out.userId = r.userId;
    out.token = r.accessToken;
    out.authToken = r.authenticationToken;
    out.nonce = r.nonce;
  }
  return out;
}

SocialSignIn fromVk(const VkLoginResult& r) {
  SocialSignIn out;
  out.cancelled = r.cancelled;
  out.error = r.error;
  if (!out.cancelled && out.error.empty()) {
    out.userId = r.userId;
    out.token = r.accessToken;
  }
  return out;
}

}  // namespace

platform::Value presentingPage() {
  auto window = Presenter::shared().keyWindow();
  return ObjectBox<platform::ui::ViewController>::wrap(window ? window->rootViewController() : nullptr);
}

void signInWith(SocialPlatform platform, std::function<void(const SocialSignIn&)> done) {
  auto finish = [done = std::move(done)](const SocialSignIn& result) {
    if (done) done(result);
  };
  if (platform == SocialPlatform::Facebook)
    FacebookPlugin::facebookLogin(presentingPage(),
                                  [finish](const FacebookLoginResult& r) { finish(fromFacebook(r)); });
  else
    VkPlugin::vkLogin(presentingPage(), [finish](const VkLoginResult& r) { finish(fromVk(r)); });
}

}  // namespace sdk
