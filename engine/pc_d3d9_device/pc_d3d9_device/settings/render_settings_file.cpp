#include "pc_d3d9_device/settings/render_settings_file.h"

#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/files/filesystem.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include <cmath>
#include <cstdlib>
#include <exception>

namespace kvl::wd3d {

namespace {

// Numbers in the file are whole: sizes are truncated toward zero.
std::string settings_whole_number_text(float value) { return std::to_string(static_cast<long long>(value)); }

// An adapter description may hold characters that would end the attribute or the
// markup; they are written as the reader's entities.
std::string settings_attribute_value_text(const std::string& value) {
    std::string text;
    for (char c : value) {
        switch (c) {
        case '&': text += "&amp;"; break;
        case '<': text += "&lt;"; break;
        case '"': text += "&quot;"; break;
        default: text += c;
        }
    }
    return text;
}

void append_settings_device_attribute(std::string& text, const char* name, const std::string& value) {
    text += "\t\t";
    text += name;
    text += " = \"";
    text += settings_attribute_value_text(value);
    text += "\"\n";
}

// Puts a switch back to the value it had, however the scope ends.
class RestoreXmlCompiling {
public:
    RestoreXmlCompiling() : _saved(XMLDocument::compile_enabled.exchange(false)) {}
    ~RestoreXmlCompiling() { XMLDocument::compile_enabled = _saved; }
    RestoreXmlCompiling(const RestoreXmlCompiling&) = delete;
    RestoreXmlCompiling& operator=(const RestoreXmlCompiling&) = delete;

private:
    bool _saved;
};

void read_settings_device_element(const XMLNode& element, D3DRenderDeviceParameters& parameters, VariantMap& settings,
                         bool window_exists) {
    parameters.adapter = element.parameter_or_default("adapter", std::string());
    int adapter_index = 0;
    element.get_int_parameter("adapter_index", adapter_index);
    parameters.adapter_index = adapter_index;
    if (window_exists)
        return;
    element.get_bool_parameter("windowed", parameters.windowed_mode);
    std::pair<float, float> resolution{0.0f, 0.0f};
    element.get_parameter("resolution", resolution);
    parameters.resolution_size[0] = resolution.first;
    parameters.resolution_size[1] = resolution.second;
    int refresh_rate = parameters.refresh_rate_hz;
    if (element.get_int_parameter("refresh_rate", refresh_rate))
        parameters.refresh_rate_hz = refresh_rate;
    float aspect_ratio = 0.0f;
    element.get_float_parameter("aspect_ratio", aspect_ratio);
    settings[idstring("aspect_ratio")] = Variant(aspect_ratio);
}

void read_render_setting_variables(const XMLNode& element, VariantMap& settings) {
    const idstring variable("variable");
    const idstring name_key("name");
    const idstring value_key("value");
    for (const XMLNode* child : element.child_list()) {
        if (child->kind() != XMLNode::ELEMENT || child->name() != variable)
            continue;
        const auto name = child->find_parameter(name_key);
        const auto value = child->find_parameter(value_key);
        if (name == child->parameter_list().end() || value == child->parameter_list().end())
            continue;
        store_render_setting_text(settings, name->second, value->second);
    }
}

} // namespace

std::string render_settings_text(const HardwareConfiguration& adapters, const RenderSettingsDevice* device) {
    std::string text = "<!--\n\n\tHardware supported configurations:\n\n";
    for (size_t i = 0; i < adapters.size(); ++i) {
        text += "\tAdapter: " + adapters[i].description + "\n";
        text += "\tAdapter index: " + std::to_string(i) + "\n";
        text += "\t\tModes (width x height x refresh):\n";
        for (const HardwareMode& mode : adapters[i].modes)
            text += "\t\t\t" + settings_whole_number_text(mode.width) + "x" + settings_whole_number_text(mode.height) + "x" +
                    std::to_string(mode.refresh_rate) + "\n";
        text += "\n";
    }
    text += "-->\n<renderer_config>\n";
    if (device) {
        text += "\t<d3d_device\n";
        append_settings_device_attribute(text, "adapter", device->adapter);
        append_settings_device_attribute(text, "adapter_index", std::to_string(device->adapter_index));
        append_settings_device_attribute(text, "resolution",
                                settings_whole_number_text(device->width) + " " + settings_whole_number_text(device->height));
        append_settings_device_attribute(text, "windowed", device->windowed ? "true" : "false");
        append_settings_device_attribute(text, "refresh_rate", std::to_string(device->refresh_rate));
        text += "\t/>\n";
    } else {
        text += "<!-- FAILED WRITING DEFAULT CONFIGURATION, NO AVAILABLE DISPLAY MODES ON ANY ADAPTERS -->\n";
    }
    text += "</renderer_config>\n";
    return text;
}

std::optional<HardwareMode> nearest_mode(const std::vector<HardwareMode>& modes, const HardwareMode& reference) {
    std::optional<HardwareMode> nearest;
    double nearest_distance = 0.0;
    for (const HardwareMode& mode : modes) {
        const double dw = double(mode.width) - double(reference.width);
        const double dh = double(mode.height) - double(reference.height);
        const double dr = double(mode.refresh_rate) - double(reference.refresh_rate);
        const double distance = std::sqrt(dw * dw + dh * dh + dr * dr);
        if (!nearest || distance < nearest_distance) {
            nearest = mode;
            nearest_distance = distance;
        }
    }
    return nearest;
}

std::optional<RenderSettingsDevice> choose_settings_device(const HardwareConfiguration& adapters,
                                                           const D3DRenderDeviceParameters* parameters,
                                                           const DefaultModeSource& source) {
    const bool known_adapter = parameters && parameters->adapter_index >= 0 &&
                               size_t(parameters->adapter_index) < adapters.size();
    if (!source.default_settings_written && known_adapter) {
        RenderSettingsDevice device;
        device.adapter = adapters[size_t(parameters->adapter_index)].description;
        device.adapter_index = parameters->adapter_index;
        device.width = parameters->resolution_size[0];
        device.height = parameters->resolution_size[1];
        device.windowed = parameters->windowed_mode;
        device.refresh_rate = parameters->refresh_rate_hz;
        return device;
    }
    // The default mode: the first adapter's mode nearest the display's.
    if (adapters.empty())
        return std::nullopt;
    const HardwareMode reference = source.registry_mode.value_or(HardwareMode{1280.0f, 720.0f, 60});
    const std::optional<HardwareMode> mode = nearest_mode(adapters.front().modes, reference);
    if (!mode)
        return std::nullopt;
    RenderSettingsDevice device;
    device.adapter = adapters.front().description;
    device.adapter_index = 0;
    device.width = mode->width;
    device.height = mode->height;
    device.windowed = !source.context_fullscreen;
    device.refresh_rate = mode->refresh_rate;
    return device;
}

void save_render_settings(FileSystem& files, const std::string& path, const HardwareConfiguration& adapters,
                          const D3DRenderDeviceParameters* parameters, const DefaultModeSource& source) {
    const std::optional<RenderSettingsDevice> device = choose_settings_device(adapters, parameters, source);
    const std::string text = render_settings_text(adapters, device ? &*device : nullptr);
    write_whole_file(files, path.empty() ? std::string("renderer_settings.xml") : path, text);
}

bool parse_render_settings(FileSystem& files, const std::string& path, D3DRenderDeviceParameters& parameters,
                           VariantMap& settings, bool window_exists) {
    RestoreXmlCompiling no_compiling;
    if (!files.exists(path))
        return false;
    XMLDocument document;
    document.set_file_name(path);
    try {
        Archive archive = files.open(path, "r", "", 0);
        if (!is_valid_archive(archive) || !document.parse(archive))
            return false;
    } catch (const std::exception& error) {
        log_wrn << "[RenderSettings] " << path << " is not readable: " << error.what() << std::endl;
        return false;
    }
    // The document is the root element.
    const XMLNode* root = &document;
    const idstring d3d_device("d3d_device");
    const idstring render_settings("render_settings");
    for (const XMLNode* child : root->child_list()) {
        if (child->kind() != XMLNode::ELEMENT)
            continue;
        if (child->name() == d3d_device)
            read_settings_device_element(*child, parameters, settings, window_exists);
        else if (child->name() == render_settings)
            read_render_setting_variables(*child, settings);
    }
    return true;
}

bool read_or_rewrite_render_settings(FileSystem& files, const std::string& path, const HardwareConfiguration& adapters,
                                     D3DRenderDeviceParameters& parameters, VariantMap& settings, bool window_exists,
                                     DefaultModeSource source) {
    if (parse_render_settings(files, path, parameters, settings, window_exists))
        return false;
    log_wrn << "[RenderSettings] " << path << " is missing or broken: writing the default settings" << std::endl;
    source.default_settings_written = true;
    save_render_settings(files, path, adapters, nullptr, source);
    if (!parse_render_settings(files, path, parameters, settings, window_exists))
        throw RenderAPIException("Render config " + path + " is broken or no display adapters was found.");
    return true;
}

void store_render_setting_text(VariantMap& settings, const std::string& name, const std::string& text) {
    Variant& entry = settings[idstring(name.c_str())];
    switch (entry.tag()) {
    case Variant::BOOLEAN: entry = Variant(text == "true"); return;
    case Variant::INTEGER: entry = Variant(int32_t(std::strtol(text.c_str(), nullptr, 10))); return;
    case Variant::NUMBER: entry = Variant(float(std::atof(text.c_str()))); return;
    case Variant::STRING: entry = Variant(text); return;
    case Variant::NIL: break;
    default:
        // A vector, list or object cannot be made from text: the entry keeps its value.
        log_wrn << "[RenderSettings] The setting " << name << " cannot be set from the text \"" << text << "\""
                << std::endl;
        return;
    }
    if (text == "true" || text == "false")
        entry = Variant(text == "true");
    else if (text == "0" || std::atof(text.c_str()) != 0.0)
        entry = Variant(float(std::atof(text.c_str())));
    else
        entry = Variant(text);
}

} // namespace kvl::wd3d
