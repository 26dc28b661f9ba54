// Passes: one bounce of light per pass. Each patch's view is drawn by the
// renderer and reduced on the device to one average, read back one patch
// behind and stored into the patch's texel of its model's gather image.
#include "culling/radiosity/radiosity_generator.h"
#include "culling/radiosity/radiosity_renderers.h"
#include "render/render_interface.h"

#include "texgen/effect_instance.h"
#include "texgen/texture_effect_instance_interface.h"
#include "texgen/texture_filter_modifier.h"
#include "texgen/texture_generator.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/render/render_device.h"
#include "korvelx/render/render_target.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/log.h"

#include <algorithm>

void RadiosityGenerator::load_texture_generator(const std::string& path) {
    kvl::Node root;
    kvl::xmlparse::open_file(root, path);
    _texture_generator->load(root, kvl::idstring("radiosity_generator"));
}

tg::TextureEffectInstanceInterface* RadiosityGenerator::set_effect(kvl::idstring role, kvl::idstring effect) {
    tg::TextureEffectInstanceInterface*& instance = _effects[role];
    if (instance)
        _texture_generator->destroy_effect_instance(instance);
    instance = _texture_generator->create_effect_instance(effect, tg::EffectInstanceSetup{});
    if (!instance)
        kvl::log_wrn << "[RadiosityGenerator::set_effect] Unknown effect: " << (effect.is_null() ? "" : effect.c_str())
                     << std::endl;
    return instance;
}

tg::TextureEffectInstanceInterface* RadiosityGenerator::effect(kvl::idstring role) const {
    const auto found = _effects.find(role);
    return found == _effects.end() ? nullptr : found->second;
}

void RadiosityGenerator::render_effect(kvl::RenderDevice& device, tg::TextureEffectInstanceInterface& instance,
                                       kvl::Texture* source, kvl::Texture* destination) {
    tg::EffectInstanceSetup& setup = instance.setup();
    setup.source = source;
    setup.destination = destination;
    // A filter keeps the first source and destination it saw; here every
    // step reads the one before it, so filters without their own follow along.
    for (tg::EffectInstance* made : _texture_generator->instances())
        if (&made->interface() == &instance)
            for (const std::unique_ptr<tg::Modifier>& modifier : made->modifiers())
                if (auto* filter = dynamic_cast<tg::TextureFilterModifier*>(modifier.get()))
                    filter->follow_setup(source, destination);
    _texture_generator->render(device, {&instance});
}

kvl::SimpleRenderTarget* RadiosityGenerator::gather_average(kvl::RenderDevice& device, kvl::Texture* source) {
    tg::TextureEffectInstanceInterface* accumulator = effect(kvl::idstring("accumulator"));
    if (!accumulator)
        return nullptr;
    for (const std::unique_ptr<kvl::SimpleRenderTarget>& target : _reduction_chain) {
        render_effect(device, *accumulator, source, target.get());
        const kvl::ImageFormat size = target->description();
        if (size.width == 1 || size.height == 1)
            return target.get();
        source = target.get();
    }
    render_effect(device, *accumulator, source, _average_target.get());
    return _average_target.get();
}

void RadiosityGenerator::store_average(kvl::RenderDevice& device, const Patch& patch) {
    float average[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (!device.read_texture(average, _average_target.get())) {
        kvl::log_err << "[RadiosityGenerator] RenderDevice::read_texture() failed. Could not readback average "
                        "luminance."
                     << std::endl;
        average[0] = average[1] = average[2] = 0.0f;
        average[3] = 1.0f;
    }
    float* texel = patch.model ? patch.model->gather_texel(uint32_t(patch.texel_x), uint32_t(patch.texel_y)) : nullptr;
    if (!texel) {
        // A patch of a gather image since replaced: set the model up again.
        kvl::log_err << "[RadiosityGenerator::render_patch] Patch texel " << patch.texel_x << ", " << patch.texel_y
                     << " is outside its model's gather image." << std::endl;
        return;
    }
    for (int c = 0; c < 4; ++c)
        texel[c] = average[c] * patch.weight;
}

void RadiosityGenerator::render_patch(int32_t start, int32_t end, int32_t pass) {
    if (start == end) {
        kvl::log_err << "No patches to render. start_index: " << start << " end_index: " << end << std::endl;
        return;
    }
    if (start < 0 || start > end || size_t(end) > _patches.size()) {
        kvl::log_err << "[RadiosityGenerator::render_patch] Patches " << start << " to " << end
                     << " are out of range: there are " << _patches.size() << "." << std::endl;
        return;
    }
    if (!_renderer) {
        kvl::log_err << "[RadiosityGenerator::render_patch] No renderer set." << std::endl;
        return;
    }
    if (pass != _current_pass) {
        // Every patch of the new pass sees what the receivers gave off at its start.
        for (const std::unique_ptr<StaticModel>& receiver : _receivers)
            receiver->excident.increment_version();
        on_device([&](kvl::RenderDevice& device) {
            for (const std::unique_ptr<StaticModel>& receiver : _receivers)
                if (receiver->excident.producer())
                    device.update_texture(&receiver->excident);
        });
        _current_pass = pass;
    }
    bind_models(pass);
    std::vector<StaticModel*> touched;
    on_device([&](kvl::RenderDevice& device) {
        const bool immediate = device.immediate_mode();
        const bool skip_callbacks = device.skip_layer_callbacks();
        const uint32_t pass_word = device.user_word();
        device.set_immediate_mode(true);
        device.set_skip_layer_callbacks(true);
        device.set_user_word(0);
        for (int32_t i = start; i < end; ++i) {
            const Patch& patch = _patches[size_t(i)];
            if (i > start) {
                device.begin_scene();
                gather_average(device, _renderer->target());
                device.render_layers();
            }
            if (_show_progress && (touched.empty() || touched.back() != patch.model))
                touched.push_back(patch.model);
            patch_state().patch_normal = patch.normal;
            _renderer->render(device, patch);
            if (i > start) {
                device.begin_scene();
                store_average(device, _patches[size_t(i) - 1]);
                device.render_layers();
            }
        }
        device.begin_scene();
        gather_average(device, _renderer->target());
        store_average(device, _patches[size_t(end) - 1]);
        device.render_layers();
        device.set_depth_buffer(nullptr);
        device.set_render_target(0, nullptr);
        device.set_immediate_mode(immediate);
        device.set_user_word(pass_word);
        device.set_skip_layer_callbacks(skip_callbacks);
    });
    unbind_models();
    if (_show_progress)
        develop_lightmaps(touched, "");
    if (!_distributed && _super_sample && size_t(end) + 1 == _patches.size())
        for (StaticModel* model : touched)
            if (model->gather_image && model->gather_image != model->incident_image)
                downsample_2x2(*model->incident_image, *model->gather_image);
}

void RadiosityGenerator::develop_model(StaticModel& model) {
    tg::TextureEffectInstanceInterface* developer = effect(kvl::idstring("lightmap_developer"));
    if (!developer || !model.lightmap_image)
        return;
    const kvl::ImageFormat& lightmap = model.lightmap_image->format;
    kvl::SimpleRenderTarget target;
    target.set_description({kvl::A8R8G8B8, lightmap.width, lightmap.height, 4 * lightmap.width, 0});
    // From the drawing to the read-back no other thread's frame may come
    // between: its present clears the target (a loading screen draws from its
    // own thread while a level loads).
    PipeHold hold(_render_interface);
    on_device([&](kvl::RenderDevice& device) {
        const bool immediate = device.immediate_mode();
        device.set_immediate_mode(true);
        device.begin_scene();
        render_effect(device, *developer, model.incident_texture, &target);
        device.render_layers();
        device.set_render_target(0, nullptr);
        device.set_immediate_mode(immediate);
    });
    developer->setup().destination = nullptr;
    render_target_to_image(*model.lightmap_image, &target);
    model.lightmap.increment_version();
    on_device([&](kvl::RenderDevice& device) { device.forget_texture(&target); });
}

void RadiosityGenerator::develop_lightmaps(const std::vector<StaticModel*>& models, const std::string& path) {
    for (StaticModel* model : models) {
        if (!model || !model->incident_image)
            continue;
        RawImage* loaded = nullptr;
        if (_super_sample && model->gather_image == model->incident_image && !path.empty()) {
            const kvl::ImageFormat& incident = model->incident_image->format;
            loaded = &_images.create_raw_image(
                {kvl::A32B32G32R32F, 2 * incident.width, 2 * incident.height, 32 * incident.width, 0});
            set_gather_image(*model, loaded);
            const std::string name = energy_file_name(*model, path);
            kvl::DiskFileSystem disk("");
            if (!disk.exists(name))
                continue;
            kvl::Archive archive = disk.open(name, "r", "", 0);
            if (kvl::is_valid_archive(archive)) {
                archive.checked_read(loaded->pixels.data(), uint32_t(loaded->pixels.size()));
                model->incident.increment_version();
                on_device([&](kvl::RenderDevice& device) { device.update_texture(&model->incident); });
            }
        }
        model->incident.increment_version();
        develop_model(*model);
        on_device([&](kvl::RenderDevice& device) { device.forget_texture(&model->incident); });
        if (loaded) {
            _images.remove_owned_entry(loaded);
            set_gather_image(*model, model->incident_image);
        }
    }
}
