#include "korvelx/text/font_cache.h"

#include "korvelx/utility/error.h"

namespace kvl {

FontCache::FontCache() : Cache<Font>(1) { register_instance(this); }

FontCache::~FontCache() = default;

std::unique_ptr<Font> FontCache::create(idstring name) {
    if (!_factory)
        throw ErrorWithCStack("No font factory set.");
    return _factory(name);
}

} // namespace kvl
