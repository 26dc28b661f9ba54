#pragma once
// A render template: per technique the shader to draw with (and the device's
// handle for it once bound), a sort value, a name and whether the shader
// parameters are bound. Templates live by value in the template database; a
// copy is a new script object, a swap keeps each object's script identity.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kvl {

class ShaderInputDeclaration;

class RenderTemplate : public ScriptReference<RenderTemplate> {
public:
    static constexpr uint32_t TYPE_ID = 0x4E141A80;
    static constexpr const char* TYPE_NAME = "RenderTemplate";

    RenderTemplate() = default;
    RenderTemplate(const RenderTemplate& other);
    RenderTemplate& operator=(const RenderTemplate& other);

    bool is_a(uint32_t id) const override { return id == TYPE_ID || id == CanHaveWeakPointer::TYPE_ID; }
    uint32_t type_id() const override { return TYPE_ID; }

    // Exchanges the fields; each object keeps its script identity.
    void swap(RenderTemplate& other) noexcept;

    // (shader name, device handle) per technique index.
    std::vector<std::pair<idstring, uint32_t>>& entries() { return _entries; }
    int32_t sort_value() const { return _sort_value; }
    void set_sort_value(int32_t value) { _sort_value = value; }
    idstring name() const { return _name; }
    void set_name(idstring name) { _name = name; }
    bool bind_shader_parameters() const { return _bind_shader_parameters; }
    void set_bind_shader_parameters(bool bind) { _bind_shader_parameters = bind; }
    const ShaderInputDeclaration* declaration() const { return _declaration; }
    void set_declaration(const ShaderInputDeclaration* declaration) { _declaration = declaration; }

    static void register_script_methods(script::ClassBinding<RenderTemplate>& binding);

private:
    std::vector<std::pair<idstring, uint32_t>> _entries;
    int32_t _sort_value = 0;
    idstring _name;
    bool _bind_shader_parameters = false;
    const ShaderInputDeclaration* _declaration = nullptr; // owned by the definition
};

// Every entry's handle becomes the device's handle for its shader name, or 0.
void bind_render_templates(std::vector<RenderTemplate>& templates,
                           const std::unordered_map<idstring, uint32_t>& shader_handles);

// The template of the name in the vector, or null.
RenderTemplate* find_render_template(std::vector<RenderTemplate>& templates, idstring name);

// A configuration entry applies when its "platforms" value is empty or one of
// its words (split at single spaces) is exactly this platform's word.
bool platform_applies(std::string_view platforms);

// "variables": the declared shader inputs as tables.
void register_render_template_variables(script::ClassBinding<RenderTemplate>& binding);

} // namespace kvl
