/*
 * Shows a two-button sheet and turns a tap, a timeout or the loss of the sheet into a single
 * answer posted to the main loop. The page owns the pending answer, while the timer and the button
 * actions hold weak references, so nothing keeps a closed sheet alive. showConsentSheet wraps this
 * for a sign-in: it journals the choice and maps it to the answer text that the caller's callback
 * receives.
 */
#include "platform/services/consent_sheet.h"

#include <algorithm>

#include "platform/foundation/main_loop.h"
#include "platform/services/service_journal.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace platform::services {

namespace {

using graphics::Color;
using graphics::Rect;
using ui::Button;
using ui::Label;

// One sheet's answer: whichever comes first of a tap and the timer, once. The sheet owns it; the
// timer only looks it up, so a sheet torn down unanswered (its window closed) frees it, and the
// answer then is the timer's.
struct Pending {
  // Empty once the answer has been taken. finish and the destructor both move it out, which is
  // what keeps a late tap or timer from answering a second time.
  std::function<void(ConsentSheet::Choice)> choice;
  TimerHandle timer;
  std::weak_ptr<ui::ViewController> sheet;

  // Covers a page that goes away unanswered, so the caller still hears back. After finish has run,
  // choice is empty and nothing is posted.
  ~Pending() {
    timer.cancel();
    if (auto f = std::move(choice)) MainLoop::shared().post([f] { f(ConsentSheet::Choice::TimedOut); });
  }

  void finish(ConsentSheet::Choice c) {
    auto f = std::move(choice);
    // A moved-from std::function has an unspecified state, so it is cleared explicitly for the
    // check in a later call.
    choice = nullptr;
    if (!f) return;
    timer.cancel();
    // Handed to dismiss as its completion, so the caller's code runs after the sheet has closed
    // and can present a page of its own. Without a presented sheet it is called directly, but
    // still posts, so choice never runs inside show.
    auto done = [f, c] { MainLoop::shared().post([f, c] { f(c); }); };
    if (auto s = sheet.lock(); s && s->presentingViewController())
      s->dismiss(false, done);
    else
      done();
  }
};

class SheetPage : public ui::ViewController {
 public:
  SheetPage(std::string service, std::string account, std::shared_ptr<Pending> pending)
      : service_(std::move(service)), account_(std::move(account)), pending_(std::move(pending)) {
    modalPresentationStyle = ui::ModalPresentationStyle::OverFullScreen;
  }

  void viewDidLoad() override {
    auto root = view();
    root->setBackgroundColor(Color::gray(0, 0.4));
    root->setAccessibilityIdentifier(ConsentSheet::kSheetId);
    Rect b = root->bounds();
    // At most 300 wide, with at least 16 on either side: a root 320 wide gives a card of 288 at x
    // 16, one 390 wide gives 300 at x 45.
    double width = std::min(300.0, b.size.width - 32);
    auto card = std::make_shared<ui::View>();
    card->setFrame({{(b.size.width - width) / 2, b.size.height - 220 - 24}, {width, 220}});
    card->setBackgroundColor(Color::white());
    card->setCornerRadius(14);
    root->addSubview(card);

    auto title = std::make_shared<Label>("Sign in with " + service_);
    title->setFont(ui::Font::bold(17));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setFrame({{16, 18}, {width - 32, 24}});
    card->addSubview(title);
    auto text = std::make_shared<Label>("The game wants to use your " + service_ + " account" +
                                        (account_.empty() ? std::string(".") : " (" + account_ + ")."));
    text->setFont(ui::Font::system(14));
    text->setTextColor(Color::gray(0.3));
    text->setTextAlignment(ui::TextAlignment::Center);
    text->setNumberOfLines(0);
    text->setFrame({{16, 50}, {width - 32, 54}});
    card->addSubview(text);

    // The page owns the button actions through its views, so a strong pointer here would let them
    // hold on to the pending answer apart from the page.
    std::weak_ptr<Pending> weak = pending_;
    auto button = [&](const char* titleText, const char* id, double y, Color background, Color textColor,
                      ConsentSheet::Choice choice) {
      auto b2 = std::make_shared<Button>(Button::Type::Custom);
      b2->setTitle(titleText);
      b2->setTitleColor(textColor);
      b2->setBackgroundColor(background);
      b2->setCornerRadius(8);
      b2->setAccessibilityIdentifier(id);
      b2->setFrame({{16, y}, {width - 32, 40}});
      b2->addAction(ui::ControlEvent::TouchUpInside, [weak, choice](ui::Control&) {
        // The locked pointer keeps the pending answer alive while finish runs, even if dismissing
        // releases the page that owns it.
        if (auto p = weak.lock()) p->finish(choice);
      });
      card->addSubview(b2);
    };
    // The two buttons are 40 high at y 112 and 162, which leaves 10 between them and 18 below the
    // second in the card of 220. A change to one of these numbers has to be matched in the others.
    button("Continue", ConsentSheet::kContinueId, 112, Color::systemBlue(), Color::white(),
           ConsentSheet::Choice::Continue);
    button("Cancel", ConsentSheet::kCancelId, 162, Color::gray(0.93), Color::gray(0.2),
           ConsentSheet::Choice::Cancel);
  }

 private:
  std::string service_, account_;
  std::shared_ptr<Pending> pending_;
};

}  // namespace

void ConsentSheet::show(const std::shared_ptr<ui::ViewController>& from, const std::string& service,
                        const std::string& accountName, double seconds, std::function<void(Choice)> choice) {
  auto pending = std::make_shared<Pending>();
  pending->choice = std::move(choice);
  if (!from) {
    pending->finish(Choice::TimedOut);
    return;
  }
  // From here the page shares ownership, and it is the sole owner once show returns. If nothing
  // retains the page after present, the destructor of Pending delivers TimedOut.
  auto sheet = std::make_shared<SheetPage>(service, accountName, pending);
  pending->sheet = sheet;
  std::weak_ptr<Pending> weak = pending;
  pending->timer = MainLoop::shared().postAfter(seconds, [weak] {
    if (auto p = weak.lock()) p->finish(Choice::TimedOut);
  });
  from->present(sheet);
}

void showConsentSheet(std::string_view journalName, const std::shared_ptr<ui::ViewController>& from,
                      const std::string& service, const std::string& accountName, double seconds,
                      const std::string& answer, std::function<void(const std::string&)> deliver) {
  // Copied because the view's text may be gone by the time the player answers.
  std::string journal(journalName);
  ConsentSheet::show(from, service, accountName, seconds, [journal, answer, deliver](ConsentSheet::Choice c) {
    // Indexed by the enum value, so the order must match Choice: Cancel is 1 and gives "cancel".
    static const char* const kNames[] = {"continue", "cancel", "timedOut"};
    ServiceJournal::record(journal, "consent", Dict{{"choice", kNames[static_cast<int>(c)]}});
    // Continue does not mean success: with a scripted "error", both Continue and a timeout deliver
    // "error", and Cancel alone overrides the script.
    if (deliver) deliver(c == ConsentSheet::Choice::Cancel ? std::string("cancel") : answer);
  });
}

}  // namespace platform::services
