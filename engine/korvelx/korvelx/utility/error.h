#pragma once
// Engine failures are exceptions. A failed check throws ErrorWithCStack whose
// text is "<file>:<line> <expression> <message>".
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

struct lua_State;

namespace kvl {

class ErrorWithCStack : public std::runtime_error {
public:
    // Also takes the call stack here, where the error is raised: handlers that
    // catch and raise it again (stack guards, the script boundary) would
    // otherwise leave a crash report only the stack of the last raise.
    explicit ErrorWithCStack(const std::string& text);

    // Program counters of the raising stack, innermost first, beginning with
    // the function that built the error.
    const std::uintptr_t* raise_stack() const { return _raise_stack.data(); }
    std::size_t raise_stack_size() const { return _raise_stack_size; }

private:
    // A crash report shows 32 frames; the walker reads one more for the last.
    std::array<std::uintptr_t, 34> _raise_stack{};
    std::size_t _raise_stack_size = 0;
};

// Thrown when a heap cannot serve a request: "Out of main memory" from the
// global allocation functions, "Out of memory in heap <name>" from a heap.
class OOMException : public ErrorWithCStack {
public:
    explicit OOMException(size_t requested_bytes)
        : ErrorWithCStack("Out of main memory"), _requested_bytes(requested_bytes) {}
    OOMException(const std::string& text, size_t requested_bytes)
        : ErrorWithCStack(text), _requested_bytes(requested_bytes) {}
    size_t requested_bytes() const { return _requested_bytes; }

private:
    size_t _requested_bytes;
};

// Script failures. A compile error carries the loader's message; a runtime
// error also carries the source lines around the failing line and the script
// stack (script/lua_errors.cpp).
class LuaError : public ErrorWithCStack {
public:
    using ErrorWithCStack::ErrorWithCStack;
};
class LuaCompileError : public LuaError {
public:
    using LuaError::LuaError;
};
class LuaRuntimeError : public LuaError {
public:
    using LuaError::LuaError;
    // The message, "\n\n", the source excerpt of the running script,
    // "\n\nSCRIPT STACK\n\n" and the script stack, read from L now.
    LuaRuntimeError(lua_State* L, const std::string& message);
    // The same with a script stack read earlier and no excerpt.
    LuaRuntimeError(const std::string& message, const std::string& script_stack);
};
class ImageParserException : public ErrorWithCStack {
public:
    using ErrorWithCStack::ErrorWithCStack;
};
class RenderAPIException : public ErrorWithCStack {
public:
    using ErrorWithCStack::ErrorWithCStack;
};
class UnkownReferenceError : public ErrorWithCStack {
public:
    using ErrorWithCStack::ErrorWithCStack;
};

// Base of the errors of malformed outside input that their readers catch by
// type (network packets); unlike ErrorWithCStack they take no call stack.
class Throwable : public std::exception {
public:
    const char* what() const noexcept override { return "kvl::Throwable"; }
};

// A read past the end of received bytes. It carries no text.
class UnpackError : public Throwable {
public:
    const char* what() const noexcept override { return "kvl::UnpackError"; }
};

// The source name that logs print: utility/ keeps its files in topic folders,
// but "utility/<topic>/x.cpp" prints as "utility/x.cpp" so log readers keep working.
std::string logged_source_path(const char* file);

// Builds the text of a failed check.
std::string check_failure_text(const char* file, int line, const char* expression, const std::string& message);

// Throws ErrorWithCStack for a failed check.
[[noreturn]] void throw_check_failure(const char* file, int line, const char* expression, const std::string& message);

// A failed check in a destructor: throws as throw_check_failure does, unless an
// exception thrown since the object was built (more uncaught exceptions than
// `uncaught_at_construction`) is unwinding, where a throw would end the process;
// then the text goes to the ERR channel instead.
void fail_check_in_destructor(int uncaught_at_construction, const char* file, int line, const char* expression,
                              const std::string& message);

// The system's text for the calling thread's last error (errno).
std::string last_error_text();
std::string error_text(int code);

// Ends the process at once: no static destructors, no atexit handlers.
// -1 becomes exit status 255.
[[noreturn]] void exit_application(int32_t code);

} // namespace kvl

// Source path as the engine names it: the part below "korvelx/" when present.
#define KVL_SOURCE_PATH (::kvl::detail::engine_source_path(__FILE__))

#define KVL_CHECK_MSG(expr, message)                                                                   \
    do {                                                                                               \
        if (!(expr))                                                                                   \
            ::kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, #expr, (message));                   \
    } while (0)

#define KVL_CHECK(expr) KVL_CHECK_MSG(expr, std::string())

namespace kvl::detail {
constexpr const char* engine_source_path(const char* file) {
    const char* result = file;
    for (const char* p = file; *p; ++p) {
        if (p[0] == 'k' && p[1] == 'o' && p[2] == 'r' && p[3] == 'v' && p[4] == 'e' && p[5] == 'l' &&
            p[6] == 'x' && p[7] == '/')
            result = p + 8;
    }
    return result;
}
} // namespace kvl::detail
