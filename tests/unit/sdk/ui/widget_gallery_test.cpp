// Renders the widgets over a stand-in game in the sample bundle's theme, on a phone in portrait
// and in landscape, to <build>/ui-screenshots/widget-<name>-<orientation>.png for review: alerts
// with one, two and three buttons, a toast at each position, the loading indicator, the
// agreement label unchecked and checked, the code button counting, the phone field and its
// picker. Each picture is checked where the widgets' rules decide it.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/render.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/area_code_picker_page.h"
#include "sdk/ui/countdown_button.h"
#include "sdk/ui/link_label.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/phone_field.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "sdk/ui/toast.h"
#include "tests/unit/sdk/ui/ui_test_support.h"

namespace {

using namespace sdk;
using namespace platform::ui;
using platform::MainLoop;

// Draws the widgets over a simple game window, saves each screen as a PNG and samples pixels of
// the same image. A test shows a widget, moves virtual time past its animation, calls shoot and
// then looks up colours at frames taken from the live views. Frames are in screen points, and
// pixel() turns them into image pixels through kScale. Colours are compared with a tolerance,
// because smoothed text edges and blended layers seldom give the exact value.
bool near(const Color& a, const Color& b, double tolerance = 0.03) {
  return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance &&
         std::abs(a.b - b.b) < tolerance;
}

// The bind-phone card as the phone pages lay it out: the phone row, a code field with the code
// button, the agreement label.
class PhoneCard : public SdkPage {
 public:
  // These three are empty until viewDidLoad has run; the test reaches the widgets through them.
  PhoneFieldPtr phone;
  CountdownButtonPtr countdown;
  LinkLabelPtr agreement;
  void viewDidLoad() override {
    SdkPage::viewDidLoad();
    auto v = view();
    auto size = StyleFactory::pageSize();
    // The content width leaves a margin of 24 on both sides of the card.
    double fh = StyleFactory::uiTheme()->fieldHeight, w = size.width - 48;
    auto title = StyleFactory::makeLabel("Link a phone");
    title->setFont(Font::system(18, FontWeight::Semibold));
    title->setTextAlignment(TextAlignment::Center);
    title->setFrame({24, 14, w, 30});
    v->addSubview(title);
    // The field is given its page, and its area code button later opens the picker in that page's
    // navigation controller. shared_from_this needs the page to be held by a shared_ptr already,
    // which the registered factory sees to.
    phone = std::make_shared<PhoneField>(shared_from_this());
    phone->setFrame({24, 64, w, fh});
    phone->textField()->setText("5550100");
    v->addSubview(phone);
    auto code = StyleFactory::makeCodeField();
    countdown = std::make_shared<CountdownButton>();
    double bw = 110;
    // The code field and the button share a row with a gap of 10. With w = 300 the field runs from
    // 24 to 204 and the button from 214 to 324.
    code->setFrame({24, 64 + fh + 14, w - bw - 10, fh});
    countdown->setFrame({24 + w - bw, 64 + fh + 14, bw, fh});
    v->addSubview(code);
    v->addSubview(countdown);
    auto submit = StyleFactory::makeMainButton("Link");
    // Below two rows, each a field height plus 14, and 4 more: with fh = 44 the button starts at
    // 64 + 116 + 4 = 184.
    submit->setFrame({24, 64 + 2 * (fh + 14) + 4, w, 44});
    v->addSubview(submit);
    agreement = LinkLabel::makeAgreementLabel();
    // Placed from the bottom edge: 52 up and 40 high leaves 12 free below.
    agreement->setFrame({24, size.height - 52, w, 40});
    v->addSubview(agreement);
  }
};

// One run of the gallery; the name ends up in both the test name and the picture's file name.
struct Orientation {
  std::string name;
  int orientation;
};

class WidgetGallery : public ::testing::TestWithParam<Orientation> {
 protected:
  void SetUp() override {
    // Comes first because it makes a fresh device. The orientation is set next, before the window
    // is created and the screen bounds are read, so that both have the turned size.
    ui_testing::useBundle(ui_testing::bothBundles().front());
    Application::shared().setStatusBarOrientation(GetParam().orientation);
    game_ = std::make_shared<Window>(Application::shared().connectedScenes().front());
    game_->setBackgroundColor(Color::rgb(70, 140, 90));
    Rect screen = Screen::main().bounds();
    for (int i = 0; i < 6; ++i) {
      // Six blocks step right by 60 and go down by 90 within each group of three: i = 4 lands at x
      // 260, y 130.
      auto block = std::make_shared<View>(Rect{20.0 + i * 60, 40.0 + (i % 3) * 90, 44, 44});
      block->setBackgroundColor(Color::rgb(230, 180, 60));
      block->setCornerRadius(8);
      game_->addSubview(block);
    }
    auto gameTitle = std::make_shared<Label>("GAME");
    gameTitle->setTextColor(Color::white());
    gameTitle->setFrame({20, screen.height() - 60, 200, 30});
    game_->addSubview(gameTitle);
    game_->makeKeyAndVisible();
    dir_ = std::string(SDK_BINARY_DIR) + "/ui-screenshots";
    platform::files::makeDirectories(dir_);
  }
  void TearDown() override {
    // The game window is let go before the state it was built on is reset.
    game_.reset();
    PageRouter::resetForTesting();
    ui_testing::tearDownBundle();
  }
  static void settle() { MainLoop::shared().runUntilIdle(); }
  // Unlike settle, this stops at a chosen moment, so a running count or a toast can be caught on
  // screen.
  static void advance(double s) { MainLoop::shared().advance(s); }
  // Renders the screen, writes it, and answers it.
  std::shared_ptr<Image> shoot(const std::string& name) {
    auto shot = Renderer::renderScreen(kScale);
    // ASSERT macros only work in functions returning void, so a failed render is recorded here and
    // the null image is returned.
    EXPECT_TRUE(shot);
    if (shot) {
      // Gives names such as widget-alert-2-portrait.png.
      EXPECT_TRUE(shot->writePng(dir_ + "/widget-" + name + "-" + GetParam().name + ".png"));
    }
    return shot;
  }
  // Converts points to image pixels: at scale 2 the point (10.5, 20) reads pixel (21, 40).
  static Color pixel(const std::shared_ptr<Image>& shot, Point p) {
    return shot->colorAt(int(p.x * kScale), int(p.y * kScale));
  }
  // Whether some pixel inside `r` (screen points) is near `c`.
  static bool anyPixel(const std::shared_ptr<Image>& shot, const Rect& r, const Color& c,
                       double tolerance = 0.03) {
    // Half a point is one pixel at scale 2, so no pixel is skipped; a larger kScale would need a
    // smaller step.
    for (double y = r.minY(); y < r.maxY(); y += 0.5)
      for (double x = r.minX(); x < r.maxX(); x += 0.5)
        if (near(pixel(shot, {x, y}), c, tolerance)) return true;
    return false;
  }
  void closeAll() {
    // Callers settle through this as well, so the windows are gone before the next one is looked
    // up.
    Presenter::shared().closeAllWindows();
    settle();
  }

  static constexpr double kScale = 2;
  WindowPtr game_;
  std::string dir_;
};

TEST_P(WidgetGallery, Alerts) {
  const std::string message = "Your session has ended. Please log in again to continue playing.";
  // One, two and three buttons; the count also names the picture.
  const std::vector<std::vector<std::string>> buttonSets{
      {"OK"}, {"Cancel", "Log in"}, {"Camera", "Photos", "Cancel"}};
  Color primary = *StyleFactory::primaryColor();
  for (const auto& buttons : buttonSets) {
    AlertView::showAlert("Session ended", message, buttons, nullptr);
    settle();
    auto shot = shoot("alert-" + std::to_string(buttons.size()));
    auto alert =
        std::dynamic_pointer_cast<AlertView>(Presenter::shared().topWindow()->rootViewController()->view());
    ASSERT_TRUE(alert);
    Rect card = alert->cardView()->screenFrame();
    // The card in the primary colour with white text, buttons white with primary titles, the
    // game dimmed by half around it.
    EXPECT_TRUE(near(pixel(shot, {card.minX() + 4, card.minY() + 12}), primary));
    EXPECT_TRUE(anyPixel(shot, alert->titleLabel()->screenFrame(), Color::white()));
    for (const auto& b : alert->buttons()) {
      Rect f = b->screenFrame();
      // Three points in from the left at mid-height, to hit the button's background and not its
      // title.
      EXPECT_TRUE(near(pixel(shot, {f.minX() + 3, f.midY()}), Color::white()));
      // The titles are thin, smoothed text, hence the wider tolerance.
      EXPECT_TRUE(anyPixel(shot, f, primary, 0.08));
    }
    Rect screen = Screen::main().bounds();
    // The game's green 70, 140, 90 halved is 35, 70, 45. The point at the right edge lies outside
    // the card.
    EXPECT_TRUE(near(pixel(shot, {screen.maxX() - 3, screen.midY()}), Color::rgb(35, 70, 45)));
    // Without this the next pass could find the old alert through topWindow.
    closeAll();
  }
}

TEST_P(WidgetGallery, ToastsAtEachPosition) {
  struct Shot {
    ToastPosition position;
    std::string name;
  } shots[] = {
      {ToastPosition::Top, "top"}, {ToastPosition::Centre, "centre"}, {ToastPosition::Bottom, "bottom"}};
  for (const auto& s : shots) {
    // Duration 0 sets no timer, so the toast stays until it is dismissed below.
    auto toast = Toast::showNow("Logged in as demo", 0, s.position);
    ASSERT_TRUE(toast);
    // Lets the spring-in finish, so the box is in place and fully opaque when drawn.
    advance(0.3);
    auto shot = shoot("toast-" + s.name);
    Rect box = toast->boxView()->screenFrame();
    // Black at 0.85 over the game's green.
    Color over = Color::rgb(int(70 * 0.15), int(140 * 0.15), int(90 * 0.15));
    // 15% of 70, 140, 90, cut to whole numbers, is 10, 21, 13; the tolerance takes up the lost
    // fractions.
    EXPECT_TRUE(near(pixel(shot, {box.minX() + 3, box.midY()}), over, 0.04));
    EXPECT_TRUE(anyPixel(shot, toast->messageLabel()->screenFrame(), Color::white(), 0.1));
    toast->dismiss();
    advance(0.3);
  }
}

TEST_P(WidgetGallery, LoadingIndicator) {
  LoadingView::showGlobal();
  settle();
  // showGlobal returns nothing used here, so the view is fetched once the loop has settled.
  auto view = LoadingView::globalLoading();
  ASSERT_TRUE(view);
  auto shot = shoot("loading");
  Rect box = view->boxView()->screenFrame();
  EXPECT_NEAR(box.midX(), Screen::main().bounds().midX(), 1e-9);
  // The spinner in the primary colour, the text in white.
  EXPECT_TRUE(anyPixel(shot, view->spinner()->screenFrame(), *StyleFactory::primaryColor(), 0.15));
  EXPECT_TRUE(anyPixel(shot, view->textLabel()->screenFrame(), Color::white(), 0.1));
  LoadingView::hideGlobal();
  settle();
}

TEST_P(WidgetGallery, PhoneCardAgreementCountdownAndPicker) {
  // Registers the test's own card for this page kind, so openPage builds it through the normal
  // route, inside a real window and navigation controller.
  PageRouter::registerPage(PageKind::BindPhone, [] { return std::make_shared<PhoneCard>(); });
  PageRouter::openPage(PageKind::BindPhone, nullptr);
  settle();
  auto window = Presenter::shared().topWindow();
  ASSERT_TRUE(window);
  window->layoutIfNeeded();
  // Kept for later: the picker will be found as the top page of this same controller.
  auto nav = std::dynamic_pointer_cast<SdkNavigationController>(window->rootViewController());
  auto card = std::dynamic_pointer_cast<PhoneCard>(nav->topViewController());
  ASSERT_TRUE(card);
  Color primary = *StyleFactory::primaryColor();

  auto shot = shoot("phone-field");
  // Unchecked: the box is light grey; the link is in the primary colour.
  Rect box = card->agreement->checkboxRect().offsetBy(card->agreement->screenFrame().minX(),
                                                      card->agreement->screenFrame().minY());
  // Finding no primary colour would also hold for an empty area, so the next check confirms that
  // the grey box is really there.
  EXPECT_FALSE(anyPixel(shot, box, primary, 0.1));
  EXPECT_TRUE(anyPixel(shot, box, Color::gray(2.0 / 3), 0.05));
  EXPECT_TRUE(anyPixel(shot, card->agreement->screenFrame(), primary, 0.1));
  shoot("agreement-unchecked");

  // A tap on the box, not on the link, is what ticks the agreement.
  ASSERT_TRUE(Automation::tap(box.center()));
  settle();
  advance(0.3);
  shot = shoot("agreement-checked");
  EXPECT_TRUE(card->agreement->agreed());
  EXPECT_TRUE(anyPixel(shot, box, primary, 0.1));

  ASSERT_TRUE(Automation::tap(card->countdown->screenFrame().center()));
  // Only 2 s are moved; settling here could run the count down before the picture is taken.
  advance(2);
  shot = shoot("countdown");
  // Two seconds have passed, so (58) means that the count began at 60.
  EXPECT_EQ(card->countdown->currentTitle(), str(StyleFactory::uiTexts()->txtResendCode) + "(58)");
  EXPECT_TRUE(anyPixel(shot, card->countdown->screenFrame(), Color::white(), 0.1));

  ASSERT_TRUE(Automation::tap(card->phone->areaCodeButton()->screenFrame().center()));
  settle();
  // The search field and the rows are located by frame below, so the picker must be laid out
  // first.
  window->layoutIfNeeded();
  auto picker = std::dynamic_pointer_cast<AreaCodePickerPage>(nav->topViewController());
  ASSERT_TRUE(picker);
  shot = shoot("area-code-picker");
  // The flag of the first row is drawn in colour (the United States' red and blue).
  auto first = picker->tableView()->cellForRow({0, 0});
  ASSERT_TRUE(first);
  Rect text = first->textLabel()->screenFrame();
  // The flag is the first character of the row's text, so only the leading 24 points are searched.
  Rect flag{text.minX(), text.minY(), 24, text.height()};
  // Either colour is enough, and the tolerance is wide because the exact shades depend on how the
  // flag is drawn.
  EXPECT_TRUE(anyPixel(shot, flag, Color::rgb(178, 34, 52), 0.25) ||
              anyPixel(shot, flag, Color::rgb(60, 59, 110), 0.25));
  // Searching "86": China and Taiwan (no flag).
  ASSERT_TRUE(Automation::tap(picker->searchBar()->searchField()->screenFrame().center()));
  ASSERT_TRUE(Automation::type("86"));
  Automation::pressSearch();
  window->layoutIfNeeded();
  shoot("area-code-picker-search");
  // China's code is 86 and Taiwan's is 886, so the search has to match anywhere in the code, not
  // only at its start.
  EXPECT_EQ(picker->shownCountries().size(), 2u);
}

// The last argument names each run after its orientation; test names may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Phone, WidgetGallery,
                         ::testing::Values(Orientation{"portrait", OrientationPortrait},
                                           Orientation{"landscape", OrientationLandscapeRight}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
