#pragma once
// TextureHandles: textures an owner fetched by name from the texture cache,
// one cache reference each, released together when the owner goes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvl {

class Texture;

// What the handles ask of the texture cache; the cache installs itself.
class TextureSupplier {
public:
    virtual ~TextureSupplier() = default;
    // The named texture with one more reference, or null when it cannot be made.
    virtual Texture* get_texture(const std::string& name, bool load_now, int32_t type) = 0;
    // One reference less.
    virtual void release(Texture* texture) = 0;
};

class TextureHandles {
public:
    // Null while there is no texture cache.
    static void set_supplier(TextureSupplier* supplier);
    static TextureSupplier* supplier();

    TextureHandles() = default;
    TextureHandles(const TextureHandles&) = delete;
    TextureHandles& operator=(const TextureHandles&) = delete;
    ~TextureHandles();

    // The texture held under name (type and flags not compared), else one
    // fetched from the cache (flag bit 1: load at once) and kept when not null.
    Texture* get(const std::string& name, int32_t type, uint32_t flags);
    // Releases that texture to the cache and forgets it.
    void release(Texture* texture);
    // Releases every held texture; fails "destruction order incorrect" when
    // the cache is gone while textures are held.
    void release_all();

    size_t size() const { return _textures.size(); }

private:
    // Sorted by name.
    std::vector<std::pair<std::string, Texture*>> _textures;
};

} // namespace kvl
