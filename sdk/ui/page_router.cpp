/*
 * Keeps one factory for each page kind in a process-wide table and turns a kind into a page on
 * screen. Opening copies the factory out under the lock, runs it, fills in the page, wraps it in a
 * navigation container and hands that to the presenter. Registration has to come first: without a
 * factory the container is null and nothing is presented. Window queries and closes go straight to
 * the presenter and never touch the table.
 */
#include "sdk/ui/page_router.h"

#include <array>
#include <mutex>
#include <utility>

#include "sdk/ui/presenter.h"

namespace sdk {

namespace {

struct Registry {
  std::mutex m;
  std::array<PageRouter::Factory, kPageKindCount> factories;
};

// Never deleted, so the table and its mutex stay usable while other statics are destroyed at exit.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

// An enum value can hold a number outside its named kinds, so the array index is checked here: 8
// gives 8, while 9 or a negative number gives -1.
int indexOf(PageKind kind) {
  int i = static_cast<int>(kind);
  return i >= 0 && i < kPageKindCount ? i : -1;
}

// Returns a copy, so the lock is released before the factory runs. A factory that itself registers
// or opens a page would otherwise deadlock on this non-recursive mutex.
PageRouter::Factory factoryOf(PageKind kind) {
  int i = indexOf(kind);
  if (i < 0) return nullptr;
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.m);
  return r.factories[i];
}

}  // namespace

void PageRouter::registerPage(PageKind kind, Factory factory) {
  int i = indexOf(kind);
  if (i < 0) return;
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.m);
  r.factories[i] = std::move(factory);
}

bool PageRouter::hasPage(PageKind kind) {
  return factoryOf(kind) != nullptr;
}

void PageRouter::resetForTesting() {
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.m);
  for (auto& f : r.factories) f = nullptr;
}

SdkNavigationControllerPtr PageRouter::makePage(PageKind kind, const platform::Value& param,
                                                const std::shared_ptr<PageDelegate>& delegate) {
  auto factory = factoryOf(kind);
  // Calling an empty std::function throws, hence the test first. A factory that returns null ends
  // the same way as a missing one.
  SdkPagePtr page = factory ? factory() : nullptr;
  if (!page) return nullptr;
  page->setPageDelegate(delegate);
  page->setPageParam(param);
  return std::make_shared<SdkNavigationController>(page);
}

void PageRouter::openPage(PageKind kind, const platform::Value& param,
                          const std::shared_ptr<PageDelegate>& delegate) {
  if (auto nav = makePage(kind, param, delegate)) Presenter::shared().presentPage(nav);
}

void PageRouter::openPage(PageKind kind, const std::shared_ptr<PageDelegate>& delegate) {
  openPage(kind, platform::Value(), delegate);
}

void PageRouter::openPageKept(PageKind kind, const platform::Value& param,
                              const std::shared_ptr<PageDelegate>& delegate) {
  if (auto nav = makePage(kind, param, delegate)) Presenter::shared().presentPageKept(nav);
}

platform::ui::WindowPtr PageRouter::keyWindow() {
  return Presenter::shared().keyWindow();
}

void PageRouter::closeTopPage() {
  Presenter::shared().closeTopWindow();
}

void PageRouter::closeAllPages() {
  Presenter::shared().closeAllWindows();
}

}  // namespace sdk
