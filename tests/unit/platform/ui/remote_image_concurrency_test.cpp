// The image download-and-cache facility against an HTTPS server on loopback, reached through the
// device's host map and trusted certificate, in virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/image_loader.h"
#include "platform/ui/remote_image.h"
#include "tests/support/https_test_server.h"
#include "tests/support/testing.h"

namespace {

using namespace platform::ui;
using platform::Bytes;
using platform::MainLoop;
namespace files = platform::files;

// No port is given, so requests go to 443, the https default; SetUp maps that host and port to the
// loopback server.
const std::string kHost = "https://img.sdk.test";

// A picture whose pixels tell which address it came from.
ImagePtr pictureFor(const std::string& name, int side = 4) {
  // Base-31 hash of the name, whose low three bytes become red, green and blue: "a" is 97 and
  // gives (97, 0, 0), "red" is 112785 and gives (145, 184, 1). The cast keeps the sign of char out
  // of it.
  std::uint32_t seed = 0;
  for (char c : name) seed = seed * 31 + static_cast<unsigned char>(c);
  Color c = Color::rgb(int(seed % 256), int(seed / 256 % 256), int(seed / 65536 % 256));
  return Image::solidColor(c, {double(side), double(side)}, 1);
}

Bytes pngOf(const ImagePtr& image) {
  return *image->pngData();
}

std::string text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

class RemoteImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Handlers go in before the server starts, and hostPort() is read after it for the device
    // profile. The loader is reset last, on the fresh device.
    auto& http = server_.http();
    http.Get(R"(/pic/([\w@]+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
      count(req.path);
      res.set_content(text(pngOf(pictureFor(req.matches[1]))), "image/png");
    });
    http.Get("/slow.png", [this](const httplib::Request& req, httplib::Response& res) {
      count(req.path);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      res.set_content(text(pngOf(pictureFor("slow"))), "image/png");
    });
    http.Get("/missing.png", [this](const httplib::Request& req, httplib::Response& res) {
      count(req.path);
      res.status = 404;
    });
    http.Get("/garbage.png", [this](const httplib::Request& req, httplib::Response& res) {
      count(req.path);
      res.set_content("<html>not a picture</html>", "image/png");
    });
    http.Get("/flaky.png", [this](const httplib::Request& req, httplib::Response& res) {
      if (count(req.path) == 1) {
        res.status = 503;
        return;
      }
      res.set_content(text(pngOf(pictureFor("flaky"))), "image/png");
    });
    ASSERT_TRUE(server_.start());
    platform::DeviceProfile profile;
    profile.hostMap.set("img.sdk.test:443", server_.hostPort());
    profile.trustedCertificates = {server_.caPath()};
    sdk_testing::freshDevice(profile);
    ImageLoader::resetForTesting();
  }
  void TearDown() override {
    // Work still out belongs to this test's loop; finish it before the next test replaces it.
    ImageLoader::resetForTesting();
  }

  int count(const std::string& path) {
    // Handlers run on the server's threads while the test reads the totals on its own, so both
    // sides take the lock.
    std::lock_guard lock(m_);
    return ++requests_[path];
  }
  int requests(const std::string& path) {
    std::lock_guard lock(m_);
    return requests_[path];
  }

  struct Result {
    bool done = false;
    bool onMain = false;
    ImagePtr image;
  };
  // Loads and runs the loop until the completion came.
  Result load(const std::string& url) {
    // Shared with the callback, so a completion that comes after the wait has given up still
    // writes to a live Result.
    auto r = std::make_shared<Result>();
    ImageLoader::shared().loadImage(url, [r](ImagePtr image) {
      r->done = true;
      r->onMain = MainLoop::shared().isMainThread();
      r->image = std::move(image);
    });
    EXPECT_FALSE(r->done) << "the completion never runs inside the call";
    MainLoop::shared().runUntil([r] { return r->done; }, 120);
    EXPECT_TRUE(r->done) << url;
    return *r;
  }
  // Null on either side counts as different. Equal widths and equal pixel arrays imply equal
  // heights; scale is not compared, so the red@2x picture loaded at scale 2 can match the one
  // pictureFor builds.
  static bool samePixels(const ImagePtr& a, const ImagePtr& b) {
    return a && b && a->pixelWidth() == b->pixelWidth() && a->pixels() == b->pixels();
  }

  sdk_testing::HttpsTestServer server_{{"img.sdk.test"}};
  std::mutex m_;
  std::map<std::string, int> requests_;
};

TEST_F(RemoteImageTest, DownloadFillsMemoryAndDiskAndLaterLoadsMakeNoRequest) {
  const std::string url = kHost + "/pic/red@2x.png";
  EXPECT_FALSE(files::exists(ImageLoader::diskCachePath(url)));

  Result first = load(url);
  ASSERT_TRUE(first.image);
  EXPECT_TRUE(first.onMain);
  EXPECT_TRUE(samePixels(first.image, pictureFor("red@2x")));
  EXPECT_EQ(first.image->scale(), 2);  // the "@2x" of the address, as resource files carry it
  EXPECT_EQ(requests("/pic/red@2x.png"), 1);
  EXPECT_TRUE(files::exists(ImageLoader::diskCachePath(url)));
  EXPECT_EQ(files::parentPath(ImageLoader::diskCachePath(url)),
            files::joinPath(platform::Environment::shared().cachesDir(), "ImageCache"));
  EXPECT_EQ(ImageLoader::shared().cachedImage(url), first.image);

  // From memory: the same image object, and no request.
  Result second = load(url);
  EXPECT_EQ(second.image, first.image);
  EXPECT_TRUE(second.onMain);
  // From disk, after the memory cache went (and in a new process, after the loader went).
  ImageLoader::shared().clearMemory();
  // The file is still there, so an empty result shows that cachedImage() looks in memory alone.
  EXPECT_FALSE(ImageLoader::shared().cachedImage(url));
  Result third = load(url);
  EXPECT_TRUE(samePixels(third.image, first.image));
  EXPECT_TRUE(third.onMain);
  EXPECT_TRUE(ImageLoader::shared().cachedImage(url));
  ImageLoader::resetForTesting();
  EXPECT_TRUE(samePixels(load(url).image, first.image));
  // One request for four loads: download, memory, disk, and disk again through a new loader.
  EXPECT_EQ(requests("/pic/red@2x.png"), 1);
}

TEST_F(RemoteImageTest, RequestsForOneAddressShareOneTransfer) {
  const std::string url = kHost + "/pic/shared.png";
  int answers = 0;
  std::vector<ImagePtr> images;
  // All three calls are made before the loop runs, so the second and third find the first
  // unfinished.
  for (int i = 0; i < 3; ++i)
    ImageLoader::shared().loadImage(url, [&](ImagePtr image) {
      ++answers;
      images.push_back(image);
    });
  MainLoop::shared().runUntil([&] { return answers == 3; }, 120);
  ASSERT_EQ(answers, 3);
  EXPECT_EQ(requests("/pic/shared.png"), 1);
  for (auto& image : images) EXPECT_EQ(image, images.front());
  // Three null answers would also equal one another, so one is checked for being an image.
  EXPECT_TRUE(images.front());
}

TEST_F(RemoteImageTest, FailuresAnswerNothingAndLeaveNothingOnDisk) {
  // In order: an error status, a body that does not decode, an unmapped host, another scheme, a
  // bare file name and an empty address. Each must still complete through load(), on the main
  // thread and after the call returned.
  for (const std::string& url :
       {kHost + "/missing.png", kHost + "/garbage.png",
        std::string("https://unmapped.sdk.test/pic/x.png"),  // no such host
        std::string("ftp://img.sdk.test/pic/x.png"), std::string("bundle_icon.png"), std::string()}) {
    Result r = load(url);
    EXPECT_FALSE(r.image) << url;
    EXPECT_TRUE(r.onMain) << url;
    EXPECT_FALSE(files::exists(ImageLoader::diskCachePath(url))) << url;
  }
  EXPECT_EQ(requests("/missing.png"), 1);
  // A failure is not remembered: the next load asks again.
  EXPECT_FALSE(load(kHost + "/flaky.png").image);
  // The server's second answer is the picture, so a remembered 503 would show up here as a null
  // image and a count of 1.
  EXPECT_TRUE(samePixels(load(kHost + "/flaky.png").image, pictureFor("flaky")));
  EXPECT_EQ(requests("/flaky.png"), 2);
}

TEST_F(RemoteImageTest, PlaceholderShowsOnlyWhenTheDownloadFails) {
  auto before = pictureFor("before");
  auto placeholder = pictureFor("placeholder");
  auto view = std::make_shared<ImageView>(before);

  setImageWithUrl(view, kHost + "/missing.png", placeholder);
  EXPECT_EQ(view->image(), before) << "no placeholder while loading";
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(view->image(), placeholder);

  setImageWithUrl(view, kHost + "/pic/green.png", placeholder);
  // This placeholder is the image left by the failure above; the new request has not touched the
  // view yet.
  EXPECT_EQ(view->image(), placeholder);
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(samePixels(view->image(), pictureFor("green")));

  // Already in memory: set inside the call.
  auto other = std::make_shared<ImageView>();
  setImageWithUrl(other, kHost + "/pic/green.png", placeholder);
  // The loop has not run since the call, so the picture cannot have come through a loadImage()
  // completion, which load() requires to arrive later.
  EXPECT_EQ(other->image(), view->image());

  // A failure without a placeholder leaves no image.
  setImageWithUrl(other, kHost + "/garbage.png");
  MainLoop::shared().runUntilIdle();
  EXPECT_FALSE(other->image());
}

TEST_F(RemoteImageTest, TheLaterRequestForAViewWins) {
  auto view = std::make_shared<ImageView>();
  setImageWithUrl(view, kHost + "/slow.png");
  setImageWithUrl(view, kHost + "/pic/fast.png");
  // Waiting for the slow request to reach the server proves its transfer began and was not dropped
  // when the second call replaced it.
  MainLoop::shared().runUntil([&] { return requests("/slow.png") == 1 && view->image(); }, 120);
  MainLoop::shared().runUntilIdle();  // the slow answer arrives after the fast one
  EXPECT_TRUE(samePixels(view->image(), pictureFor("fast")));
  EXPECT_TRUE(ImageLoader::shared().cachedImage(kHost + "/slow.png")) << "the slow picture is still cached";

  // Button states are separate slots; a view gone before its answer is simply skipped.
  auto button = std::make_shared<Button>();
  setImageWithUrl(button, kHost + "/pic/normal.png", ControlStateNormal);
  // Both requests are out at once for one button; if the states shared a slot, this one would
  // displace the normal picture.
  setImageWithUrl(button, kHost + "/pic/selected.png", ControlStateSelected);
  auto gone = std::make_shared<ImageView>();
  setImageWithUrl(gone, kHost + "/pic/gone.png");
  gone.reset();
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(samePixels(button->currentImage(), pictureFor("normal")));
  button->setSelected(true);
  EXPECT_TRUE(samePixels(button->currentImage(), pictureFor("selected")));
}

TEST_F(RemoteImageTest, CachesStayWithinTheirLimits) {
  ImageCacheLimits limits;
  limits.memoryCount = 2;
  // Sizes the disk limit below. Beyond the PNG and kHost, a file holds "/pic/a.png" and a newline,
  // 11 bytes, so the 16 leaves 5 spare per file for colours that compress differently.
  Bytes onePicture = pngOf(pictureFor("a"));
  // Room for about three files (each is the address line and the picture).
  limits.diskBytes = 3 * (onePicture.size() + kHost.size() + 16);
  ImageLoader::resetForTesting(limits);
  for (const char* name : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(load(kHost + "/pic/" + name + ".png").image);

  auto& loader = ImageLoader::shared();
  EXPECT_FALSE(loader.cachedImage(kHost + "/pic/c.png"));
  EXPECT_TRUE(loader.cachedImage(kHost + "/pic/d.png"));
  EXPECT_TRUE(loader.cachedImage(kHost + "/pic/e.png"));

  std::uint64_t total = 0;
  std::string folder = ImageLoader::diskCacheFolder();
  for (const auto& name : files::listDirectory(folder)) total += files::readFile(folder + "/" + name)->size();
  EXPECT_LE(total, limits.diskBytes);
  EXPECT_TRUE(files::exists(ImageLoader::diskCachePath(kHost + "/pic/e.png")));
  EXPECT_FALSE(files::exists(ImageLoader::diskCachePath(kHost + "/pic/a.png"))) << "the oldest went first";

  // An answer larger than the download limit is refused.
  limits.maximumDownloadBytes = onePicture.size() - 1;
  ImageLoader::resetForTesting(limits);
  EXPECT_FALSE(load(kHost + "/pic/big.png").image);
}

TEST_F(RemoteImageTest, ADamagedCacheFileIsDownloadedAgain) {
  const std::string url = kHost + "/pic/blue.png";
  ASSERT_TRUE(load(url).image);
  std::string path = ImageLoader::diskCachePath(url);
  // The address line is right and only the picture is broken, so the address matches and decoding
  // has to catch the damage.
  files::writeFileAtomically(path, url + "\nbroken bytes");
  // Without a new loader the memory copy would answer and the file would not be read.
  ImageLoader::resetForTesting();
  EXPECT_TRUE(samePixels(load(url).image, pictureFor("blue")));
  EXPECT_EQ(requests("/pic/blue.png"), 2);
  // A file holding another address (a name collision) is not taken for this one.
  files::writeFileAtomically(path, "https://elsewhere.test/x.png\n" + text(pngOf(pictureFor("other"))));
  ImageLoader::resetForTesting();
  // Here the PNG is valid but the address is not; accepting the file would show the "other"
  // picture.
  EXPECT_TRUE(samePixels(load(url).image, pictureFor("blue")));
  EXPECT_EQ(requests("/pic/blue.png"), 3);
}

}  // namespace
