#pragma once
// FontCache: the process-wide cache of fonts by name. The application
// installs the factory that finds a font's file; a released font survives
// only while it is the cache's single entry.
#include "korvelx/collections/cache.h"
#include "korvelx/text/font.h"
#include "korvelx/utility/auto_created_singleton.h"

#include <functional>
#include <memory>
#include <mutex>

namespace kvl {

class FontCache : public Cache<Font>, public AutoCreatedSingleton<FontCache> {
public:
    using Factory = std::function<std::unique_ptr<Font>(idstring name)>;

    FontCache();
    ~FontCache() override;

    // The main gui and the loading screen's gui reach the cache from two
    // threads: every use goes through the lock.
    Font* get(idstring name) {
        const std::lock_guard<std::recursive_mutex> hold(_lock);
        return Cache<Font>::get(name);
    }
    void release(Font* font) {
        const std::lock_guard<std::recursive_mutex> hold(_lock);
        Cache<Font>::release(font);
    }
    size_t size() const {
        const std::lock_guard<std::recursive_mutex> hold(_lock);
        return Cache<Font>::size();
    }
    bool contains(idstring name) const {
        const std::lock_guard<std::recursive_mutex> hold(_lock);
        return Cache<Font>::contains(name);
    }
    int32_t uses(idstring name) const {
        const std::lock_guard<std::recursive_mutex> hold(_lock);
        return Cache<Font>::uses(name);
    }

    void set_factory(Factory factory) {
        const std::lock_guard<std::recursive_mutex> hold(_lock);
        _factory = std::move(factory);
    }
    const Factory& factory() const { return _factory; }

protected:
    // Without a factory: "No font factory set.".
    std::unique_ptr<Font> create(idstring name) override;

private:
    Factory _factory;
    mutable std::recursive_mutex _lock;
};

} // namespace kvl
