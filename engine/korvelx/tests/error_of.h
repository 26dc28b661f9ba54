#pragma once
// The text of the error an action raises, for tests that compare messages.
#include <exception>
#include <string>

namespace kvl_test {

// The what() text of the exception that f raises, or "" when it raises none.
template <class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::string();
}

} // namespace kvl_test
