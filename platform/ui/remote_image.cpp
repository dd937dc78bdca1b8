#include "platform/ui/remote_image.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace platform::ui {

namespace {

// The latest request per view and slot (a button state; image views use one slot of their
// own). Main thread only. An entry leaves when its answer arrives; a view that goes away while
// loading leaves its entry until then (its answer finds no view and is dropped).
using Slot = std::pair<const void*, unsigned>;
constexpr unsigned kImageViewSlot = ~0u;

std::map<Slot, std::uint64_t>& latest() {
  static auto* m = new std::map<Slot, std::uint64_t>();
  return *m;
}

std::uint64_t nextTicket() {
  static std::uint64_t n = 0;
  return ++n;
}

// Answers the ticket of a new request for the slot; a picture already in memory is handed to
// `apply` at once and answers 0.
template <class Apply>
std::uint64_t begin(const Slot& slot, const std::string& url, Apply&& apply) {
  if (auto image = ImageLoader::shared().cachedImage(url)) {
    latest().erase(slot);  // an earlier request still loading must not overwrite this
    apply(image);
    return 0;
  }
  std::uint64_t ticket = nextTicket();
  latest()[slot] = ticket;
  return ticket;
}

// Whether the answer for `ticket` is still wanted (and forgets the request).
bool takeAnswer(const Slot& slot, std::uint64_t ticket) {
  auto it = latest().find(slot);
  if (it == latest().end() || it->second != ticket) return false;
  latest().erase(it);
  return true;
}

}  // namespace

void setImageWithUrl(const ImageViewPtr& view, const std::string& url, ImagePtr placeholder,
                     ImageLoader::Completion completion) {
  if (!view) return;
  Slot slot{view.get(), kImageViewSlot};
  std::uint64_t ticket = begin(slot, url, [&](const ImagePtr& image) {
    view->setImage(image);
    if (completion) completion(image);
  });
  if (!ticket) return;
  std::weak_ptr<ImageView> weak = view;
  ImageLoader::shared().loadImage(url, [weak, slot, ticket, placeholder = std::move(placeholder),
                                        completion = std::move(completion)](ImagePtr image) {
    if (!takeAnswer(slot, ticket)) return;
    auto v = weak.lock();
    if (!v) return;
    v->setImage(image ? image : placeholder);
    if (completion) completion(image);
  });
}

void setImageWithUrl(const ButtonPtr& button, const std::string& url, unsigned state, ImagePtr placeholder) {
  if (!button) return;
  Slot slot{button.get(), state};
  std::uint64_t ticket = begin(slot, url, [&](const ImagePtr& image) { button->setImage(image, state); });
  if (!ticket) return;
  std::weak_ptr<Button> weak = button;
  ImageLoader::shared().loadImage(
      url, [weak, slot, ticket, state, placeholder = std::move(placeholder)](ImagePtr image) {
        if (!takeAnswer(slot, ticket)) return;
        if (auto b = weak.lock()) b->setImage(image ? image : placeholder, state);
      });
}

}  // namespace platform::ui
