#pragma once
// ObjectFileError: the object-file reader's refusal of damaged data. Its text
// names the archive and what is wrong in it, so a user who meets one knows
// which file to look at.
#include "korvelx/utility/error.h"

#include <string>

namespace kvl {

class Archive;

class ObjectFileError : public ErrorWithCStack {
public:
    using ErrorWithCStack::ErrorWithCStack;
};

// Throws ObjectFileError with "<what> in archive '<name>'".
[[noreturn]] void throw_object_file_error(const Archive& archive, const std::string& what);

} // namespace kvl
