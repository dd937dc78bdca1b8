// The "get code" button of the phone pages: a tap starts a countdown (the button disabled, its
// title counting the seconds down) and then calls onTap, which sends the code request; the
// countdown does not wait for the request. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/main_loop.h"
#include "platform/ui/controls.h"

namespace sdk {

class CountdownButton : public platform::ui::Button {
 public:
  using TapHandler = std::function<void(CountdownButton&)>;

  explicit CountdownButton(const platform::ui::Rect& frame = {});
  ~CountdownButton() override;
  std::string className() const override { return "CountdownButton"; }

  // Whole seconds a countdown lasts (60 unless set).
  int duration = 60;
  TapHandler onTap;

  int remaining() const { return remaining_; }
  const std::string& idleTitle() const { return idleTitle_; }
  bool isCounting() const { return tickTimer_.isValid(); }

  // The countdown by hand (a tap does this, then calls onTap). Starting while counting does
  // nothing; stop ends it at once.
  void start();
  void stop();

 private:
  void tapped();
  void tick();
  void showCountdownTitle();

  int remaining_ = 0;
  std::string idleTitle_;
  platform::TimerHandle tickTimer_;
};

using CountdownButtonPtr = std::shared_ptr<CountdownButton>;

}  // namespace sdk
