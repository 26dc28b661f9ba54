#pragma once
// DiskError is the one exception type for operating-system failures of files.
// A missing file or folder is an answer, not a failure, and raises nothing;
// code that must survive an unreadable file catches exactly this type.
#include "korvelx/utility/error.h"

#include <stdexcept>
#include <string>

namespace kvl {

class DiskError : public std::runtime_error {
public:
    DiskError(const std::string& text, int code) : std::runtime_error(text), _code(code) {}
    // The system error code (errno) read when the error was raised.
    int code() const { return _code; }

private:
    int _code;
};

// "[File] <description> => error code <code>: <system text> (<file>:<line>)",
// followed by the script call stack when the script layer supplies one.
std::string disk_error_text(const std::string& description, int code, const char* file, int line);

// Raises DiskError with the calling thread's last error code.
[[noreturn]] void throw_disk_error(const std::string& description, const char* file, int line);
// Raises DiskError with a code the caller saved from the failing call.
[[noreturn]] void throw_disk_error(const std::string& description, int code, const char* file, int line);

// The script layer installs this while an interpreter exists. It returns the
// current script call stack when called on the main thread, else empty text.
using ScriptStackSource = std::string (*)();
void set_disk_error_script_stack_source(ScriptStackSource source);

} // namespace kvl

#define KVL_THROW_DISK_ERROR(description) ::kvl::throw_disk_error((description), KVL_SOURCE_PATH, __LINE__)
#define KVL_THROW_DISK_ERROR_CODE(description, code)                                                   \
    ::kvl::throw_disk_error((description), (code), KVL_SOURCE_PATH, __LINE__)
