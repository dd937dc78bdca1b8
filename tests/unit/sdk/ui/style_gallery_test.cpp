// Renders factory-made controls in each bundle's theme to <build>/ui-screenshots/ for review
// (style-factory-sample.png, style-factory-alt.png), and checks the picture where the theme
// decides the colours.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/files.h"
#include "platform/ui/layout.h"
#include "platform/ui/render.h"
#include "sdk/config/config_records.h"
#include "sdk/config/sdk_config.h"
#include "tests/unit/sdk/ui/ui_test_support.h"

namespace {

using namespace sdk;
using namespace platform::ui;
using platform::Dict;
using platform::Value;

// Lays out one of each kind of control on a card, renders the whole screen to a PNG and samples
// pixels from that same picture. The fixture loads a bundle, and the login methods are installed
// before their buttons are made. A second row is made after a server colour is installed, so both
// colourings appear in one image. Sampled colours may differ by just under 0.02 per channel, about
// 5 steps of 255, to allow for rounding and blending; alpha is ignored.
bool close(const Color& a, const Color& b) {
  return std::abs(a.r - b.r) < 0.02 && std::abs(a.g - b.g) < 0.02 && std::abs(a.b - b.b) < 0.02;
}

// Needs no picture server, because the icons used here come from the bundle.
class StyleGallery : public ::testing::TestWithParam<ui_testing::Bundle> {
 protected:
  void SetUp() override { ui_testing::useBundle(GetParam()); }
  void TearDown() override { ui_testing::tearDownBundle(); }

  // The five login methods, each without an icon of its own, so the theme's icon map decides.
  void installLoginMethods() {
    auto& t = *StyleFactory::uiTheme();
    auto& strings = *SdkConfig::shared().stringTable();
    const Dict& keyMap = strings.keyMapLoginMethod.entries();
    Dict table;
    // The guest method comes first, and the last colour check depends on that when it samples the
    // front button of the second row.
    for (auto [id, title] : {std::pair{t.methodIdGuest, "Guest"},
                             {t.methodIdName, "Account"},
                             {t.keyPhone, "Phone"},
                             {t.methodIdFacebook, "Facebook"},
                             {t.methodIdVk, "VK ID"}}) {
      Dict wire;
      wire.set(keyMap["methodId"].textOr("methodId"), str(id));
      wire.set(keyMap["title"].textOr("title"), title);
      wire.set(str(strings.keyLoginMethodEnabled), true);
      table.set(str(id), Value(std::move(wire)));
    }
    auto features = std::make_shared<FeatureConfig>();
    features->loginMethodTable.value = Value(std::move(table));
    SdkConfig::shared().setFeatureConfig(features);
  }
};

TEST_P(StyleGallery, FactoryControlsInTheBundlesTheme) {
  installLoginMethods();
  // The window has to be visible before rendering, since the picture is taken of the screen and
  // not of a single view.
  auto window = std::make_shared<Window>(Application::shared().connectedScenes().front());
  window->setBackgroundColor(Color::gray(0.2));
  window->makeKeyAndVisible();
  double width = 340, x = 25;
  auto card = std::make_shared<View>(Rect{x, 20, width, 810});
  if (auto bg = StyleFactory::pageBackgroundColor()) card->setBackgroundColor(*bg);
  card->setCornerRadius(2);
  window->addSubview(card);

  double fh = StyleFactory::uiTheme()->fieldHeight;
  double y = 12;
  // Stacks controls downwards by moving y, so the order of the calls is the order on the card. The
  // logo at y 12 with height 44 and gap 12 puts the next control at 68.
  auto place = [&](const ViewPtr& v, double height, double gap = 12) {
    v->setFrame({20, y, width - 40, height});
    card->addSubview(v);
    y += height + gap;
  };
  place(StyleFactory::makeLogoView(), 44);
  auto account = StyleFactory::makeAccountField();
  place(account, fh);
  auto password = StyleFactory::makePasswordField(false);
  place(password, fh);
  auto filled = StyleFactory::makePasswordField(true);
  filled->setText("secret12");
  place(filled, fh);
  auto revealed = StyleFactory::makePasswordField(false);
  revealed->setText("shown-password");
  // No tap happens here, so the plain text and the open eye are set by hand, and both are needed
  // for the field to look revealed.
  revealed->setSecureTextEntry(false);
  StyleFactory::eyeButtonOf(revealed)->setSelected(true);
  place(revealed, fh);
  place(StyleFactory::makeCodeField(), fh);
  auto main = StyleFactory::makeMainButton("Log in");
  place(main, 44);
  auto pressed = StyleFactory::makeMainButton("Log in (pressed)");
  pressed->setHighlighted(true);
  place(pressed, 44);
  place(StyleFactory::makeTextButton("Forgot password?"), 24);
  place(StyleFactory::makeLabel("A label in the primary colour"), 18, 20);

  auto methods = StyleFactory::makeLoginMethodButtons(nullptr);
  std::vector<ViewPtr> row;
  for (auto& m : methods) {
    m->setFrame({0, 0, 60, 60});
    card->addSubview(m);
    row.push_back(m);
  }
  layoutEqualSpacingRow(row, {0, y, width, 60});
  // The row is 60 high and the titles hang below the buttons, so the extra 44 keeps them clear of
  // what follows.
  y += 60 + 44;
  // Server colours: the same controls after the init answer changed the primary colour.
  auto features = std::make_shared<FeatureConfig>(*SdkConfig::shared().featureConfig());
  features->themeColors = std::make_shared<ThemeColors>();
  features->themeColors->primaryColor = "#1BA45C";
  SdkConfig::shared().setFeatureConfig(features);
  place(StyleFactory::makeMainButton("Server colour"), 44);
  auto overridden = StyleFactory::makeLoginMethodButtons(nullptr);
  // Without this, the first row's buttons would be laid out again along with the new ones and
  // moved away from their place.
  row.clear();
  for (auto& m : overridden) {
    m->setFrame({0, 0, 60, 60});
    card->addSubview(m);
    row.push_back(m);
  }
  layoutEqualSpacingRow(row, {0, y, width, 60});

  auto shot = Renderer::renderScreen(2);
  ASSERT_TRUE(shot);
  std::string dir = std::string(SDK_BINARY_DIR) + "/ui-screenshots";
  platform::files::makeDirectories(dir);
  EXPECT_TRUE(shot->writePng(dir + "/style-factory-" + GetParam().name + ".png"));

  // Takes a point in the view's own coordinates and doubles it on screen, because the picture is
  // rendered at scale 2. The factor must change together with the one given to renderScreen.
  auto pixel = [&](const ViewPtr& v, Point p) {
    Point s = v->convertToScreen(p);
    return shot->colorAt(int(s.x * 2), int(s.y * 2));
  };
  // Read from the theme table and not from StyleFactory::primaryColor(), which by now returns the
  // server's colour, whereas the controls checked next were made before it.
  Color primary = *colorFromHex(StyleFactory::uiTheme()->primaryColor);
  EXPECT_TRUE(close(pixel(main, {6, 6}), primary));
  // The border is thin, so the point lies 0.3 below the top edge: with the field's top at screen y
  // 88, 88.3 doubles to 176.6 and is cut to 176, the field's first pixel row.
  EXPECT_TRUE(close(pixel(account, {account->bounds().midX(), 0.3}), primary)) << "the field's border";
  // Each login icon is drawn in the primary colour somewhere inside its button.
  for (auto& m : methods) {
    bool tinted = false;
    // The icons differ in shape, so no fixed point suits them all; the scan goes in steps of one
    // point and stops at the first match.
    for (double py = 2; py < 60 && !tinted; py += 1)
      for (double px = 2; px < 60 && !tinted; px += 1) tinted = close(pixel(m, {px, py}), primary);
    EXPECT_TRUE(tinted) << m->button()->accessibilityIdentifier();
  }
  EXPECT_TRUE(close(pixel(overridden.front(), {30, 19}), Color::rgb(0x1B, 0xA4, 0x5C)));
  // The password eye is drawn as its bundle picture, inside the field's right square (the open
  // eye has its pupil in the middle).
  auto eye = StyleFactory::eyeButtonOf(revealed);
  EXPECT_FALSE(close(pixel(eye, {eye->bounds().midX(), eye->bounds().midY()}), Color::white()));
}

// The bundle's name also goes into the PNG's file name, so the runs do not overwrite each other's
// picture.
INSTANTIATE_TEST_SUITE_P(Bundles, StyleGallery, ::testing::ValuesIn(ui_testing::bothBundles()),
                         ui_testing::bundleName);

}  // namespace
