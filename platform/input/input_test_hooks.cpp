#include "platform/input/input_test_hooks.h"

#include "platform/input/input_hub.h"

namespace platform::input::test_hooks {

void set_clock(std::function<uint64_t()> milliseconds) { InputHub::instance().set_clock(std::move(milliseconds)); }

void set_rumble_limit(uint32_t milliseconds) { InputHub::instance().set_rumble_limit(milliseconds); }

} // namespace platform::input::test_hooks
