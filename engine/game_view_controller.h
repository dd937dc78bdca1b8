// The demo game's one screen: its title, what the channel last told it, and a button for each
// thing the game asks of the channel framework. Identifiers for automation: game.title,
// game.status, game.initUrl, game.login, game.pay, game.reportRole, game.logout,
// game.userCenter.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace engine {

class GameViewController : public platform::ui::ViewController {
 public:
  void loadView() override;
  void viewDidLoad() override;

  void setStatus(const std::string& text);
  void setInitUrl(const std::string& text);
  std::string status() const;

  // The buttons' actions: channel calls with the game's own data.
  void login();
  void pay();
  void reportRole();
  void logout();
  void openUserCenter();

  // What the game sends: its role and one product.
  static std::string roleJson();
  static std::string payJson();
  static constexpr const char* kProductId = "velmora.gems.60";
  static constexpr double kProductPrice = 0.99;

 private:
  platform::ui::ButtonPtr addButton(const std::string& title, const std::string& identifier,
                                    platform::ui::Color color, void (GameViewController::*action)());
  platform::ui::LabelPtr title_, subtitle_, status_, initUrl_;
  std::vector<platform::ui::ButtonPtr> buttons_;
  int orders_ = 0;
};

}  // namespace engine
