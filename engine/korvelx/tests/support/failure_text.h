#pragma once
// The messages that actions fail with.
#include "korvelx/utility/error.h"

#include <exception>
#include <functional>
#include <string>

namespace kvl_test {

// The message an action fails with, or "no failure" when it returns.
inline std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// The message of the engine error an action raises, or empty when it returns.
inline std::string error_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const kvl::ErrorWithCStack& e) {
        return e.what();
    }
    return "";
}

} // namespace kvl_test
