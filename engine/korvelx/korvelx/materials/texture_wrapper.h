#pragma once
// TextureWrapper: the root of the script objects that stand for a texture.
// Consumers that take a texture from a script (materials' "set_texture", the
// global texture manager, gui bitmaps) accept any wrapper and ask it for its
// texture; the concrete wrappers live with the services that make them.
#include "korvelx/script/binding/reference_handle.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstdint>

namespace kvl {

class Texture;

class TextureWrapper : public ScriptReference<TextureWrapper> {
public:
    static constexpr uint32_t TYPE_ID = 0x12B02212;
    static constexpr const char* TYPE_NAME = "TextureWrapper";

    // The texture the wrapper stands for; may be null.
    virtual Texture* texture() = 0;

    // The root is never a script class of its own.
    bool is_script_class(uint32_t id) const override { return id == ScriptReferenceBase::TYPE_ID; }
    // The concrete wrappers decide who deletes them.
    void on_script_release() override {}

    // The live wrapper at a script argument, or null.
    static TextureWrapper* at(lua_State* L, int index) {
        ScriptReferenceBase* object = script::resolve_handle(L, index);
        return object && object->is_a(TYPE_ID) ? static_cast<TextureWrapper*>(object) : nullptr;
    }
};

} // namespace kvl
