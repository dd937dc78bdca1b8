/*
 * Resets the five service clients one after another; the store's queue and its StoreControl
 * settings are not touched here and have resets of their own.
 */
#include "platform/services/service_control.h"

#include "platform/services/analytics_client.h"
#include "platform/services/attribution_client.h"
#include "platform/services/facebook_client.h"
#include "platform/services/rewarded_ad_client.h"
#include "platform/services/vk_id_client.h"

namespace platform::services {

void resetAllForTesting() {
  AppsFlyerLib::resetForTesting();
  FirebaseApp::resetForTesting();
  facebook::LoginManager::resetForTesting();
  VkId::resetForTesting();
  AppLovinSdk::resetForTesting();
}

}  // namespace platform::services
