#include "tests/support/scoped_sdk_state.h"

#include <optional>

#include "channel/velmora_ios.h"
#include "platform/device/tracking_permission.h"
#include "platform/foundation/console.h"
#include "platform/foundation/notification_center.h"
#include "platform/services/service_control.h"
#include "platform/store/store.h"
#include "platform/ui/animation.h"
#include "platform/ui/app_calls.h"
#include "platform/ui/application_main.h"
#include "platform/ui/image_loader.h"
#include "platform/ui/window.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/core/sdk_core.h"
#include "sdk/integrations/integration_manager.h"
#include "sdk/log/log.h"
#include "sdk/net/http_client.h"
#include "sdk/net/init_url_resolver.h"
#include "sdk/net/network_monitor.h"
#include "sdk/net/sdk_api.h"
#include "sdk/net/tracking.h"
#include "sdk/pages/diagnostics/log_viewer.h"
#include "sdk/pay/iap_manager.h"
#include "sdk/pay/pay_manager.h"
#include "sdk/push/push_manager.h"
#include "sdk/resources/resource_loader.h"
#include "sdk/ui/floating_ball.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/sdk_page.h"
#include "sdk/ui/style_factory.h"

namespace sdk_testing {

void ScopedSdkState::resetAll(platform::MainLoop::ClockKind clock, bool autoAdvance) {
  // Higher layers first: their resets may still reach the layers below (the transport drains
  // its completions, the log writes what is queued with texts from the configuration).
  channel::VelmoraIOS::resetForTesting();
  platform::ui::AppCalls::resetForTesting();
  sdk::SdkCore::resetForTesting();
  sdk::LogViewer::resetForTesting();
  sdk::PayManager::resetForTesting();
  sdk::IapManager::resetForTesting();
  sdk::PushManager::resetForTesting();
  sdk::FloatingBall::resetForTesting();
  sdk::LoadingView::resetForTesting();
  sdk::Presenter::resetForTesting();
  sdk::DeviceQueries::resetForTesting();
  sdk::StyleFactory::resetForTesting();
  // Also the proxies' lookups and the state of the adapters linked in (the ads adapter's
  // instance, the VK wrapper).
  sdk::IntegrationManager::resetForTesting();
  sdk::SdkApi::resetForTesting();
  sdk::HttpClient::resetForTesting();
  sdk::InitUrlResolver::resetForTesting();
  sdk::NetworkMonitor::resetForTesting();
  sdk::TrackingAuthorization::resetForTesting();
  sdk::AccountStore::resetForTesting();
  sdk::Log::resetForTesting();
  sdk::SdkConfig::resetForTesting();
  sdk::ResourceLoader::setBundlePathForTesting(std::nullopt);
  platform::TrackingPermission::resetForTesting();
  platform::services::resetAllForTesting();
  platform::ui::ImageLoader::resetForTesting();
  platform::ui::Animator::resetForTesting();
  platform::ui::ApplicationMain::resetForTesting();
  platform::ui::Application::resetForTesting();
  platform::store::PaymentQueue::resetForTesting();
  platform::store::StoreControl::reset();
  platform::NotificationCenter::resetForTesting();
  platform::setConsoleSink(nullptr);
  // Last: whatever the resets above posted or left pending goes with the old loop.
  platform::MainLoop::resetForTesting(clock, autoAdvance);
}

// Resetting on entry as well protects the test from state left by code that ran in no scope at
// all.
ScopedSdkState::ScopedSdkState(platform::MainLoop::ClockKind clock, bool autoAdvance)
    : clock_(clock), autoAdvance_(autoAdvance) {
  resetAll(clock_, autoAdvance_);
}

// The loop left behind is a new one on this scope's clock, not the one that was current before it.
// Code that goes on after an inner scope must fetch the shared loop again and cannot count on the
// clock it had earlier.
ScopedSdkState::~ScopedSdkState() {
  resetAll(clock_, autoAdvance_);
}

}  // namespace sdk_testing
