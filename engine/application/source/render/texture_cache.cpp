// The cache's textures: made from the database by type, counted by name,
// released, and what destruction leaves.
#include "texture_cache.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/image/general_image_parser.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/materials/texture.h"
#include "korvelx/materials/texture_properties.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

namespace {

// The database entry of a texture name, or null.
const kvl::DatabaseEntry* texture_cache_entry(const std::string& name) {
    const kvl::MainDatabase* database = kvl::MainDatabase::instance();
    if (!database)
        return nullptr;
    const kvl::DatabaseEntry& entry = database->lookup(kvl::idstring("texture"), kvl::idstring::from_string(name));
    return entry.name().empty() ? nullptr : &entry;
}

} // namespace

std::string texture_cache_file_path(const kvl::DatabaseEntry& entry) {
    const kvl::MainDatabase* database = kvl::MainDatabase::instance();
    const std::string& root = database ? database->root() : std::string();
    return root.empty() ? entry.file_name() : root + "/" + entry.file_name();
}

int32_t TextureCache::type_of(const std::string& text) {
    if (text == "CUBEMAP")
        return CUBEMAP;
    if (text == "VOLUMEMAP")
        return VOLUMEMAP;
    return NORMAL;
}

int32_t TextureCache::type_of_kind(const std::string& kind) {
    if (kind == "cubemap")
        return CUBEMAP;
    if (kind == "volumemap")
        return VOLUMEMAP;
    return NORMAL;
}

TextureCache::TextureCache() {
    register_instance(this);
    kvl::TextureProperties::register_for_textures();
    kvl::TextureHandles::set_supplier(this);
}

TextureCache::~TextureCache() {
    if (kvl::TextureHandles::supplier() == this)
        kvl::TextureHandles::set_supplier(nullptr);
    while (!_requests.empty()) {
        TextureRequest* request = _requests.back();
        _requests.pop_back();
        delete request;
    }
    // Textures that only a finished request made have no count to lose:
    // they go too instead of being left behind.
    for (auto it = _entries.begin(); it != _entries.end();) {
        auto next = std::next(it);
        if (--it->second.count <= 0)
            destroy_entry(it);
        it = next;
    }
    _completed.clear();
    _deferred.clear();
}

TextureCache::Holder::~Holder() {
    for (kvl::PersistentObject* object : objects)
        delete object;
}

std::unique_ptr<TextureCache::Holder> TextureCache::create_from_database(const std::string& name, int32_t type) {
    auto holder = std::make_unique<Holder>();
    if (type == VOLUMEMAP) {
        auto* texture = new kvl::VolumetricTexture;
        holder->objects.push_back(texture);
        holder->texture = texture;
        size_t start = 0;
        for (;;) {
            const size_t end = name.find(';', start);
            const std::string slice = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
            const kvl::DatabaseEntry* entry = texture_cache_entry(slice);
            if (!entry)
                return nullptr;
            auto* parser = new kvl::GeneralImageParser(0, 0);
            holder->objects.push_back(parser);
            parser->set_name(texture_cache_file_path(*entry));
            texture->slices().push_back(parser);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return holder;
    }
    const kvl::DatabaseEntry* entry = texture_cache_entry(name);
    if (!entry)
        return nullptr;
    const auto* properties = dynamic_cast<const kvl::TextureProperties*>(entry->custom_data());
    const kvl::TextureProperties defaults;
    const kvl::TextureProperties& p = properties ? *properties : defaults;
    const bool sized = type != CUBEMAP;
    auto* parser = new kvl::GeneralImageParser(sized ? static_cast<uint32_t>(p.width) : 0,
                                               sized ? static_cast<uint32_t>(p.height) : 0);
    parser->set_name(texture_cache_file_path(*entry));
    kvl::Texture* texture;
    if (type == CUBEMAP) {
        auto* cubic = new kvl::CubicTexture;
        cubic->faces()[0] = parser;
        texture = cubic;
    } else {
        auto* simple = new kvl::SimpleTexture;
        simple->set_producer(parser);
        texture = simple;
    }
    holder->objects.push_back(texture);
    holder->objects.push_back(parser);
    holder->texture = texture;
    texture->set_colour_map(p.colour_map);
    texture->set_category(p.category);
    kvl::ImageFormat preset;
    preset.pixel_format = kvl::UNKNOWN;
    preset.width = static_cast<uint32_t>(p.width);
    preset.height = static_cast<uint32_t>(p.height);
    texture->set_description(preset);
    return holder;
}

void TextureCache::enter(kvl::idstring name, std::unique_ptr<Holder> holder, int32_t count) {
    kvl::Texture* texture = holder->texture;
    auto [entry, added] = _entries.emplace(name, Entry{std::move(holder), count});
    KVL_CHECK(added);
    const bool fresh = _index.emplace(texture, entry).second;
    if (!fresh) {
        _entries.erase(entry);
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "rit_res.second",
                                 "Duplicate iterator added to TextureCache:" + name.to_string());
    }
}

kvl::Texture* TextureCache::get_texture(const std::string& name, bool load_now, int32_t type) {
    const kvl::idstring key = kvl::idstring::from_string(name);
    if (auto found = _entries.find(key); found != _entries.end()) {
        ++found->second.count;
        return found->second.holder->texture;
    }
    std::unique_ptr<Holder> holder = create_from_database(name, type);
    if (!holder) {
        kvl::log_err << "[TextureCache] Failed creating texture " << name << std::endl;
        return nullptr;
    }
    kvl::Texture* texture = holder->texture;
    texture->set_name(key);
    if (load_now)
        if (auto* resources = kvl::RenderDeviceResourceInterface::instance())
            resources->update_texture(texture);
    enter(key, std::move(holder), 1);
    return texture;
}

void TextureCache::add_reference(kvl::Texture* texture) {
    if (auto found = _index.find(texture); found != _index.end())
        ++found->second->second.count;
}

void TextureCache::release(kvl::Texture* texture) {
    auto found = _index.find(texture);
    if (found == _index.end())
        return;
    if (--found->second->second.count <= 0)
        destroy_entry(found->second);
}

void TextureCache::destroy_entry(Entries::iterator entry) {
    std::unique_ptr<Holder> holder = std::move(entry->second.holder);
    _index.erase(holder->texture);
    _entries.erase(entry);
    // The texture's destructor releases its device copy.
    holder.reset();
}

void TextureCache::unretrieve(kvl::Texture* texture) {
    if (!texture)
        return;
    if (!threaded_rendering()) {
        release(texture);
        return;
    }
    const bool first = _deferred.empty();
    _deferred.push_back(texture);
    if (first)
        schedule_render_state(0);
}

void TextureCache::freeze(uint32_t) {
    std::vector<kvl::Texture*> deferred;
    deferred.swap(_deferred);
    for (kvl::Texture* texture : deferred)
        release(texture);
}

int32_t TextureCache::count(kvl::idstring name) const {
    auto found = _entries.find(name);
    return found == _entries.end() ? -1 : found->second.count;
}

kvl::Texture* TextureCache::cached(kvl::idstring name) const {
    auto found = _entries.find(name);
    return found == _entries.end() ? nullptr : found->second.holder->texture;
}
