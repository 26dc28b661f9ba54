#include "texgen/texture_effect_instance_interface.h"

#include "texgen/model_geometry.h"
#include "texgen/modifier.h"

#include "korvelx/materials/custom_shader_parameter_source.h"
#include "korvelx/materials/material.h"
#include "korvelx/scene/model.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"

#include "lua.h"

namespace tg {

namespace {
namespace texgen_script {

// "modifiers": a new array of the scriptable names, in the map's order.
int modifier_names(lua_State* L) {
    TextureEffectInstanceInterface* object =
        kvl::script::stub_object<TextureEffectInstanceInterface>(L, "modifiers");
    lua_newtable(L);
    int index = 1;
    for (const auto& entry : object->modifier_scripts()) {
        lua_pushstring(L, entry.first.c_str());
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

} // namespace texgen_script
} // namespace

kvl::Material* TextureEffectInstanceInterface::ModifierScriptInterface::material() {
    return _modifier ? _modifier->material() : nullptr;
}

bool TextureEffectInstanceInterface::ModifierScriptInterface::visibility() {
    return _modifier && _modifier->visible();
}

void TextureEffectInstanceInterface::ModifierScriptInterface::set_visibility(bool visible) {
    if (_modifier)
        _modifier->set_visible(visible);
}

void TextureEffectInstanceInterface::ModifierScriptInterface::register_script_methods(
    kvl::script::ClassBinding<ModifierScriptInterface>& binding) {
    binding.method<&ModifierScriptInterface::material>("material");
    binding.method<&ModifierScriptInterface::visibility>("visibility");
    binding.method<&ModifierScriptInterface::set_visibility>("set_visibility");
}

bool TextureEffectInstanceInterface::register_modifier_script(kvl::idstring name,
                                                              std::unique_ptr<ModifierScriptInterface> script) {
    return _modifier_scripts.emplace(name, std::move(script)).second;
}

TextureEffectInstanceInterface::ModifierScriptInterface* TextureEffectInstanceInterface::modifier(kvl::idstring name) {
    const auto found = _modifier_scripts.find(name);
    return found == _modifier_scripts.end() ? nullptr : found->second.get();
}

kvl::CustomShaderParameterSource* TextureEffectInstanceInterface::setup_sp() {
    kvl::CustomSP* source = _setup.shader_parameters;
    if (!source || !source->is_a(kvl::CustomShaderParameterSource::TYPE_ID))
        return nullptr;
    return dynamic_cast<kvl::CustomShaderParameterSource*>(source);
}

void TextureEffectInstanceInterface::register_script_methods(
    kvl::script::ClassBinding<TextureEffectInstanceInterface>& binding) {
    binding.method<&TextureEffectInstanceInterface::modifier>("modifier");
    binding.function("modifiers", kvl::lua_guarded<&texgen_script::modifier_names>);
    binding.method<&TextureEffectInstanceInterface::setup_sp>("setup_sp");
    binding.method<&TextureEffectInstanceInterface::visibility>("visibility");
    binding.method<&TextureEffectInstanceInterface::set_visibility>("set_visibility");
}

void ModelScriptInterface::set_model(kvl::Model* model) {
    if (_geometry)
        _geometry->set_model(model);
}

void ModelScriptInterface::register_script_methods(kvl::script::ClassBinding<ModelScriptInterface>& binding) {
    kvl::script::ClassBinding<ModifierScriptInterface> base(binding.state(), binding.table());
    ModifierScriptInterface::register_script_methods(base);
    binding.method<&ModelScriptInterface::set_model>("set_model");
}

} // namespace tg
