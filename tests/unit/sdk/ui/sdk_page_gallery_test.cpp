// Renders an SDK page card over a stand-in game in the sample bundle's theme, on a phone in
// portrait and in landscape, to <build>/ui-screenshots/sdk-page-{portrait,landscape}.png for
// review, and checks the picture where the page's rules decide it: the dimmed game around the
// card, the card's colour, the navigation buttons' colour.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/render.h"
#include "platform/ui/text.h"
#include "sdk/config/sdk_config.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "tests/unit/sdk/ui/ui_test_support.h"

namespace {

using namespace sdk;
using namespace platform::ui;
using platform::MainLoop;

bool close(const Color& a, const Color& b) {
  return std::abs(a.r - b.r) < 0.03 && std::abs(a.g - b.g) < 0.03 && std::abs(a.b - b.b) < 0.03;
}

// A login-like card: a title, two fields and a main button under the back and close buttons.
class GalleryPage : public SdkPage {
 public:
  void viewDidLoad() override {
    SdkPage::viewDidLoad();
    auto v = view();
    auto size = StyleFactory::pageSize();
    double fh = StyleFactory::uiTheme()->fieldHeight, w = size.width - 48;
    auto title = StyleFactory::makeLabel("Sign in");
    title->setFont(Font::system(18, FontWeight::Semibold));
    title->setTextAlignment(TextAlignment::Center);
    title->setFrame({24, 14, w, 30});
    v->addSubview(title);
    auto account = StyleFactory::makeAccountField();
    account->setFrame({24, 64, w, fh});
    v->addSubview(account);
    auto password = StyleFactory::makePasswordField(false);
    password->setFrame({24, 64 + fh + 14, w, fh});
    v->addSubview(password);
    auto login = StyleFactory::makeMainButton("Log in");
    login->setFrame({24, 64 + 2 * (fh + 14) + 8, w, 44});
    v->addSubview(login);
    auto other = StyleFactory::makeTextButton("Forgot password?");
    other->setFrame({24, size.height - 44, w, 30});
    v->addSubview(other);
  }
};

struct Orientation {
  std::string name;
  int orientation;
};
void PrintTo(const Orientation& o, std::ostream* os) {
  *os << o.name;
}

class SdkPageGallery : public ::testing::TestWithParam<Orientation> {
 protected:
  void SetUp() override { ui_testing::useBundle(ui_testing::bothBundles().front()); }
  void TearDown() override {
    PageRouter::resetForTesting();
    ui_testing::tearDownBundle();
  }
};

TEST_P(SdkPageGallery, CardOverTheDimmedGame) {
  Application::shared().setStatusBarOrientation(GetParam().orientation);
  SdkConfig::shared().setHideCloseButton(false);
  // The game: a coloured field with a few blocks, so the dimming shows.
  auto game = std::make_shared<Window>(Application::shared().connectedScenes().front());
  game->setBackgroundColor(Color::rgb(70, 140, 90));
  Rect screen = Screen::main().bounds();
  for (int i = 0; i < 6; ++i) {
    auto block = std::make_shared<View>(Rect{20.0 + i * 60, 40.0 + (i % 3) * 90, 44, 44});
    block->setBackgroundColor(Color::rgb(230, 180, 60));
    block->setCornerRadius(8);
    game->addSubview(block);
  }
  auto gameTitle = std::make_shared<Label>("GAME");
  gameTitle->setTextColor(Color::white());
  gameTitle->setFrame({20, screen.height() - 60, 200, 30});
  game->addSubview(gameTitle);
  game->makeKeyAndVisible();

  PageRouter::registerPage(PageKind::LoginHome, [] { return std::make_shared<GalleryPage>(); });
  PageRouter::openPage(PageKind::LoginHome, nullptr);
  MainLoop::shared().runUntilIdle();
  auto window = Presenter::shared().topWindow();
  ASSERT_TRUE(window);
  auto nav = std::dynamic_pointer_cast<SdkNavigationController>(window->rootViewController());
  ASSERT_TRUE(nav);
  // A second page, so both navigation buttons show.
  auto page = std::make_shared<GalleryPage>();
  nav->pushViewController(page);
  MainLoop::shared().runUntilIdle();

  const double scale = 2;
  auto shot = Renderer::renderScreen(scale);
  ASSERT_TRUE(shot);
  std::string dir = std::string(SDK_BINARY_DIR) + "/ui-screenshots";
  platform::files::makeDirectories(dir);
  EXPECT_TRUE(shot->writePng(dir + "/sdk-page-" + GetParam().name + ".png"));

  auto pixel = [&](Point screenPoint) {
    return shot->colorAt(int(screenPoint.x * scale), int(screenPoint.y * scale));
  };
  Rect card = page->view()->screenFrame();
  EXPECT_DOUBLE_EQ(card.midX(), screen.midX());
  EXPECT_DOUBLE_EQ(card.midY(), screen.midY());
  // Outside the card: the game under black at 0.3.
  Color game70 = Color::rgb(70 * 7 / 10, 140 * 7 / 10, 90 * 7 / 10);
  EXPECT_TRUE(close(pixel({screen.maxX() - 4, screen.midY()}), game70));
  // The card: the theme's page colour, just inside its corner radius.
  EXPECT_TRUE(close(pixel({card.minX() + 4, card.maxY() - 4}), *StyleFactory::pageBackgroundColor()));
  // The navigation buttons' titles are drawn in the navigation colour.
  Color nav_ = *StyleFactory::navButtonColor();
  for (auto& button : {page->backButton(), page->closeButton()}) {
    Rect f = button->screenFrame();
    bool found = false;
    for (double y = f.minY(); y < f.maxY() && !found; y += 0.5)
      for (double x = f.minX(); x < f.maxX() && !found; x += 0.5) found = close(pixel({x, y}), nav_);
    EXPECT_TRUE(found) << button->accessibilityIdentifier();
  }
}

INSTANTIATE_TEST_SUITE_P(Phone, SdkPageGallery,
                         ::testing::Values(Orientation{"portrait", OrientationPortrait},
                                           Orientation{"landscape", OrientationLandscapeRight}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
