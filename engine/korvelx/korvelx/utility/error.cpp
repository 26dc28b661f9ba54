#include "korvelx/utility/error.h"

#include "platform/crash/stack_walk.h"
#include "platform/process/process_exit.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

namespace kvl {

ErrorWithCStack::ErrorWithCStack(const std::string& text) : std::runtime_error(text) {
    // The stack begins at this constructor's caller.
    std::array<std::uintptr_t, std::tuple_size_v<decltype(_raise_stack)> + 1> pcs{};
    const std::size_t count = platform::capture_stack(nullptr, pcs.data(), pcs.size());
    if (count > 1) {
        _raise_stack_size = count - 1;
        std::copy(pcs.begin() + 1, pcs.begin() + static_cast<std::ptrdiff_t>(count), _raise_stack.begin());
    }
}

std::string logged_source_path(const char* file) {
    std::string path = file;
    static constexpr std::string_view folder = "utility/";
    if (path.starts_with(folder)) {
        const size_t topic_end = path.find('/', folder.size());
        if (topic_end != std::string::npos)
            path.erase(folder.size(), topic_end + 1 - folder.size());
    }
    return path;
}

std::string check_failure_text(const char* file, int line, const char* expression, const std::string& message) {
    // Joined directly: a stream for each failure was a large share of a failed check's cost.
    std::string text = logged_source_path(file);
    text += ':';
    text += std::to_string(line);
    text += ' ';
    text += expression;
    text += ' ';
    text += message;
    return text;
}

void throw_check_failure(const char* file, int line, const char* expression, const std::string& message) {
    throw ErrorWithCStack(check_failure_text(file, line, expression, message));
}

void fail_check_in_destructor(int uncaught_at_construction, const char* file, int line, const char* expression,
                              const std::string& message) {
    if (std::uncaught_exceptions() <= uncaught_at_construction)
        throw_check_failure(file, line, expression, message);
    log_err << check_failure_text(file, line, expression, message) << std::endl;
}

std::string error_text(int code) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    std::string text = strerror_r(code, buffer, sizeof buffer);
    if (text.size() > 2 && text.back() == '\n')
        text.resize(text.size() - 2);
    return text;
}

std::string last_error_text() { return error_text(errno); }

void exit_application(int32_t code) { platform::end_process_now(code); }

} // namespace kvl
