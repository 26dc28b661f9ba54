#pragma once
// What every fuzz target shares: the libFuzzer entry point and the rule for
// errors. A reader that reports damaged input by an exception has done its job;
// running out of memory on a small input has not, so that is let through.
#include "korvelx/utility/error.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace kvl_fuzz {

// Runs body; an error report is an accepted outcome, a failed allocation is not.
template <class Body>
void expect_error_or_success(Body body) {
    try {
        body();
    } catch (const kvl::OOMException&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
}

// Runs body; only the reader's own error type is an accepted report. Any other
// error (a bare library error, a failed check) is a fault of the reader and
// ends the run.
template <class ReaderError, class Body>
void expect_reader_error_or_success(Body body) {
    try {
        body();
    } catch (const kvl::OOMException&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const ReaderError&) {
    }
}

// Splits input at the byte 0x1e into at most count pieces; the last takes the rest.
inline std::vector<std::string> split_files(const uint8_t* data, size_t size, size_t count) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    size_t start = 0;
    while (pieces.size() + 1 < count) {
        const size_t end = input.find('\x1e', start);
        if (end == std::string::npos)
            break;
        pieces.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    pieces.push_back(input.substr(start));
    return pieces;
}

} // namespace kvl_fuzz
