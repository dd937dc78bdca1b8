// The style factory on both bundles: theme colours with the server's overrides, the login-method
// row with its icon map, the saved-account rows, the standard fields and the values it hands out.
#include "sdk/ui/style_factory.h"

#include <gtest/gtest.h>

#include "platform/ui/layout.h"
#include "platform/ui/render.h"
#include "sdk/config/config_records.h"
#include "sdk/config/sdk_config.h"
#include "sdk/net/app_info.h"
#include "tests/support/https_test_server.h"
#include "tests/unit/sdk/ui/ui_test_support.h"

namespace {

using namespace sdk;
using namespace platform::ui;
using platform::Dict;
using platform::MainLoop;
using platform::Value;
using ui_testing::Bundle;

// Checks what the factory hands out by feeding it server settings through the shared SdkConfig and
// saved accounts through AccountStore, then reading properties back off the controls. The fixture
// loads a bundle before each test and tears it down afterwards, because that state outlives any
// single control. Settings must be installed before a control is made, since a control takes its
// colours at creation and keeps them. Pictures with a web address come from a local HTTPS server
// and arrive later, so the tests that use them run the main loop before comparing pixels.
const Color kGreen{0, 1, 0, 1};

// SetUp serves this picture as PNG and the tests build it again to compare, so both sides must
// come from this one definition. PNG is lossless, which is what lets the comparison be exact.
ImagePtr remotePicture() {
  return Image::solidColor(Color::rgb(200, 40, 90), {6, 6}, 1);
}

// A null image on either side counts as different, so a picture that never loaded cannot pass as
// equal. The template flag is not compared; tests that care about tinting check isTemplate()
// separately.
bool samePixels(const ImagePtr& a, const ImagePtr& b) {
  return a && b && a->pixelWidth() == b->pixelWidth() && a->pixels() == b->pixels();
}

class StyleFactoryTest : public ::testing::TestWithParam<Bundle> {
 protected:
  void SetUp() override {
    // The route is registered before the server starts, so no request can arrive ahead of it.
    server_.http().Get("/pic/custom.png", [](const httplib::Request&, httplib::Response& res) {
      auto png = *remotePicture()->pngData();
      res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    // A failed ASSERT here leaves SetUp early and gtest skips the test body, but TearDown still
    // runs. The start also has to come before hostPort() is read below.
    ASSERT_TRUE(server_.start());
    platform::DeviceProfile profile;
    // Addresses in the tests carry no port, so they mean 443; this entry sends those connections
    // to the local server instead. The profile has to be complete before useBundle receives it.
    profile.hostMap.set("img.sdk.test:443", server_.hostPort());
    profile.trustedCertificates = {server_.caPath()};
    ui_testing::useBundle(GetParam(), "en-US", profile);
  }
  void TearDown() override { ui_testing::tearDownBundle(); }

  // Refers to the table the factory itself reads. Assigning to a field therefore changes the
  // controls made afterwards, which the eye-button test relies on.
  UiTheme& theme() { return *StyleFactory::uiTheme(); }
  StringTable& strings() { return *SdkConfig::shared().stringTable(); }

  // Installs an init answer's feature section with these login methods (each given by field
  // name; stored under the deployment's keys, as the server sends them).
  // The server's login-method table: each method under its type, which becomes its methodId.
  std::shared_ptr<FeatureConfig> installMethods(const std::vector<Dict>& methods) {
    const Dict& keyMap = strings().keyMapLoginMethod.entries();
    Dict table;
    for (const auto& fields : methods) {
      Dict wire;
      // Field names are translated to the bundle's wire keys, and a field without a mapping goes
      // out under its own name. The methodId is left out of the record because the table key
      // carries it.
      for (const auto& [field, value] : fields)
        if (field != "methodId") wire.set(keyMap[field].textOr(field), value);
      wire.set(str(strings().keyLoginMethodEnabled), true);
      // Callers match buttons to methods by position, so the ids passed in must be distinct and
      // their order must survive the table.
      table.set(fields["methodId"].textOr(), Value(std::move(wire)));
    }
    auto features = std::make_shared<FeatureConfig>();
    features->loginMethodTable.value = Value(std::move(table));
    SdkConfig::shared().setFeatureConfig(features);
    // The caller gets the same object that was installed, so it can inspect the records after the
    // factory has worked on them.
    return features;
  }

  // Works on a copy of the installed settings, so a feature config must already be present. Both
  // colours are replaced together: leaving out the background clears an earlier one rather than
  // keeping it.
  void setServerColors(Text primary, Text background = std::nullopt) {
    auto features = std::make_shared<FeatureConfig>(*SdkConfig::shared().featureConfig());
    features->themeColors = std::make_shared<ThemeColors>();
    features->themeColors->primaryColor = std::move(primary);
    features->themeColors->pageBackgroundColor = std::move(background);
    SdkConfig::shared().setFeatureConfig(features);
  }

  // Being a member, the server stays up until after TearDown, so it outlives any download a test
  // starts. The host name must match the one in hostMap and in the picture addresses.
  sdk_testing::HttpsTestServer server_{{"img.sdk.test"}};
};

TEST_P(StyleFactoryTest, ServerColoursOverrideTheThemeForControlsMadeAfterwards) {
  auto themePrimary = colorFromHex(theme().primaryColor);
  ASSERT_TRUE(themePrimary);
  EXPECT_EQ(StyleFactory::primaryColor(), themePrimary);
  EXPECT_EQ(StyleFactory::pageBackgroundColor(), colorFromHex(theme().pageBackgroundColor));
  EXPECT_EQ(StyleFactory::navButtonColor(), colorFromHex(theme().navButtonColor));
  // Made before the override on purpose: it is compared again below to show that existing controls
  // are not recoloured.
  auto before = StyleFactory::makeLabel("before");

  setServerColors("#00FF00");
  EXPECT_EQ(StyleFactory::primaryColor(), kGreen);
  EXPECT_EQ(StyleFactory::pageBackgroundColor(), colorFromHex(theme().pageBackgroundColor)) << "not sent";
  EXPECT_EQ(StyleFactory::makeLabel("x")->textColor(), kGreen);
  EXPECT_EQ(StyleFactory::makeTextButton("x")->currentTitleColor(), kGreen);
  EXPECT_EQ(StyleFactory::makeField("x", false)->borderColor(), kGreen);
  // The main button carries its colour in a background image, so a pixel is sampled. Exact
  // equality works because each channel of kGreen is 0 or 1, which 8-bit pixels hold without
  // rounding.
  EXPECT_EQ(StyleFactory::makeMainButton("x")->currentBackgroundImage()->colorAt(0, 0), kGreen);
  EXPECT_EQ(StyleFactory::makeIconButton("x", std::nullopt, theme().iconAccountName, "id", nullptr)
                ->button()
                ->tintColor(),
            kGreen);
  EXPECT_EQ(before->textColor(), *themePrimary) << "controls made earlier keep their colour";

  // A server colour that does not parse is no colour: the control keeps the toolkit's default.
  setServerColors("not a colour");
  EXPECT_FALSE(StyleFactory::primaryColor());
  EXPECT_EQ(StyleFactory::makeLabel("x")->textColor(), Label().textColor());
  // Absent and unreadable colours behave differently: with none sent the theme's primary returns,
  // while the unreadable text above left no primary colour at all.
  setServerColors(std::nullopt);
  EXPECT_EQ(StyleFactory::primaryColor(), themePrimary);
}

TEST_P(StyleFactoryTest, LoginMethodRowTakesIconsFromTheMapOrTheMethod) {
  const std::string url = "https://img.sdk.test/pic/custom.png";
  auto& t = theme();
  struct Expect {
    Text id;
    Text icon;          // the record's own icon
    Text expectedIcon;  // what it ends up with (absent: no image)
  };
  // The cases cover the three sources of an icon: the theme's map, the record's own bundle picture
  // name and a web address. The remote one must stay last, because the checks after the loop reach
  // it through buttons.back().
  std::vector<Expect> cases = {
      {t.methodIdGuest, std::string("  \n"), t.iconAccountGuest},  // blank: from the map
      {t.methodIdName, std::nullopt, t.iconAccountName},
      {t.keyPhone, std::nullopt, t.iconAccountPhone},
      {t.methodIdFacebook, std::nullopt, t.iconAccountFacebook},
      {t.partnerLoginType, std::nullopt, t.iconAccountGuest},
      {t.methodIdVk, t.iconAccountFacebook, t.iconAccountFacebook},  // its own name wins
      {std::string("unknown"), std::nullopt, std::nullopt},
      {std::string("remote"), url, url},
  };
  std::vector<Dict> methods;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Dict m{{"methodId", str(cases[i].id)}, {"title", "Method " + std::to_string(i)}};
    // The key is set only when the case has an icon, so a missing icon is tested as truly absent
    // and not as an empty value.
    if (cases[i].icon) m.set("icon", *cases[i].icon);
    // Only the second method brings a title colour of its own; the others must fall back to the
    // primary colour.
    if (i == 1) m.set("titleColor", "#00FF00");
    methods.push_back(std::move(m));
  }
  auto features = installMethods(methods);

  std::vector<std::string> tapped;
  auto buttons = StyleFactory::makeLoginMethodButtons(
      [&](Control& c) { tapped.push_back(c.accessibilityIdentifier()); });
  ASSERT_EQ(buttons.size(), cases.size());
  // Read after the buttons are made, because making them is what writes the looked-up icon into
  // the records.
  auto records = features->loginMethods();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& button = buttons[i]->button();
    EXPECT_EQ(button->accessibilityIdentifier(), str(cases[i].id));
    EXPECT_EQ(buttons[i]->titleLabel()->text(), "Method " + std::to_string(i));
    EXPECT_EQ(buttons[i]->titleLabel()->textColor(), i == 1 ? kGreen : *StyleFactory::primaryColor());
    // The looked-up icon is kept in the record itself.
    EXPECT_EQ(records[i]->icon, cases[i].expectedIcon);
    if (cases[i].expectedIcon == url) {
      EXPECT_FALSE(button->currentImage()) << "set when it arrives";
    } else if (cases[i].expectedIcon) {
      auto expected = bundleImage(cases[i].expectedIcon);
      ASSERT_TRUE(expected);
      EXPECT_TRUE(samePixels(button->currentImage(), expected));
      // Bundle icons are templates, so the button's tint decides their colour. The downloaded
      // picture is checked below to be no template, which keeps its own colours.
      EXPECT_TRUE(button->currentImage()->isTemplate());
      EXPECT_EQ(button->tintColor(), *StyleFactory::primaryColor());
    } else {
      EXPECT_FALSE(button->currentImage());
    }
  }
  MainLoop::shared().runUntil([&] { return buttons.back()->button()->currentImage() != nullptr; }, 120);
  EXPECT_TRUE(samePixels(buttons.back()->button()->currentImage(), remotePicture()));
  EXPECT_FALSE(buttons.back()->button()->currentImage()->isTemplate());

  // In a row on screen, a tap reaches the action with the method's identifier.
  auto window = std::make_shared<Window>(Application::shared().connectedScenes().front());
  window->makeKeyAndVisible();
  std::vector<ViewPtr> row;
  for (auto& b : buttons) {
    b->setFrame({0, 0, 36, 36});
    window->addSubview(b);
    row.push_back(b);
  }
  // The buttons were all placed at x 0, so they must be spread out before the tap or they would
  // cover one another.
  layoutEqualSpacingRow(row, {0, 300, window->bounds().width(), 60});
  ASSERT_TRUE(Automation::tapIdentifier(str(t.keyPhone)));
  EXPECT_EQ(tapped, std::vector<std::string>{str(t.keyPhone)});
  // The title sits 8 below the picture, as wide as it.
  window->layoutIfNeeded();
  // With a 36-point button the title starts at y 44, outside the button's own bounds, so a caller
  // has to leave room beneath the row.
  EXPECT_EQ(buttons[0]->titleLabel()->frame().y(), 36 + 8);
  EXPECT_EQ(buttons[0]->titleLabel()->frame().width(), 36);
  EXPECT_EQ(buttons[0]->button()->frame(), buttons[0]->bounds());
}

TEST_P(StyleFactoryTest, SavedAccountRowsNewestFirstWithTheThemesIcons) {
  struct Saved {
    const char* id;
    Text name;
    std::int64_t type;
    Text time;
  };
  // Saved out of time order so that the sorting shows. The times are text but must be ordered as
  // numbers: as text, "50" would land between "500" and "400", while the expected list puts it
  // after "100".
  for (const auto& s : {Saved{"1", std::string("guest"), AccountInfo::kGuest, std::string("100")},
                        {"2", std::string("reg"), AccountInfo::kRegistered, std::string("600")},
                        {"3", std::string("byname"), AccountInfo::kByName, std::string("500")},
                        {"4", std::string("phone"), AccountInfo::kPhone, std::string("400")},
                        {"5", std::string("fb"), AccountInfo::kFacebook, std::string("300")},
                        {"6", std::string("vk"), AccountInfo::kVk, std::string("200")},
                        {"7", std::string("partner"), AccountInfo::kPartner, std::string("50")},
                        {"8", std::nullopt, AccountInfo::kByName, std::nullopt}}) {
    auto a = std::make_shared<AccountInfo>();
    a->userId = s.id;
    a->name = s.name;
    a->loginType = s.type;
    a->lastLoginTime = s.time;
    ASSERT_TRUE(AccountStore::saveAccount(a));
  }
  auto& t = theme();
  // An account without a time comes last, and a missing name becomes an empty string. Registered
  // and by-name accounts share one icon, as do guest and partner accounts.
  std::vector<std::tuple<std::string, Text, Text>> expected = {
      {"reg", t.iconAccountName, std::string("600")},     {"byname", t.iconAccountName, std::string("500")},
      {"phone", t.iconAccountPhone, std::string("400")},  {"fb", t.iconAccountFacebook, std::string("300")},
      {"vk", t.iconAccountVk, std::string("200")},        {"guest", t.iconAccountGuest, std::string("100")},
      {"partner", t.iconAccountGuest, std::string("50")}, {"", t.iconAccountName, std::nullopt},
  };
  std::vector<std::tuple<std::string, Text, Text>> rows;
  for (const auto& r : StyleFactory::savedAccountRows()) rows.emplace_back(r.name, r.icon, r.lastLoginTime);
  EXPECT_EQ(rows, expected);
}

TEST_P(StyleFactoryTest, StandardFieldsTakeTheirPlaceholdersAndTheEyeSitsInsetInItsSquare) {
  auto texts = StyleFactory::uiTexts();
  struct Case {
    TextFieldPtr field;
    Text placeholder;
    bool secure;
  };
  for (const auto& c : {Case{StyleFactory::makeCodeField(), texts->txtPlaceholderCode, false},
                        {StyleFactory::makePhoneField(), texts->txtPlaceholderPhone, false},
                        {StyleFactory::makeAccountField(), texts->txtPlaceholderAccount, false},
                        {StyleFactory::makePasswordField(false), texts->txtPlaceholderPassword, true},
                        {StyleFactory::makePasswordField(true), texts->txtPlaceholderNewPassword, true}}) {
    EXPECT_EQ(c.field->placeholder(), str(c.placeholder));
    EXPECT_EQ(c.field->isSecureTextEntry(), c.secure);
    EXPECT_EQ(c.field->leftView()->frame().size, (Size{10, theme().fieldHeight}));
    EXPECT_EQ(c.secure, StyleFactory::eyeButtonOf(c.field) != nullptr);
  }
  EXPECT_EQ(StyleFactory::makeCodeField()->textContentType, kTextContentTypeOneTimeCode);
  EXPECT_EQ(StyleFactory::makePhoneField()->keyboardType, KeyboardType::NumberPad);

  for (double side : {theme().fieldHeight, 44.0}) {
    theme().fieldHeight = side;  // the kept table, as a deployment with that height has it
    auto field = StyleFactory::makePasswordField(false);
    auto eye = StyleFactory::eyeButtonOf(field);
    ASSERT_TRUE(eye);
    EXPECT_EQ(field->rightView()->frame().size, (Size{side, side}));
    EXPECT_EQ(eye->frame(), (Rect{0, 0, side, side}));
    eye->layoutIfNeeded();
    double inset = (side - 24) / 2;  // 10 for a 44-point field
    EXPECT_EQ(eye->imageView()->frame(), (Rect{inset, inset, 24, 24})) << side;
    EXPECT_TRUE(samePixels(eye->currentImage(), bundleImage(theme().iconEyeClosed)));
    eye->setSelected(true);
    EXPECT_TRUE(samePixels(eye->currentImage(), bundleImage(theme().iconEyeOpen)));
  }

  // Open or closed, the eye's drawing is in the middle of its picture (so in the middle of the
  // field): the closed lid and lashes do not hang low.
  for (const Text& name : {theme().iconEyeClosed, theme().iconEyeOpen}) {
    auto image = bundleImage(name);
    ASSERT_TRUE(image) << str(name);
    int top = -1, bottom = -1;
    for (int y = 0; y < image->pixelHeight(); ++y)
      for (int x = 0; x < image->pixelWidth(); ++x)
        if (image->colorAt(x, y).a > 0.1) {
          if (top < 0) top = y;
          bottom = y;
        }
    ASSERT_GE(top, 0) << str(name);
    double inkMiddle = (top + bottom + 1) / 2.0 / image->scale();
    EXPECT_NEAR(inkMiddle, image->size().height / 2, 1) << str(name);
  }
}

TEST_P(StyleFactoryTest, ValuesComeFromTheServerWithTheThemesDefaults) {
  EXPECT_EQ(StyleFactory::pageSize(), (Size{theme().pageWidth, theme().pageHeight}));
  EXPECT_EQ(StyleFactory::userCenterPanelSize(), theme().userCenterPanelSizeDefault);
  auto features = std::make_shared<FeatureConfig>();
  features->serviceLinks = std::make_shared<ServiceLinks>();
  features->serviceLinks->panelSize = 0;
  features->serviceLinks->panelColor = "#123456";
  features->floatingBall = std::make_shared<FloatingBallConfig>();
  features->floatingBall->icon = "https://img.sdk.test/ball.png";
  SdkConfig::shared().setFeatureConfig(features);
  EXPECT_EQ(StyleFactory::userCenterPanelSize(), theme().userCenterPanelSizeDefault);
  features->serviceLinks->panelSize = 280;
  EXPECT_EQ(StyleFactory::userCenterPanelSize(), 280);
  EXPECT_EQ(StyleFactory::userCenterPanelColor(), "#123456");
  EXPECT_EQ(StyleFactory::floatingBallIconUrl(), "https://img.sdk.test/ball.png");

  for (auto [state, after] : {std::pair{sdk::LoginState::LoggedOut, sdk::LoginState::LoggedOut},
                              {sdk::LoginState::WaitingForInit, sdk::LoginState::LoggedOut},
                              {sdk::LoginState::LoggingIn, sdk::LoginState::LoggedOut},
                              {sdk::LoginState::LoggedIn, sdk::LoginState::LoggedIn}}) {
    SdkConfig::shared().setLoginState(state);
    StyleFactory::clearPendingLoginState();
    EXPECT_EQ(SdkConfig::shared().loginState(), after) << static_cast<unsigned>(state);
  }

  EXPECT_FALSE(StyleFactory::currentAccountName());
  auto a = std::make_shared<AccountInfo>();
  a->userId = "9";
  a->name = "player";
  a->token = "tok";
  AccountStore::setCurrent(a);
  EXPECT_EQ(StyleFactory::currentAccountName(), "player");
  EXPECT_EQ(StyleFactory::currentAccountToken(), "tok");

  // No logo address: the app's name as a title; with one, a picture scaled to fit.
  auto title = std::dynamic_pointer_cast<Label>(StyleFactory::makeLogoView());
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), str(AppInfo::appName()));
  features->logoUrl = "https://img.sdk.test/pic/custom.png";
  auto logo = std::dynamic_pointer_cast<ImageView>(StyleFactory::makeLogoView());
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->contentMode, ContentMode::ScaleAspectFit);
  MainLoop::shared().runUntil([&] { return logo->image() != nullptr; }, 120);
  EXPECT_TRUE(samePixels(logo->image(), remotePicture()));
}

// Runs each test once per bundle, with the bundle's name in the test name so that a failure shows
// which theme it belongs to.
INSTANTIATE_TEST_SUITE_P(Bundles, StyleFactoryTest, ::testing::ValuesIn(ui_testing::bothBundles()),
                         ui_testing::bundleName);

}  // namespace
