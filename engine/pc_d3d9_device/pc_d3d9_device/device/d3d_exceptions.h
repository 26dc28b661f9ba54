#pragma once
// The device's failures that it cannot get past.
#include "korvelx/utility/error.h"

#include <cstdint>
#include <string>

namespace kvl::wd3d {

// A Direct3D call answered a failure: the text is the thrower's message, a line end
// and what the result code means; the code is kept.
class D3DCallFailedException : public RenderAPIException {
public:
    D3DCallFailedException(const std::string& message, int32_t result);
    int32_t result() const { return _result; }

private:
    int32_t _result;
};

// The adapter lacks a format the engine needs.
class CapabilityViolationException : public RenderAPIException {
public:
    using RenderAPIException::RenderAPIException;
};

} // namespace kvl::wd3d
