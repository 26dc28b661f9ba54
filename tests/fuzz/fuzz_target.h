#pragma once
// What every fuzz target shares: the libFuzzer entry point and the rule for
// errors. A reader that reports damaged input by an exception has done its job;
// running out of memory on a small input has not, so that is let through.
#include "korvelx/utility/error.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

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

} // namespace kvl_fuzz
