#include "korvelx/image/image_parser.h"

#include "korvelx/utility/error.h"

#include <algorithm>

namespace kvl {

std::string ImageParser::file_name() const { return _name.empty() ? _archive.name() : _name; }

void ImageParser::fail(const std::string& message) const { throw ImageParserException(file_name() + ": " + message); }

void ImageParser::read_exact(void* destination, uint64_t length) {
    auto* out = static_cast<char*>(destination);
    // The archive reads at most 4 GB - 1 at a time.
    while (length > 0) {
        const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(length, 0x40000000u));
        if (_archive.checked_read(out, step) != step)
            fail("Unexpected end of file");
        out += step;
        length -= step;
    }
}

uint64_t ImageParser::source_length() const {
    if (!_archive.unbounded())
        return _archive.size();
    const uint64_t stored = _archive.store() ? _archive.store()->size() : 0;
    return stored > _archive.base() ? stored - _archive.base() : 0;
}

} // namespace kvl
