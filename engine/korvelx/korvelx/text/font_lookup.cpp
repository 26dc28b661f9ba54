#include "korvelx/text/font_lookup.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/text/font_angelcode.h"
#include "korvelx/text/font_cache.h"
#include "korvelx/text/font_maker.h"
#include "korvelx/text/merged_font.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <vector>

namespace kvl {

namespace {

// Merged fonts take their members from the font cache. While the cache itself
// goes its instance reads null, and the members go with it.
class CachedFontSource final : public FontSource {
public:
    Font* get(idstring name) override { return FontCache::instance()->get(name); }
    void release(Font* font) override {
        if (FontCache* cache = Singleton<FontCache>::instance())
            cache->release(font);
    }
};

std::unique_ptr<Font> merged_font_of_entry(const Node& entry) {
    static CachedFontSource source;
    return std::make_unique<MergedFont>(entry, source);
}

} // namespace

std::unique_ptr<Font> create_font(idstring name, const std::string& fonts_directory) {
    VirtualFileSystem* files = VirtualFileSystem::instance();
    const std::string base = fonts_directory + name.to_string();
    if (files != nullptr) {
        if (files->exists(base + ".abc"))
            return std::make_unique<FontMakerFont>(base + ".abc", name.to_string());
        if (files->exists(base + ".fnt") || files->exists(inplace::blob_file_name(base + ".fnt", 0)))
            return std::make_unique<AngelCodeFont>(base + ".fnt", name.to_string());
    }
    if (MainDatabase::instance() != nullptr) {
        const DatabaseEntry& entry = MainDatabase::find(idstring("merged_font"), name);
        if (entry.valid()) {
            std::unique_ptr<Node> node = MainDatabase::instance()->load_node(entry);
            return merged_font_of_entry(*node);
        }
    }
    return nullptr;
}

std::unique_ptr<Font> create_default_font() {
    VirtualFileSystem* files = VirtualFileSystem::instance();
    if (files == nullptr)
        return nullptr;
    if (files->exists("/data/fonts/korvel.abc"))
        return std::make_unique<FontMakerFont>("/data/fonts/korvel.abc", "korvel");
    if (files->exists("/data/fonts/korvel.fnt"))
        return std::make_unique<AngelCodeFont>("/data/fonts/korvel.fnt", "korvel");
    return nullptr;
}

} // namespace kvl
