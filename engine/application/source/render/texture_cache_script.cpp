// The script class "TextureCache": "request", "retrieve", "unretrieve".
#include "texture_cache.h"
#include "scene/textures/scriptable_texture.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"

namespace {
namespace texture_cache_stubs {

TextureCache& self(lua_State* L, const char* method) { return *kvl::script::stub_object<TextureCache>(L, method); }

// request(name, type, callback)
int request(lua_State* L) {
    TextureCache& cache = self(L, "request");
    // Three arguments, the callback last, even when it is nil.
    const int count = lua_gettop(L) - 1;
    if (count < 3)
        kvl::script::refuse_argument(L, "TextureCache:request", count + 2, nullptr,
                                     "a value (request takes name, type, callback)", "no value");
    if (count > 3)
        kvl::script::refuse_argument(L, "TextureCache:request", 5, nullptr,
                                     "no value (request takes name, type, callback)", kvl::script::argument_text(L, 5));
    const kvl::idstring name = kvl::script::name_argument(L, 2, "TextureCache:request", "name");
    const int32_t type = TextureCache::type_of(kvl::script::string_argument(L, 3));
    kvl::ScriptCallback callback;
    if (lua_isfunction(L, 4))
        callback = kvl::ScriptCallback(kvl::ScriptRef(L, 4));
    cache.request(name, type, std::move(callback));
    return 0;
}

// retrieve(name, type): a new scriptable texture holding the count the cache
// gave, or nil.
int retrieve(lua_State* L) {
    TextureCache& cache = self(L, "retrieve");
    const std::string name = kvl::script::name_argument(L, 2, "TextureCache:retrieve", "name").to_string();
    const int32_t type = lua_gettop(L) >= 3 ? TextureCache::type_of(kvl::script::string_argument(L, 3)) : 0;
    kvl::Texture* texture = cache.get_texture(name, true, type);
    if (!texture) {
        lua_pushnil(L);
        return 1;
    }
    make_scriptable_texture(texture)->push(L);
    return 1;
}

// unretrieve(texture): only a retrieved texture holds a count of the cache;
// a dead, emptied or other wrapper does nothing.
int unretrieve(lua_State* L) {
    TextureCache& cache = self(L, "unretrieve");
    auto* wrapper = kvl::script::reference_cast<ScriptableTexture>(L, 2);
    if (!wrapper || !wrapper->texture())
        return 0;
    kvl::Texture* texture = wrapper->texture();
    // A wrapper gives its count back once.
    wrapper->forget_texture();
    cache.unretrieve(texture);
    return 0;
}

} // namespace texture_cache_stubs
} // namespace

void TextureCache::register_script_methods(kvl::script::ClassBinding<TextureCache>& binding) {
    binding.function("request", kvl::lua_guarded<texture_cache_stubs::request>);
    binding.function("retrieve", kvl::lua_guarded<texture_cache_stubs::retrieve>);
    binding.function("unretrieve", kvl::lua_guarded<texture_cache_stubs::unretrieve>);
}
