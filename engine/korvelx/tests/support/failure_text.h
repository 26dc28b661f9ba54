#pragma once
// The message an action fails with, or "no failure" when it returns.
#include <exception>
#include <functional>
#include <string>

namespace kvl_test {

inline std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

} // namespace kvl_test
