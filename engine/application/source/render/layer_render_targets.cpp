// The render targets of a layers file (and of texture generator files):
// fixed-size and quality-sized targets, targets that follow another target's
// size or a render setting, conditional targets that reuse an existing target
// of the wanted format, and aliases.
#include "layer_manager.h"

#include "pc_d3d9_device/device/d3d_back_buffer_wrapper.h"
#include "pc_d3d9_device/device/d3d_depth_buffer_wrapper.h"

#include "korvelx/config/node.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/render/render_target.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/script/values/color_script.h"
#include "korvelx/utility/log.h"

#include <algorithm>

namespace {

using kvl::idstring;

struct TargetFormatName {
    const char* name;
    kvl::PixelFormat format;
};

constexpr TargetFormatName render_target_formats[] = {
    {"X8R8G8B8", kvl::X8R8G8B8},
    {"A8R8G8B8", kvl::A8R8G8B8},
    {"R32", kvl::R32F},
    {"A16B16G16R16F", kvl::A16B16G16R16F},
    {"A32B32G32R32F", kvl::A32B32G32R32F},
    {"DEPTHSTENCIL", kvl::D24S8},
    {"SHADOWMAP", kvl::SHADOWMAP},
    {"HDR_ACCUMULATION", kvl::HDR_ACCUMULATION},
    {"VARIANCE_SHADOWMAP", kvl::VARIANCE_SHADOWMAP},
};

// The format named by the element's "format"; false (with a warning for a
// name that is not listed) when there is none.
bool read_target_format(const kvl::Node& node, kvl::PixelFormat& format) {
    static const idstring format_key("format");
    if (!node.has_parameter(format_key))
        return false;
    const std::string& name = node.parameter(format_key);
    for (const TargetFormatName& entry : render_target_formats)
        if (name == entry.name) {
            format = entry.format;
            return true;
        }
    kvl::log_wrn << "Unknown render target format: " << name << std::endl;
    return false;
}

// A quality level's side; an unknown level warns and takes the middle one.
uint32_t level_size(const std::string& level) {
    kvl::log_inf << "Shadow quality: " << level << std::endl;
    if (level == "high")
        return 4096;
    if (level == "medium")
        return 2048;
    if (level == "low" || level == "disabled")
        return 1024;
    kvl::log_wrn << "Shadow quality unknown level" << std::endl;
    return 2048;
}

// A side from the file, kept within what a device can make.
uint32_t file_side(const kvl::Node& node, const char* key) {
    int side = 0;
    node.get_parameter(idstring(key), side);
    return uint32_t(std::clamp(side, 0, 65536));
}

std::string render_setting_text(idstring name) {
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    if (!environment || !environment->render_settings || !environment->render_settings->has(name))
        return std::string();
    const kvl::Variant& value = environment->render_settings->at(name);
    return value.is_string() ? value.as_string() : std::string();
}

// A fixed-size or quality-sized target, or null when the element describes neither.
std::unique_ptr<kvl::SimpleRenderTarget> make_simple_target(const kvl::Node& node) {
    static const idstring levels_key("size_from_render_setting_levels"), width_key("width"), height_key("height");
    const bool levelled = node.has_parameter(levels_key);
    if (!levelled && !(node.has_parameter(width_key) && node.has_parameter(height_key)))
        return nullptr;
    kvl::ImageFormat description;
    if (levelled) {
        description.width = description.height = level_size(render_setting_text(node.parameter_id(levels_key)));
    } else {
        description.width = file_side(node, "width");
        description.height = file_side(node, "height");
    }
    kvl::PixelFormat format = kvl::UNKNOWN;
    read_target_format(node, format);
    description.pixel_format = format;
    description.pitch = description.width * kvl::bytes_per_pixel(format);
    auto target = std::make_unique<kvl::SimpleRenderTarget>();
    target->set_description(description);
    return target;
}

bool same_surface(kvl::Texture& a, kvl::Texture& b) {
    const kvl::ImageFormat& x = a.description();
    const kvl::ImageFormat& y = b.description();
    return x.pixel_format == y.pixel_format && x.width == y.width && x.height == y.height && x.pitch == y.pitch &&
           a.srgb() == b.srgb();
}

void create_device_copy(kvl::Texture& target) {
    if (kvl::RenderDeviceResourceInterface* resources = kvl::RenderDeviceResourceInterface::instance())
        resources->update_texture(&target);
}

} // namespace

kvl::Texture* LayerManager::find_target(idstring name, const kvl::RenderDevice::NamedTextures& targets) const {
    static const idstring back_buffer("back_buffer"), back_buffer_copy("back_buffer_copy"),
        depth_buffer("depth_buffer");
    if (name == back_buffer || name == back_buffer_copy)
        return _device ? _device->back_buffer() : nullptr;
    if (name == depth_buffer)
        return _device ? _device->depth_buffer() : nullptr;
    const auto found = targets.find(name);
    return found == targets.end() ? nullptr : found->second;
}

void LayerManager::load_render_targets(const kvl::Node& node, kvl::RenderDevice::NamedTextures& targets,
                                       std::vector<std::unique_ptr<kvl::RenderTarget>>& owned) {
    static const idstring render_target("render_target"), conditional("conditional_render_target"),
        alias("render_target_alias"), name_key("name"), target_key("target"), settings_key("size_from_render_settings"),
        src_key("src"), pass_key("pass"), compare_key("compare");
    const idstring kind = node.name();
    if (kind != render_target && kind != conditional && kind != alias)
        return;
    if (!node.has_parameter(name_key))
        return;
    const idstring name = node.parameter_id(name_key);

    if (kind == alias) {
        const std::string target_name = node.has_parameter(target_key) ? node.parameter(target_key) : std::string();
        if (kvl::Texture* target = find_target(idstring::from_string(target_name), targets))
            targets[name] = target;
        else
            kvl::log_err << "[LayerManager] Failed setting up render target alias, could not look up target: "
                         << target_name << std::endl;
        return;
    }

    std::unique_ptr<kvl::SimpleRenderTarget> target = make_simple_target(node);
    if (!target) {
        std::unique_ptr<kvl::DependentRenderTarget> dependent;
        if (node.has_parameter(settings_key)) {
            // Without a format of its own (UNKNOWN) the device's default stands.
            dependent = std::make_unique<kvl::DependentRenderTarget>(kvl::RenderingEnvironment::instance(),
                                                                     node.parameter_id(settings_key));
        } else if (node.has_parameter(src_key)) {
            kvl::Texture* source = find_target(node.parameter_id(src_key), targets);
            if (!source) {
                kvl::log_wrn << "couldn't find source render target" << node.parameter(src_key) << std::endl;
                return;
            }
            dependent = std::make_unique<kvl::DependentRenderTarget>(source);
            float width_scale = 1.0f, height_scale = 1.0f;
            node.get_parameter(idstring("w_scale"), width_scale);
            node.get_parameter(idstring("h_scale"), height_scale);
            dependent->set_scales(width_scale, height_scale);
        } else {
            return;
        }
        read_target_format(node, dependent->own_format);
        target = std::move(dependent);
    }

    target->set_name(name);
    node.get_parameter(idstring("msaa"), target->msaa);
    node.get_parameter(idstring("disable_clear"), target->disable_clear);
    node.get_parameter(idstring("hint_needs_clearing"), target->hint_needs_clearing);
    bool srgb = false;
    node.get_parameter(idstring("srgb"), srgb);
    target->set_srgb(srgb);
    static const idstring clear_key("clear_color");
    if (node.has_parameter(clear_key)) {
        const kvl::Color colour = kvl::parse_color_text(node.parameter(clear_key), false);
        target->clear_colour[0] = colour.r;
        target->clear_colour[1] = colour.g;
        target->clear_colour[2] = colour.b;
        target->clear_colour[3] = colour.a;
    }

    if (kind == conditional) {
        kvl::Texture* existing = node.has_parameter(pass_key) ? find_target(node.parameter_id(pass_key), targets)
                                                              : nullptr;
        if (!existing) {
            // Nothing to compare with: the element makes nothing.
            kvl::log_err << "[LayerManager] conditional_render_target " << name.c_str()
                         << ": no render target named by pass" << std::endl;
            return;
        }
        const std::string compare = node.has_parameter(compare_key) ? node.parameter(compare_key) : std::string();
        if (compare == "format") {
            if (same_surface(*target, *existing)) {
                targets[name] = existing;
                return;
            }
        } else {
            kvl::log_err << "[LayerManager] Unknown compare operator for conditional_render_target" << std::endl;
        }
    }
    create_device_copy(*target);
    targets[name] = target.get();
    owned.push_back(std::move(target));
}
