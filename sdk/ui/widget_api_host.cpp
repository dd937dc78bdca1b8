/*
 * Forwards the server layer's alerts to AlertView once install has registered a WidgetApiHost as
 * ApiHost's shared host.
 */
#include "sdk/ui/widget_api_host.h"

#include "sdk/ui/alert_view.h"

namespace sdk {

void WidgetApiHost::showAlert(const std::string& title, const std::string& message) {
  AlertView::showAlert(title, message);
}

void WidgetApiHost::install() {
  ApiHost::setShared(std::make_shared<WidgetApiHost>());
}

}  // namespace sdk
