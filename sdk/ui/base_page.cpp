#include "sdk/ui/base_page.h"

#include <utility>

#include "platform/ui/window.h"

namespace sdk {

BasePage::BasePage(platform::ui::ViewPtr rootView) : givenView_(std::move(rootView)) {}

void BasePage::loadView() {
  if (givenView_) {
    setView(std::exchange(givenView_, nullptr));
    return;
  }
  // Clear, not the platform's white: an SDK window with a BasePage shows only what is put in it.
  auto v = std::make_shared<platform::ui::View>(platform::ui::Screen::main().bounds());
  v->setBackgroundColor(platform::ui::Color::clear());
  setView(v);
}

}  // namespace sdk
