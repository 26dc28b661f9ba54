// The script methods of "RenderTemplateDatabase" and the "variables" method
// of "RenderTemplate".
#include "korvelx/materials/render_template_database.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/reference_class.h"

namespace kvl {

namespace render_template_script {

RenderTemplateDatabase& database_argument(lua_State* L, const char* method) {
    return *script::stub_object<RenderTemplateDatabase>(L, method);
}

int name_from_defines(lua_State* L) {
    database_argument(L, "render_template_name_from_defines");
    const std::string name = script::string_at(L, 2);
    std::vector<std::string> defines;
    if (lua_istable(L, 3)) {
        const int n = static_cast<int>(lua_objlen(L, 3));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, 3, i);
            defines.push_back(script::string_at(L, -1));
            lua_pop(L, 1);
        }
    }
    return script::push_text(L, render_template_name_from_defines(name, std::move(defines)));
}

int name_to_defines(lua_State* L) {
    database_argument(L, "render_template_name_to_defines");
    const auto [shader, defines] = render_template_name_to_defines(script::string_at(L, 2));
    lua_createtable(L, 0, 2);
    lua_pushlstring(L, shader.data(), shader.size());
    lua_setfield(L, -2, "shader");
    lua_createtable(L, static_cast<int>(defines.size()), 0);
    for (size_t i = 0; i < defines.size(); ++i) {
        lua_pushlstring(L, defines[i].data(), defines[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setfield(L, -2, "defines");
    return 1;
}

int render_template(lua_State* L) {
    RenderTemplateDatabase& database = database_argument(L, "render_template");
    RenderTemplate* found = database.find(script::idstring_argument(L, 2));
    if (found)
        found->push(L);
    else
        lua_pushnil(L);
    return 1;
}

void set_idstring_field(lua_State* L, const char* key, idstring value) {
    lua_pushstring(L, value.c_str() ? value.c_str() : "");
    lua_setfield(L, -2, key);
}

void set_number_field(lua_State* L, const char* key, float value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

void set_vector_field(lua_State* L, const char* key, const Vector3& value) {
    script::push_vector3_value(L, value);
    lua_setfield(L, -2, key);
}

void push_variable(lua_State* L, const ShaderInputDeclaration::Variable& variable) {
    using Declaration = ShaderInputDeclaration;
    lua_createtable(L, 0, 8);
    const char* type = variable_type_name(variable.type);
    lua_pushstring(L, type);
    lua_setfield(L, -2, "type");
    const Declaration::ShaderVariableSettingsBase& base = *variable.settings;
    set_idstring_field(L, "name", base.name);
    set_idstring_field(L, "ui_name", base.ui_name);
    if (base.ui_type.empty() || base.ui_type.is_null()) {
        lua_pushstring(L, type);
        lua_setfield(L, -2, "ui_type");
    } else {
        set_idstring_field(L, "ui_type", base.ui_type);
    }
    if (const auto* texture = dynamic_cast<const Declaration::TextureVariableSettings*>(&base)) {
        lua_pushboolean(L, texture->expects_gamma_corrected);
        lua_setfield(L, -2, "expects_gamma_corrected");
    } else if (const auto* scalar = dynamic_cast<const Declaration::ScalarVariableSettings*>(&base)) {
        set_number_field(L, "min", scalar->min);
        set_number_field(L, "max", scalar->max);
        set_number_field(L, "step", scalar->step);
        set_number_field(L, "default", scalar->default_value);
    } else if (const auto* vector = dynamic_cast<const Declaration::Vector3VariableSettings*>(&base)) {
        set_vector_field(L, "min", vector->min);
        set_vector_field(L, "max", vector->max);
        set_vector_field(L, "step", vector->step);
        set_vector_field(L, "default", vector->default_value);
    }
}

int variables(lua_State* L) {
    const RenderTemplate& target = *script::stub_object<RenderTemplate>(L, "variables");
    const ShaderInputDeclaration* declaration = target.declaration();
    const size_t n = declaration ? declaration->variables.size() : 0;
    lua_createtable(L, static_cast<int>(n), 0);
    for (size_t i = 0; i < n; ++i) {
        push_variable(L, declaration->variables[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

} // namespace render_template_script

void RenderTemplateDatabase::register_script_methods(script::ClassBinding<RenderTemplateDatabase>& binding) {
    binding.function("render_template_name_from_defines", lua_guarded<render_template_script::name_from_defines>);
    binding.function("render_template_name_to_defines", lua_guarded<render_template_script::name_to_defines>);
    binding.function("render_template", lua_guarded<render_template_script::render_template>);
}

void register_render_template_variables(script::ClassBinding<RenderTemplate>& binding) {
    binding.function("variables", lua_guarded<render_template_script::variables>);
}

} // namespace kvl
