// The parts that plug into the core (payment flow, integration manager, script bridge, push
// channel, pages): installParts registers each one's hooks in CoreServices and its page classes
// with the page router, and wires what one page group offers another. SdkCore::loadHook calls
// it first; tests that want a part install it themselves.
#pragma once

namespace sdk {

void installParts();

}  // namespace sdk
