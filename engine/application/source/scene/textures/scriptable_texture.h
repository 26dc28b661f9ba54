#pragma once
// The texture wrappers scripts own: a texture of the texture cache (made by
// its "retrieve") and a render target of its own (made by the application's
// "create_texture"). Each goes when the script layer releases it.
#include "korvelx/materials/texture_wrapper.h"
#include "korvelx/render/render_target.h"
#include "korvelx/script/classes/owned_script_reference.h"

#include <cstdint>

class ScriptableTextureBase : public kvl::OwnedScriptReference<ScriptableTextureBase, kvl::TextureWrapper> {
public:
    static constexpr uint32_t TYPE_ID = 0x6EFB7907;
    static constexpr const char* TYPE_NAME = "ScriptableTextureBase";

    kvl::Texture* texture() override { return nullptr; }
    void on_script_release() override { delete this; }
};

// Holds the count its "retrieve" took: the cache keeps the texture until
// "unretrieve" gives the count back, which empties the wrapper.
class ScriptableTexture : public kvl::OwnedScriptReference<ScriptableTexture, ScriptableTextureBase> {
public:
    static constexpr uint32_t TYPE_ID = 0x9514FBC5;
    static constexpr const char* TYPE_NAME = "ScriptableTexture";

    explicit ScriptableTexture(kvl::Texture* texture) : _texture(texture) {}

    kvl::Texture* texture() override { return _texture; }
    // The count is given back: the wrapper reads as none from now on.
    void forget_texture() { _texture = nullptr; }

private:
    kvl::Texture* _texture;
};

class ScriptableRenderTarget : public kvl::OwnedScriptReference<ScriptableRenderTarget, ScriptableTextureBase> {
public:
    static constexpr uint32_t TYPE_ID = 0x6A5E217E;
    static constexpr const char* TYPE_NAME = "ScriptableRenderTarget";

    ScriptableRenderTarget(int32_t width, int32_t height);

    kvl::Texture* texture() override { return &_target; }
    kvl::SimpleRenderTarget& target() { return _target; }

private:
    kvl::SimpleRenderTarget _target;
};

// A new wrapper of a cache texture; the script layer owns it once pushed.
ScriptableTexture* make_scriptable_texture(kvl::Texture* texture);

// The wrapper "create_texture" makes from the script arguments first..last
// (a type text, then the type's parameters); raises a script error on bad
// arguments and then makes nothing.
ScriptableRenderTarget* create_scriptable_texture(lua_State* L, int first, int last);
