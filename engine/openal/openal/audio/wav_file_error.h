#pragma once
// The error of audio data that cannot be read.
#include "korvelx/utility/error.h"

#include <string>

namespace openal {

class WAVFileError : public kvl::ErrorWithCStack {
public:
    explicit WAVFileError(const std::string& message) : kvl::ErrorWithCStack(message) {}
};

} // namespace openal
