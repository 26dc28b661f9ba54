#pragma once
// The textures every material may name by a global name, set by the game
// while it runs. The application makes the one manager at start-up and
// deletes it before the render device's resource interface, which the
// textures' release still reaches.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/singleton.h"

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

    // The texture set under the name, or null.
    kvl::Texture* get(kvl::idstring name) const {
        const auto found = _textures.find(name);
        return found == _textures.end() ? nullptr : found->second;
    }

private:
    // Filled by the scripts' setter, which comes with the wrapper textures.
    std::map<kvl::idstring, kvl::Texture*> _textures;
};
