#include "korvelx/materials/render_template.h"

#include "korvelx/script/binding/reference_class.h"

namespace kvl {

RenderTemplate::RenderTemplate(const RenderTemplate& other)
    : ScriptReference<RenderTemplate>(other), _entries(other._entries), _sort_value(other._sort_value),
      _name(other._name), _bind_shader_parameters(other._bind_shader_parameters), _declaration(other._declaration) {}

RenderTemplate& RenderTemplate::operator=(const RenderTemplate& other) {
    _entries = other._entries;
    _sort_value = other._sort_value;
    _name = other._name;
    _bind_shader_parameters = other._bind_shader_parameters;
    _declaration = other._declaration;
    return *this;
}

void RenderTemplate::swap(RenderTemplate& other) noexcept {
    std::swap(_entries, other._entries);
    std::swap(_sort_value, other._sort_value);
    std::swap(_name, other._name);
    std::swap(_bind_shader_parameters, other._bind_shader_parameters);
    std::swap(_declaration, other._declaration);
}

void bind_render_templates(std::vector<RenderTemplate>& templates,
                           const std::unordered_map<idstring, uint32_t>& shader_handles) {
    for (RenderTemplate& t : templates)
        for (auto& [shader, handle] : t.entries()) {
            const auto found = shader_handles.find(shader);
            handle = found == shader_handles.end() ? 0 : found->second;
        }
}

RenderTemplate* find_render_template(std::vector<RenderTemplate>& templates, idstring name) {
    for (RenderTemplate& t : templates)
        if (t.name() == name)
            return &t;
    return nullptr;
}

bool platform_applies(std::string_view platforms) {
    // The project's template files name the original platform's word.
    constexpr std::string_view platform = "PCD3D9";
    if (platforms.empty())
        return true;
    size_t start = 0;
    while (true) {
        const size_t space = platforms.find(' ', start);
        const std::string_view word = platforms.substr(start, space == std::string_view::npos ? space : space - start);
        if (word == platform)
            return true;
        if (space == std::string_view::npos)
            return false;
        start = space + 1;
    }
}

void RenderTemplate::register_script_methods(script::ClassBinding<RenderTemplate>& binding) {
    binding.method<&RenderTemplate::name>("name");
    binding.method<&RenderTemplate::bind_shader_parameters>("bind_shader_parameters");
    register_render_template_variables(binding);
}

} // namespace kvl
