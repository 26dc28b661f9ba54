#include "korvelx/materials/render_template_database.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/render/render_device.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

namespace kvl {

namespace {

// An unreadable or missing file reads as empty text.
std::string read_template_file_text(const std::string& path) {
    VirtualFileSystem* files = VirtualFileSystem::instance();
    if (!files || !files->exists(path))
        return std::string();
    try {
        Archive archive = files->open(path, "r", "", 0);
        if (!is_valid_archive(archive))
            return std::string();
        std::string text(static_cast<size_t>(archive.size()), '\0');
        if (!text.empty())
            archive.checked_read(text.data(), static_cast<uint32_t>(text.size()));
        return text;
    } catch (const ErrorWithCStack&) {
        return std::string();
    }
}

bool requirement_clause_met(std::string_view clause, const VariantMap& map) {
    const size_t equals = clause.find('=');
    if (equals == std::string_view::npos) {
        const auto found = map.find(idstring::from_string(std::string(clause)));
        return found != map.end() && found->second.is_bool() && found->second.as_bool();
    }
    const idstring key = idstring::from_string(std::string(clause.substr(0, equals)));
    const std::string value(clause.substr(equals + 1));
    if (value.empty() || value[0] < '0' || value[0] > '9')
        return value == map.get_string(key, "");
    return map.get_number(key, INT_MAX) == std::atoi(value.c_str());
}

} // namespace

bool requirements_met(std::string_view requirements, const VariantMap* map) {
    if (!map || requirements.empty())
        return true;
    size_t start = 0;
    while (true) {
        const size_t bar = requirements.find('|', start);
        const std::string_view clause =
            requirements.substr(start, bar == std::string_view::npos ? bar : bar - start);
        if (!requirement_clause_met(clause, *map))
            return false;
        if (bar == std::string_view::npos)
            return true;
        start = bar + 1;
    }
}

void RenderTemplateDatabase::load_config(idstring name, uint8_t priority) {
    const auto loaded = _configs.find(name);
    if (loaded != _configs.end()) {
        loaded->second->priority = priority;
        log_inf << "[RenderTemplateDatabase] Config file: " << name.c_str() << " already loaded. Changing priority."
                << std::endl;
        return;
    }
    read_config_text(name, priority, read_template_file_text(name.to_string()));
}

void RenderTemplateDatabase::read_config_text(idstring name, uint8_t priority, const std::string& text) {
    Node root;
    if (!text.empty())
        parse_xml_into(root, text);
    if (root.name() != idstring("korvel_render_system"))
        return;
    // Read whole before it is recorded, so a file that fails to read leaves
    // the database as it was.
    auto config = std::make_unique<Config>();
    config->priority = priority;
    for (const Node& child : root.children())
        if (child.name() == idstring("render_templates"))
            for (const Node& element : child.children())
                read_render_template(element, *config);
    Config* added = config.get();
    _configs.emplace(name, std::move(config));
    _load_order.push_back(added);
    rebuild();
}

void RenderTemplateDatabase::read_render_template(const Node& element, Config& config) {
    // A repeated name continues the first definition.
    TemplateDefinition& definition = config.definitions[element.parameter_id("name")];
    definition.sort_value = 0;
    definition.bind_shader_parameters = false;
    element.get_parameter("sort_value", definition.sort_value);
    element.get_parameter("bind_shader_parameters", definition.bind_shader_parameters);
    for (const Node& child : element.children()) {
        if (child.name() == idstring("shader_input_declaration"))
            definition.declaration.load(child);
        else if (child.name() == idstring("technique"))
            read_technique(child, definition);
    }
}

void RenderTemplateDatabase::read_technique(const Node& element, TemplateDefinition& definition) {
    if (!element.has_parameter("name"))
        return;
    const idstring technique = element.parameter_id("name");
    // The conditions read the environment's device capabilities and render
    // settings; without an environment there are no maps and they hold.
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    const VariantMap* capabilities = environment ? environment->capabilities : nullptr;
    const VariantMap* settings = environment ? environment->render_settings : nullptr;
    for (const Node& method : element.children()) {
        if (method.name() != idstring("method") || !method.has_parameter("name"))
            continue;
        if (platform_applies(method.parameter("platforms")) &&
            requirements_met(method.parameter("required_caps"), capabilities) &&
            requirements_met(method.parameter("required_settings"), settings)) {
            definition.techniques.emplace_back(technique, method.parameter_id("name"));
            return;
        }
    }
}

void RenderTemplateDatabase::unload_config(idstring name) {
    const auto found = _configs.find(name);
    if (found == _configs.end()) {
        log_wrn << "[RenderTemplateDatabase] Failed unloading RenderTemplateDatabase: " << name.c_str()
                << ", no template database with that name loaded. " << std::endl;
        return;
    }
    if (found->second->priority != 0) {
        log_wrn << "[RenderTemplateDatabase] Failed unloading template database with name: " << name.c_str()
                << " - database write protected!" << std::endl;
        return;
    }
    _load_order.erase(std::find(_load_order.begin(), _load_order.end(), found->second.get()));
    _configs.erase(found);
    rebuild();
    log_inf << "[RenderTemplateDatabase] RenderTemplateDatabase: " << name.c_str() << " unloaded. " << std::endl;
}

void RenderTemplateDatabase::rebuild() {
    // The most recently loaded definition of a name wins.
    std::set<idstring> met;
    for (auto config = _load_order.rbegin(); config != _load_order.rend(); ++config)
        for (const auto& [name, definition] : (*config)->definitions)
            if (met.insert(name).second)
                update_template(name, definition);

    for (size_t i = 0; i < _templates.size();) {
        if (met.count(_templates[i]->name())) {
            ++i;
            continue;
        }
        _templates[i] = std::move(_templates.back());
        _templates.pop_back();
    }

    // Stable, so that equal sort values keep their list order on every run.
    std::stable_sort(_templates.begin(), _templates.end(),
                     [](const auto& a, const auto& b) { return a->sort_value() < b->sort_value(); });

    _name_index.clear();
    for (size_t i = 0; i < _templates.size(); ++i)
        _name_index[_templates[i]->name()] = i;

    if (RenderDeviceResourceInterface::exists() && RenderDeviceResourceInterface::instance()->_device)
        RenderDeviceResourceInterface::instance()->_device->resolve_render_templates(*this);
    increment_version();
}

void RenderTemplateDatabase::update_template(idstring name, const TemplateDefinition& definition) {
    RenderTemplate* target = nullptr;
    for (const auto& t : _templates)
        if (t->name() == name) {
            target = t.get();
            break;
        }
    if (!target) {
        _templates.push_back(std::make_unique<RenderTemplate>());
        target = _templates.back().get();
        target->set_name(name);
    }
    auto& table = target->entries();
    table.clear();
    target->set_sort_value(definition.sort_value);
    target->set_bind_shader_parameters(definition.bind_shader_parameters);
    target->set_declaration(&definition.declaration);
    for (const auto& [technique, method] : definition.techniques) {
        auto known = std::find(_techniques.begin(), _techniques.end(), technique);
        if (known == _techniques.end()) {
            _techniques.push_back(technique);
            known = _techniques.end() - 1;
        }
        const size_t index = static_cast<size_t>(known - _techniques.begin());
        if (table.size() < index + 1)
            table.resize(index + 1, {idstring(), 0u});
        table[index] = {method, 0u};
    }
}

RenderTemplate* RenderTemplateDatabase::find(idstring name) const {
    const auto found = _name_index.find(name);
    return found == _name_index.end() ? nullptr : _templates[found->second].get();
}

int32_t RenderTemplateDatabase::technique_index(idstring name) const {
    const auto found = std::find(_techniques.begin(), _techniques.end(), name);
    return found == _techniques.end() ? -1 : static_cast<int32_t>(found - _techniques.begin());
}

const RenderTemplateDatabase::Config* RenderTemplateDatabase::config(idstring name) const {
    const auto found = _configs.find(name);
    return found == _configs.end() ? nullptr : found->second.get();
}

void RenderTemplateDatabase::resolve_shaders(const std::unordered_map<idstring, uint32_t>& shader_handles) {
    for (const auto& t : _templates)
        for (auto& [shader, handle] : t->entries()) {
            const auto found = shader_handles.find(shader);
            handle = found == shader_handles.end() ? 0 : found->second;
        }
}

std::string render_template_name_from_defines(const std::string& name, std::vector<std::string> defines) {
    std::sort(defines.begin(), defines.end());
    std::string out = name;
    for (const std::string& define : defines)
        out += ":" + define;
    return out;
}

std::pair<std::string, std::vector<std::string>> render_template_name_to_defines(const std::string& name) {
    std::pair<std::string, std::vector<std::string>> out;
    size_t colon = name.find(':');
    out.first = name.substr(0, colon);
    while (colon != std::string::npos) {
        const size_t next = name.find(':', colon + 1);
        out.second.push_back(name.substr(colon + 1, next == std::string::npos ? next : next - colon - 1));
        colon = next;
    }
    return out;
}

} // namespace kvl
