#pragma once
// The textures every material may name by a global name, set by the game
// while it runs. The application makes the one manager at start-up and
// deletes it before the render device's resource interface, which the
// textures' release still reaches.
#include "korvelx/collections/idstring.h"
#include "korvelx/materials/texture_wrapper.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/singleton.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstdint>
#include <map>

namespace kvl {
class Texture;
}

class GlobalTextureManager : public kvl::ScriptReference<GlobalTextureManager>,
                             public kvl::Singleton<GlobalTextureManager> {
public:
    static constexpr uint32_t TYPE_ID = 0x6C0B7A1E;
    static constexpr const char* TYPE_NAME = "GlobalTextureManager";

    GlobalTextureManager() { register_instance(this); }
    GlobalTextureManager(const GlobalTextureManager&) = delete;
    GlobalTextureManager& operator=(const GlobalTextureManager&) = delete;
    ~GlobalTextureManager() override = default;

    // The texture of the wrapper set under the name, or null.
    kvl::Texture* get(kvl::idstring name) const {
        const auto found = _textures.find(name);
        kvl::TextureWrapper* wrapper = found == _textures.end() ? nullptr : found->second.get();
        return wrapper ? wrapper->texture() : nullptr;
    }

    // The wrapper's texture goes under the name; null takes the name away.
    // The texture is asked of the wrapper at each use: an emptied wrapper
    // gives none, and a script-owned wrapper stays while the name holds it.
    void set(kvl::idstring name, kvl::TextureWrapper* wrapper) {
        if (wrapper)
            _textures[name].set(wrapper);
        else
            _textures.erase(name);
    }

    // "set_texture"(name, wrapper).
    static void register_script_methods(kvl::script::ClassBinding<GlobalTextureManager>& binding);

private:
    std::map<kvl::idstring, kvl::WeakPointer<kvl::TextureWrapper>> _textures;
};
