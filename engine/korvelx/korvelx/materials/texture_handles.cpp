#include "korvelx/materials/texture_handles.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <algorithm>

namespace kvl {

namespace {

TextureSupplier* g_texture_supplier = nullptr;

bool texture_handle_name_less(const std::pair<std::string, Texture*>& entry, const std::string& name) {
    return entry.first < name;
}

} // namespace

void TextureHandles::set_supplier(TextureSupplier* supplier) { g_texture_supplier = supplier; }

TextureSupplier* TextureHandles::supplier() { return g_texture_supplier; }

TextureHandles::~TextureHandles() {
    // A destructor cannot raise: without the cache the failure goes to "ERR".
    if (!_textures.empty() && g_texture_supplier == nullptr) {
        log_err << check_failure_text(KVL_SOURCE_PATH, __LINE__, "TextureCache::exists()", "destruction order incorrect")
                << std::endl;
        _textures.clear();
        return;
    }
    release_all();
}

Texture* TextureHandles::get(const std::string& name, int32_t type, uint32_t flags) {
    auto at = std::lower_bound(_textures.begin(), _textures.end(), name, texture_handle_name_less);
    if (at != _textures.end() && at->first == name)
        return at->second;
    if (g_texture_supplier == nullptr)
        return nullptr;
    Texture* texture = g_texture_supplier->get_texture(name, (flags & 1u) != 0, type);
    if (texture != nullptr)
        _textures.insert(at, {name, texture});
    return texture;
}

void TextureHandles::release(Texture* texture) {
    auto at = std::find_if(_textures.begin(), _textures.end(),
                           [texture](const auto& entry) { return entry.second == texture; });
    if (at == _textures.end())
        return;
    _textures.erase(at);
    KVL_CHECK_MSG(g_texture_supplier != nullptr, "destruction order incorrect");
    g_texture_supplier->release(texture);
}

void TextureHandles::release_all() {
    std::vector<std::pair<std::string, Texture*>> held;
    held.swap(_textures);
    for (const auto& entry : held) {
        if (g_texture_supplier == nullptr)
            throw_check_failure(KVL_SOURCE_PATH, __LINE__, "TextureCache::exists()", "destruction order incorrect");
        g_texture_supplier->release(entry.second);
    }
}

} // namespace kvl
