#pragma once
// RenderTemplateDatabase: every render template, merged from the loaded
// template configuration files (XML with the root korvel_render_system).
// Each load or unload rebuilds the sorted template list and raises the
// generation; holders of template pointers look them up again when it moved.
// Templates keep their addresses across rebuilds, so script handles follow
// them, and a handle to a template a rebuild removed reads as dead.
// Technique names are numbered in the order first met and never renumbered.
#include "korvelx/collections/idstring.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/materials/shader_input_declaration.h"
#include "korvelx/objects/versioned_object.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kvl {

class Node;
class VariantMap;

// Every "|"-joined clause holds in the map: "key" a boolean true, "key=text"
// the key's text, "key=digits" the key's integer (2147483647 when absent).
// No map or an empty text holds.
bool requirements_met(std::string_view requirements, const VariantMap* map);

class RenderTemplateDatabase : public ScriptReference<RenderTemplateDatabase>, public VersionedObject {
public:
    static constexpr uint32_t TYPE_ID = 0x44FF3E46;
    static constexpr const char* TYPE_NAME = "RenderTemplateDatabase";

    // One render_template element as read.
    struct TemplateDefinition {
        std::vector<std::pair<idstring, idstring>> techniques; // (technique, method)
        int32_t sort_value = 0;
        bool bind_shader_parameters = false;
        ShaderInputDeclaration declaration;
    };
    // Names walk in text order, so technique numbers do not depend on where
    // the names were interned.
    struct Config {
        std::map<idstring, TemplateDefinition, IdstringTextLess> definitions;
        // Nonzero: write protected, never unloaded.
        uint8_t priority = 0;
    };

    RenderTemplateDatabase() = default;
    RenderTemplateDatabase(const RenderTemplateDatabase&) = delete;
    RenderTemplateDatabase& operator=(const RenderTemplateDatabase&) = delete;

    // Reads the file through the virtual file system under its name; a name
    // already loaded only takes the new priority.
    void load_config(idstring name, uint8_t priority);
    void unload_config(idstring name);

    RenderTemplate* find(idstring name) const;
    int32_t technique_index(idstring name) const;
    size_t technique_count() const { return _techniques.size(); }
    const std::vector<idstring>& techniques() const { return _techniques; }
    uint32_t generation() const { return version(); }
    const std::vector<std::unique_ptr<RenderTemplate>>& templates() const { return _templates; }
    const Config* config(idstring name) const;

    // Every technique entry takes the device's handle for its shader name, or 0.
    void resolve_shaders(const std::unordered_map<idstring, uint32_t>& shader_handles);

    static void register_script_methods(script::ClassBinding<RenderTemplateDatabase>& binding);

private:
    void read_config_text(idstring name, uint8_t priority, const std::string& text);
    void read_render_template(const Node& element, Config& config);
    void read_technique(const Node& element, TemplateDefinition& definition);
    void rebuild();
    void update_template(idstring name, const TemplateDefinition& definition);

    std::map<idstring, size_t, IdstringTextLess> _name_index;
    std::vector<std::unique_ptr<RenderTemplate>> _templates;
    std::vector<idstring> _techniques;
    std::map<idstring, std::unique_ptr<Config>, IdstringTextLess> _configs;
    std::vector<Config*> _load_order;
};

// "name:A:B" with the defines in byte order; the name alone without defines.
std::string render_template_name_from_defines(const std::string& name, std::vector<std::string> defines);
// The text before the first ":" and the remaining ":"-separated parts.
std::pair<std::string, std::vector<std::string>> render_template_name_to_defines(const std::string& name);

} // namespace kvl
