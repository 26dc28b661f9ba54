#pragma once
// TextureWrapper: the script object that stands for an engine texture, which
// materials take by "set_texture". The texture cache's "retrieve" makes a new
// one each time; the script owns it and the wrapper goes when the script
// releases it. It does not own the texture.
#include "korvelx/script/binding/reference_handle.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstdint>

namespace kvl {

class Texture;

class TextureWrapper : public ScriptReference<TextureWrapper> {
public:
    static constexpr uint32_t TYPE_ID = 0x12B02212;
    static constexpr const char* TYPE_NAME = "TextureWrapper";

    explicit TextureWrapper(Texture* texture) : _texture(texture) {}

    // Null once the texture was given back.
    Texture* texture() const { return _texture; }
    void forget_texture() { _texture = nullptr; }

    // A new userdata on each push: a cache would keep the wrapper alive.
    void push(lua_State* L) override { push_plain_userdata(L, class_index()); }
    void on_script_release() override { delete this; }

    // The live wrapper at a script argument, or null.
    static TextureWrapper* at(lua_State* L, int index) {
        ScriptReferenceBase* object = script::resolve_handle(L, index);
        return object && object->is_a(TYPE_ID) ? static_cast<TextureWrapper*>(object) : nullptr;
    }

private:
    Texture* _texture;
};

} // namespace kvl
