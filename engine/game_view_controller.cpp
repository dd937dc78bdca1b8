#include "engine/game_view_controller.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "channel/channel_tools.h"
#include "channel/velmora_ios.h"
#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/weak_target.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/window.h"

namespace engine {

using namespace platform::ui;
using platform::Dict;

namespace {
const Color kBackground = Color::rgb(20, 24, 46);
const Color kPanel = Color::rgb(33, 39, 72);

LabelPtr makeLabel(const std::string& text, Font font, Color color, const std::string& identifier) {
  auto l = std::make_shared<Label>(text);
  l->setFont(font);
  l->setTextColor(color);
  l->setTextAlignment(TextAlignment::Center);
  l->setAccessibilityIdentifier(identifier);
  return l;
}
}  // namespace

void GameViewController::loadView() {
  auto root = std::make_shared<View>(Screen::main().bounds());
  root->setBackgroundColor(kBackground);
  setView(root);
}

ButtonPtr GameViewController::addButton(const std::string& title, const std::string& identifier, Color color,
                                        void (GameViewController::*action)()) {
  auto b = std::make_shared<Button>();
  b->setTitle(title);
  b->setTitleColor(Color::white());
  b->titleLabel()->setFont(Font::system(18, FontWeight::Semibold));
  b->setBackgroundImage(Image::solidColor(color));
  b->setBackgroundImage(Image::solidColor(color.withAlpha(0.6)), ControlStateHighlighted);
  b->setCornerRadius(12);
  // The background is an image, which would cover the rounded corners if it were not clipped.
  b->setClipsToBounds(true);
  b->setAccessibilityIdentifier(identifier);
  // The controller keeps the button in buttons_, so an action that held the controller strongly
  // would form a cycle and neither would be freed.
  b->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, action));
  view()->addSubview(b);
  buttons_.push_back(b);
  return b;
}

void GameViewController::viewDidLoad() {
  auto root = view();
  std::string name = platform::Environment::shared().info()["CFBundleDisplayName"].textOr("Demo Game");
  title_ = makeLabel(name, Font::bold(30), Color::white(), "game.title");
  subtitle_ = makeLabel("A demo game on the VelmoraIOS channel", Font::system(14), Color::gray(0.75),
                        "game.subtitle");
  status_ =
      makeLabel("Starting…", Font::system(16, FontWeight::Medium), Color::rgb(255, 214, 102), "game.status");
  status_->setNumberOfLines(3);
  initUrl_ = makeLabel("", Font::system(12), Color::gray(0.6), "game.initUrl");
  initUrl_->setLineBreakMode(LineBreakMode::TruncateMiddle);

  auto panel = std::make_shared<View>();
  panel->setBackgroundColor(kPanel);
  panel->setCornerRadius(14);
  panel->setAccessibilityIdentifier("game.statusPanel");
  for (const ViewPtr& v : {ViewPtr(title_), ViewPtr(subtitle_), panel, ViewPtr(status_), ViewPtr(initUrl_)})
    root->addSubview(v);

  // In landscape a phone is 390 points tall: the header closes up and the buttons go in rows of
  // three, so every button stays on screen above the init URL.
  platform::ui::Rect screen = platform::ui::Screen::main().bounds();
  bool landscape = screen.width() > screen.height();
  double headerTop = landscape ? 12 : 40, panelGap = landscape ? 12 : 24, panelHeight = landscape ? 56 : 76;
  pin(title_)
      .top(safeAnchors(root).top, headerTop)
      .left(anchors(root).left, 20)
      .right(anchors(root).right, -20);
  pin(subtitle_).top(anchors(title_).bottom, 6).left(anchors(root).left, 20).right(anchors(root).right, -20);
  pin(panel)
      .top(anchors(subtitle_).bottom, panelGap)
      .left(anchors(root).left, 24)
      .right(anchors(root).right, -24)
      .height(panelHeight);
  pin(status_)
      .left(anchors(panel).left, 12)
      .right(anchors(panel).right, -12)
      .centerY(anchors(panel).centerY)
      .height(panelHeight - 12);

  struct Spec {
    const char* title;
    const char* id;
    Color color;
    void (GameViewController::*action)();
  };
  const Spec specs[] = {
      {"Log in", "game.login", Color::rgb(46, 125, 255), &GameViewController::login},
      {"Pay 60 gems · $0.99", "game.pay", Color::rgb(52, 168, 83), &GameViewController::pay},
      {"Report role", "game.reportRole", Color::rgb(142, 84, 233), &GameViewController::reportRole},
      {"User center", "game.userCenter", Color::rgb(0, 150, 160), &GameViewController::openUserCenter},
      {"Log out", "game.logout", Color::rgb(214, 69, 65), &GameViewController::logout},
  };
  if (!landscape) {
    ViewPtr above = panel;
    double gap = 32;
    for (const Spec& s : specs) {
      auto b = addButton(s.title, s.id, s.color, s.action);
      pin(b).top(anchors(above).bottom, gap).centerX(anchors(root).centerX).width(280).height(50);
      above = b;
      gap = 14;
    }
  } else {
    constexpr int kPerRow = 3;
    constexpr double kWidth = 220, kHeight = 44, kGap = 10;
    for (int i = 0; i < int(std::size(specs)); ++i) {
      const Spec& s = specs[i];
      auto b = addButton(s.title, s.id, s.color, s.action);
      int row = i / kPerRow, column = i % kPerRow;
      int inRow = std::min<int>(kPerRow, int(std::size(specs)) - row * kPerRow);
      double offset = (column - (inRow - 1) / 2.0) * (kWidth + kGap);
      pin(b)
          .top(anchors(panel).bottom, 16 + row * (kHeight + kGap))
          .centerX(anchors(root).centerX, offset)
          .width(kWidth)
          .height(kHeight);
    }
  }
  pin(initUrl_)
      .bottom(safeAnchors(root).bottom, -12)
      .left(anchors(root).left, 16)
      .right(anchors(root).right, -16);
}

void GameViewController::setStatus(const std::string& text) {
  if (status_) status_->setText(text);
}

void GameViewController::setInitUrl(const std::string& text) {
  if (initUrl_) initUrl_->setText(text.empty() ? "" : "Init URL: " + text);
}

std::string GameViewController::status() const {
  return status_ ? status_->text() : std::string();
}

// The keys shared with payJson carry the same values there, and reportRole's status text repeats
// the name, level and zone by hand, so a change of role has to be made in all three places.
std::string GameViewController::roleJson() {
  Dict role{{"RoleID", "10001"},
            {"RoleName", "Aria"},
            {"RoleLevel", 12},
            {"ZoneName", "Emberfall"},
            {"ZoneID", 1},
            {"VIP", 3},
            {"Diamond", 480},
            {"CreateTime", 1767225600},
            {"roleCapability", 5120},
            {"GuildName", "Dawnguard"}};
  return channel::ChannelTools::getJSONStringFromDictionary(role);
}

// The product described here, the pay button's title and the product constants that pay sends
// along belong to one purchase and must change together.
std::string GameViewController::payJson() {
  Dict pay{{"ZoneID", 1},
           {"RoleID", "10001"},
           {"RoleName", "Aria"},
           {"ProductName", "60 Gems"},
           {"ProductDesc", "A pouch of 60 gems"},
           {"ZoneName", "Emberfall"},
           {"RoleLevel", 12},
           {"Ratio", 60},
           {"VIP", 3},
           {"Diamond", 480},
           {"roleCapability", 5120}};
  return channel::ChannelTools::getJSONStringFromDictionary(pay);
}

void GameViewController::login() {
  // Set before the call, so an event raised while the call runs replaces this text and is not
  // overwritten by it.
  setStatus("Logging in…");
  channel::VelmoraIOS::QB_login("");
}

void GameViewController::pay() {
  // The game's own order number: unique per launch and per tap.
  long stamp = long(std::floor(platform::MainLoop::shared().wallTime()));
  // With orders_ at 0, a wall time of 1767225600.8 gives "demo-1767225600-1". A second tap with
  // the same whole number gives "demo-1767225600-2", because the counter goes up before it is
  // used.
  std::string order = "demo-" + std::to_string(stamp) + "-" + std::to_string(++orders_);
  setStatus("Paying for " + std::string(kProductId) + "…");
  channel::VelmoraIOS::QB_pay(payJson(), order, kProductId, kProductPrice);
}

void GameViewController::reportRole() {
  channel::VelmoraIOS::QB_ReportEnterZone(roleJson());
  setStatus("Role reported: Aria, level 12, Emberfall");
}

void GameViewController::logout() {
  // No status text is set here; "Logged out." appears when the channel's Logout event arrives.
  channel::VelmoraIOS::QB_logout("");
}

void GameViewController::openUserCenter() {
  channel::VelmoraIOS::QB_openUserCenter("");
}

}  // namespace engine
