#pragma once
// FontCache: the process-wide cache of fonts by name. The application
// installs the factory that finds a font's file; a released font survives
// only while it is the cache's single entry.
#include "korvelx/collections/cache.h"
#include "korvelx/text/font.h"
#include "korvelx/utility/auto_created_singleton.h"

#include <functional>
#include <memory>

namespace kvl {

class FontCache : public Cache<Font>, public AutoCreatedSingleton<FontCache> {
public:
    using Factory = std::function<std::unique_ptr<Font>(idstring name)>;

    FontCache();
    ~FontCache() override;

    void set_factory(Factory factory) { _factory = std::move(factory); }
    const Factory& factory() const { return _factory; }

protected:
    // Without a factory: "No font factory set.".
    std::unique_ptr<Font> create(idstring name) override;

private:
    Factory _factory;
};

} // namespace kvl
