// The credentials card: the form filled from its parameter, the switch to the card state on
// Save, the permission rule, the album's two answers, and Skip.
#include <gtest/gtest.h>

#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/graphics/image.h"
#include "sdk/pages/service/credentials_card_page.h"
#include "sdk/pages/service/service_pages.h"
#include "sdk/ui/page_router.h"
#include "tests/unit/sdk/pages/service/service_page_fixture.h"

namespace {

using namespace sdk;
using platform::Dict;
using platform::Value;
using service_testing::ServicePageTest;

class CredentialsCardTest : public ServicePageTest {
 protected:
  void TearDown() override {
    PageRouter::resetForTesting();
    ServicePageTest::TearDown();
  }
  // Opened as the server layer opens it after a new guest account: through the router, kind 7.
  CredentialsCardPagePtr open(const Dict& param) {
    PageRouter::resetForTesting();
    registerServicePages();
    PageRouter::openPage(PageKind::CredentialsCard, Value(param), nullptr);
    settle();
    auto window = Presenter::shared().topWindow();
    if (!window) return nullptr;
    auto nav = std::dynamic_pointer_cast<platform::ui::NavigationController>(window->rootViewController());
    return nav ? std::dynamic_pointer_cast<CredentialsCardPage>(nav->topViewController()) : nullptr;
  }
  Dict credentials(const std::string& name, const std::string& password) {
    Dict d;
    d.set(str(theme().cardAccountKey), Value(name));
    d.set(str(theme().cardPasswordKey), Value(password));
    return d;
  }
  static std::size_t photoCount() {
    auto dir = platform::Environment::shared().photosDir();
    return platform::files::exists(dir) ? platform::files::listDirectory(dir).size() : 0;
  }
};

TEST_F(CredentialsCardTest, TheFormShowsTheCredentialsUnderTheServerLayersKeys) {
  // The server layer builds the dictionary under the string table's keys; the card reads the same.
  auto strings = SdkConfig::shared().stringTable();
  Dict param;
  param.set(str(strings->keyName), Value("guest_4821"));
  param.set(str(strings->keyPassword), Value("p4ss-w0rd"));
  auto page = open(param);
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->isCardState());
  EXPECT_EQ(page->accountField()->text(), "guest_4821");
  EXPECT_EQ(page->passwordField()->text(), "p4ss-w0rd");
  EXPECT_FALSE(page->passwordField()->isSecureTextEntry());
  EXPECT_FALSE(page->accountField()->isEnabled());
  EXPECT_FALSE(page->passwordField()->isEnabled());
  EXPECT_TRUE(page->closeButton()->isHidden());
  EXPECT_TRUE(page->logoView()->isHidden());
  for (auto& v : {page->saveButton(), page->skipButton()}) EXPECT_FALSE(v->isHidden());
  EXPECT_FALSE(page->noticeLabel()->isHidden());
}

TEST_F(CredentialsCardTest, AParameterWithoutTheAccountLeavesItsFieldEmpty) {
  Dict param;
  param.set(str(theme().cardPasswordKey), Value("only-password"));
  auto page = open(param);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->accountField()->text(), "");
  EXPECT_EQ(page->passwordField()->text(), "only-password");
  // Nor does a parameter that is no dictionary at all stop the page.
  Presenter::shared().closeAllWindows();
  settle();
  PageRouter::openPage(PageKind::CredentialsCard, Value("not a dictionary"), nullptr);
  settle();
  EXPECT_EQ(Presenter::shared().windowStack().size(), 1u);
}

TEST_F(CredentialsCardTest, SaveWritesTheCroppedCardToTheAlbumClosesAndToasts) {
  auto page = open(credentials("guest_4821", "p4ss-w0rd"));
  ASSERT_NE(page, nullptr);
  const auto before = photoCount();
  ASSERT_TRUE(tap(page->saveButton()));
  turn();
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0], str(texts().txtSaved));
  ASSERT_EQ(photoCount(), before + 1);
  // The picture is the card in its card state, shorter by the loading spacing, minus the crop.
  auto dir = platform::Environment::shared().photosDir();
  auto image = platform::graphics::Image::fromFile(platform::files::joinPath(dir, "IMG_0001.png"));
  ASSERT_NE(image, nullptr);
  auto size = StyleFactory::pageSize();
  double scale = platform::ui::Screen::main().scale();
  EXPECT_EQ(image->pixelWidth(), static_cast<int>(size.width * scale));
  EXPECT_EQ(image->pixelHeight(),
            static_cast<int>((size.height - theme().loadingSpacing - theme().cardCropBottom) * scale));
}

TEST_F(CredentialsCardTest, WithoutThePermissionEntryTheCardStaysWithAnAlertAndTheCloseButton) {
  // The alternative bundle names a permission entry its app does not declare.
  useBundle(ui_testing::bothBundles()[1], "en-US");
  ASSERT_TRUE(platform::Environment::shared().info()[str(theme().photoPermissionKey)].isNone());
  auto page = open(credentials("guest_1", "pw"));
  ASSERT_NE(page, nullptr);
  const auto before = photoCount();
  ASSERT_TRUE(tap(page->saveButton()));
  settle();
  EXPECT_TRUE(page->isCardState());
  EXPECT_TRUE(page->saveButton()->isHidden());
  EXPECT_TRUE(page->noticeLabel()->isHidden());
  EXPECT_TRUE(page->skipButton()->isHidden());
  EXPECT_FALSE(page->logoView()->isHidden());
  EXPECT_FALSE(page->closeButton()->isHidden());
  EXPECT_EQ(photoCount(), before);
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->titleLabel(), nullptr);
  ASSERT_NE(shown[0]->messageLabel(), nullptr);
  EXPECT_EQ(shown[0]->messageLabel()->text(), str(texts().txtSaveFailed));
  ASSERT_EQ(shown[0]->buttons().size(), 1u);
  // The card state's frame: centred, shorter by the loading spacing.
  auto frame = page->view()->frame();
  auto size = StyleFactory::pageSize();
  EXPECT_DOUBLE_EQ(frame.height(), size.height - theme().loadingSpacing);
  EXPECT_DOUBLE_EQ(frame.midY(), platform::ui::Screen::main().bounds().midY());
}

TEST_F(CredentialsCardTest, AFailedAlbumSaveKeepsTheCardOpenWithTheCloseButton) {
  // The album cannot be written: a file stands where its folder should be.
  auto dir = platform::Environment::shared().photosDir();
  platform::files::removeAll(dir);
  platform::files::makeDirectories(platform::files::parentPath(dir));
  ASSERT_TRUE(platform::files::writeFileAtomically(dir, std::string_view("not a folder")));
  auto page = open(credentials("guest_1", "pw"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(tap(page->saveButton()));
  turn();
  EXPECT_TRUE(page->isCardState());
  EXPECT_FALSE(page->closeButton()->isHidden());
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0]->messageLabel()->text(), str(texts().txtSaveFailed));
  EXPECT_EQ(Presenter::shared().windowStack().size(), 2u);  // the card stays under the alert
  EXPECT_TRUE(toasts().empty());
  // The player closes it with the close button.
  settle();  // the alert has faded in
  ASSERT_TRUE(platform::ui::Automation::tap(alerts()[0]->buttons()[0]->screenFrame().center()));
  settle();
  ASSERT_EQ(Presenter::shared().windowStack().size(), 1u) << "the alert went";
  ASSERT_TRUE(tap(page->closeButton()));
  settle();
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
}

TEST_F(CredentialsCardTest, SkipClosesTheCardWithoutSaving) {
  auto page = open(credentials("guest_1", "pw"));
  ASSERT_NE(page, nullptr);
  const auto before = photoCount();
  ASSERT_TRUE(tap(page->skipButton()));
  settle();
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
  EXPECT_EQ(photoCount(), before);
}

}  // namespace
