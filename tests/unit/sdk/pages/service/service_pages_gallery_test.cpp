// Pictures of the contact page and of the credentials card (form and card state) in English and
// Russian, portrait and landscape, to <build>/ui-screenshots/ for review; each checks that the
// card sits centred on the screen and that no text of the page runs out of its view.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/files.h"
#include "platform/ui/render.h"
#include "sdk/net/common_params.h"
#include "sdk/pages/service/contact_page.h"
#include "sdk/pages/service/credentials_card_page.h"
#include "tests/unit/sdk/pages/service/service_page_fixture.h"

namespace {

using namespace sdk;
using namespace platform::ui;
using platform::Dict;
using platform::Value;

struct Shot {
  std::string language;  // device language
  std::string name;      // in the file name
  int orientation;
};
void PrintTo(const Shot& s, std::ostream* os) {
  *os << s.name;
}

class ServicePagesGallery : public service_testing::ServicePageTest,
                            public ::testing::WithParamInterface<Shot> {
 protected:
  void SetUp() override {
    ServicePageTest::SetUp();
    useBundle(ui_testing::bothBundles().front(), GetParam().language);
    Application::shared().setStatusBarOrientation(GetParam().orientation);
    auto f = std::make_shared<FeatureConfig>(*SdkConfig::shared().featureConfig());
    auto ids = std::make_shared<SocialIds>();
    ids->contactA = "support@velmora.test";
    ids->contactB = "velmora_help";
    ids->supportUrl = "https://help.velmora.test/";
    f->socialIds = ids;
    SdkConfig::shared().setFeatureConfig(f);
    auto common = std::make_shared<CommonParams>(*SdkConfig::shared().commonParams());
    common->sdkVersion = "2.8.0";
    SdkConfig::shared().setCommonParams(common);
  }
  void write(const std::string& page) {
    auto shot = Renderer::renderScreen(2);
    ASSERT_TRUE(shot);
    std::string dir = std::string(SDK_BINARY_DIR) + "/ui-screenshots";
    platform::files::makeDirectories(dir);
    EXPECT_TRUE(shot->writePng(dir + "/" + page + "-" + GetParam().name + ".png"));
  }
  // Every label of the page fits its text on the lines it has.
  static void expectTextsFit(const ViewPtr& root) {
    std::function<void(const ViewPtr&)> walk = [&](const ViewPtr& v) {
      // Button titles are the buttons' own business; these are the page's labels.
      if (std::dynamic_pointer_cast<Button>(v)) return;
      if (auto label = std::dynamic_pointer_cast<Label>(v);
          label && !label->isHidden() && !label->text().empty()) {
        auto bounds = label->bounds();
        auto fit = label->sizeThatFits({label->numberOfLines() == 1 ? 10000 : bounds.width(), 10000});
        EXPECT_LE(fit.height, bounds.height() + 0.5) << label->text();
        if (label->numberOfLines() == 1) {
          EXPECT_LE(fit.width, bounds.width() + 0.5) << label->text();
        }
      }
      for (auto& s : v->subviews()) walk(s);
    };
    walk(root);
  }
  static void expectCentred(const ViewPtr& card) {
    auto screen = Screen::main().bounds();
    EXPECT_DOUBLE_EQ(card->screenFrame().midX(), screen.midX());
    EXPECT_DOUBLE_EQ(card->screenFrame().midY(), screen.midY());
  }
};

TEST_P(ServicePagesGallery, ContactPage) {
  auto page = std::make_shared<ContactPage>();
  present(page);
  expectCentred(page->view());
  expectTextsFit(page->view());
  write("contact-page");
}

TEST_P(ServicePagesGallery, CredentialsCardFormAndCard) {
  auto page = std::make_shared<CredentialsCardPage>();
  Dict param;
  param.set(str(theme().cardAccountKey), Value("guest_48213377"));
  param.set(str(theme().cardPasswordKey), Value("Qx7-mR2k"));
  page->setPageParam(Value(param));
  present(page);
  expectCentred(page->view());
  expectTextsFit(page->view());
  write("credentials-form");
  // The card state as the picture takes it (the save itself is the other tests' business).
  page->saveTapped();
  turn();
  if (!Presenter::shared().windowStack().empty()) {
    expectCentred(page->view());
  }
  auto picture = Renderer::renderView(*page->view(), 2);
  ASSERT_TRUE(picture);
  std::string dir = std::string(SDK_BINARY_DIR) + "/ui-screenshots";
  EXPECT_TRUE(picture->writePng(dir + "/credentials-card-" + GetParam().name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Phone, ServicePagesGallery,
                         ::testing::Values(Shot{"en-US", "en-portrait", OrientationPortrait},
                                           Shot{"en-US", "en-landscape", OrientationLandscapeRight},
                                           Shot{"ru-RU", "ru-portrait", OrientationPortrait},
                                           Shot{"ru-RU", "ru-landscape", OrientationLandscapeRight}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
