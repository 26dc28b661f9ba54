#include "culling/radiosity/radiosity_generator.h"

#include "culling/radiosity/radiosity_renderers.h"
#include "context/context.h"
#include "render/render_interface.h"
#include "render/render_side.h"
#include "scene/textures/silhouette_bake.h"
#include "texgen/texture_generator.h"

#include "korvelx/render/render_target.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/text_split.h"

#include <algorithm>

namespace {
namespace radiosity_generator_detail {

const char* const template_roles[] = {"emitter",        "reciever",         "reciever_alpha_masked",
                                      "lightmap_visualization", "sky_ambient_cube", "lightmap_ambient_cube"};

// Brings the model's world transform up to date from the root of its chain.
void update_transform_chain(kvl::Model& model) {
    kvl::Object3D* root = &model;
    while (root->parent())
        root = root->parent();
    root->apply_controllers_to_subtree();
}

void append_names(std::vector<kvl::idstring>& names, const std::string& text) {
    std::vector<std::string> pieces;
    kvl::split_string(pieces, text, "|", false);
    for (const std::string& piece : pieces)
        if (!piece.empty())
            names.emplace_back(piece.c_str());
}

bool contains(const std::vector<kvl::idstring>& names, kvl::idstring name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

struct DeviceWork {
    RenderInterfaceBase* renderer;
    const std::function<void(kvl::RenderDevice&)>* work;
    bool ran = false;

    static void run(void* self) {
        auto& job = *static_cast<DeviceWork*>(self);
        if (kvl::RenderDevice* device = job.renderer->device()) {
            // The generator's templates draw through their "default" technique.
            silhouette::TechniqueOverride technique(kvl::idstring("default"));
            (*job.work)(*device);
            job.ran = true;
        }
    }
};

} // namespace radiosity_generator_detail
} // namespace

RadiosityGenerator::RadiosityGenerator(RenderInterfaceBase* renderer)
    : _render_interface(renderer), _average_target(std::make_unique<kvl::SimpleRenderTarget>()) {
    using namespace radiosity_generator_detail;
    _average_target->set_description({kvl::A32B32G32R32F, 1, 1, 16, 0});
    _average_target->disable_clear = true;
    _texture_generator = std::make_unique<tg::TextureGenerator>();
    set_render_resolution(256);
    for (const char* role : template_roles)
        _render_templates[kvl::idstring(role)] = kvl::idstring(role);
    if (const Context* context = Context::instance())
        _distributed = context->_mode == kvl::idstring("lightmap_slave") ||
                       context->_mode == kvl::idstring("lightmap_server");
}

RadiosityGenerator::~RadiosityGenerator() {
    unbind_models();
    _renderer.reset();
    _reduction_chain.clear();
    _receivers.clear();
    _underlays.clear();
    _images.delete_all_entries();
    _effects.clear();
    _texture_generator.reset();
}

bool RadiosityGenerator::on_device(const std::function<void(kvl::RenderDevice&)>& work) {
    using namespace radiosity_generator_detail;
    if (!_render_interface)
        return false;
    // Threaded, the models draw from their render copies, brought up to date
    // before the work runs.
    DeviceWork job{_render_interface, &work};
    run_on_render_side(*_render_interface, &DeviceWork::run, &job);
    return job.ran;
}

kvl::Texture* RadiosityGenerator::add_receiver(kvl::Model* model, uint32_t id, float emission, float reflectance,
                                               int32_t uv_channel, int32_t width, int32_t height, bool alpha_masked,
                                               bool allocate, bool exclusive, const std::string& excluded,
                                               const std::string& included) {
    using namespace radiosity_generator_detail;
    if (uv_channel == -1 || !model)
        return nullptr;
    update_transform_chain(*model);
    auto record = std::make_unique<StaticModel>(model);
    record->id = id;
    record->emission = emission;
    record->reflectance = reflectance;
    record->alpha_masked = alpha_masked;
    record->uv_channel = uv_channel;
    append_names(record->excluded_models, excluded);
    append_names(record->included_models, included);
    if (exclusive)
        _exclusive_models.push_back(model->name());
    if (width <= 0 || height <= 0 || !set_up_images(*record, width, height, allocate)) {
        kvl::log_err << "[RadiosityGenerator] Failed setting up model: " << record->name().c_str()
                     << " as reciever." << std::endl;
        // Patches of a failed allocation were taken back; its images go with it.
        release_images(*record);
        return nullptr;
    }
    _receivers.push_back(std::move(record));
    return &_receivers.back()->lightmap;
}

void RadiosityGenerator::add_underlay(kvl::Model* model, float emission, kvl::idstring effect_name) {
    if (!model)
        return;
    radiosity_generator_detail::update_transform_chain(*model);
    auto record = std::make_unique<StaticModel>(model);
    record->emission = emission;
    record->effect_name = effect_name;
    _underlays.push_back(std::move(record));
}

void RadiosityGenerator::set_gather_image(StaticModel& model, RawImage* image) {
    model.gather_image = image;
    if (image)
        model.gather_producer = std::make_unique<ImageManager::ImageProducer>(*image);
    model.incident.set_producer(model.gather_producer.get());
    model.incident.increment_version();
}

bool RadiosityGenerator::set_up_images(StaticModel& model, int32_t width, int32_t height, bool allocate) {
    const auto w = uint32_t(width), h = uint32_t(height);
    model.incident_image = &_images.create_raw_image({kvl::A32B32G32R32F, w, h, 16 * w, 0});
    model.excident_producer = std::make_unique<StaticModel::ExcidentProducer>(model);
    model.excident.set_producer(model.excident_producer.get());
    model.excident.increment_version();
    set_gather_image(model, model.incident_image);
    model.gather_image = nullptr;
    const uint32_t scale = _super_sample ? 2 : 1;
    model.lightmap_image = &_images.create_raw_image({kvl::A8R8G8B8, scale * w, scale * h, 4 * scale * w, 0});
    model.lightmap_producer = std::make_unique<ImageManager::ImageProducer>(*model.lightmap_image);
    model.lightmap.set_producer(model.lightmap_producer.get());
    model.lightmap.increment_version();
    if (!allocate)
        return true;
    if (_super_sample)
        set_gather_image(model, &_images.create_raw_image({kvl::A32B32G32R32F, 2 * w, 2 * h, 32 * w, 0}));
    else
        set_gather_image(model, model.incident_image);
    return allocate_patches(model, float(model.gather_image->format.width), float(model.gather_image->format.height));
}

void RadiosityGenerator::release_gather_image(StaticModel& model) {
    if (model.gather_image && model.gather_image != model.incident_image) {
        _images.remove_owned_entry(model.gather_image);
        set_gather_image(model, model.incident_image);
    }
}

void RadiosityGenerator::release_images(StaticModel& model) {
    release_gather_image(model);
    if (model.incident_image)
        _images.remove_owned_entry(model.incident_image);
    if (model.lightmap_image)
        _images.remove_owned_entry(model.lightmap_image);
    model.incident_image = model.gather_image = model.lightmap_image = nullptr;
}

bool RadiosityGenerator::setup_model(int32_t index, bool allocate) {
    _patches.clear();
    if (index < 0 || size_t(index) >= _receivers.size()) {
        kvl::log_err << "[RadiosityGenerator::setup_model] Cant setup model index: " << index << " is out of range. "
                     << std::endl;
        return false;
    }
    StaticModel& model = *_receivers[size_t(index)];
    if (!model.incident_image)
        return false;
    // An earlier separate gather image of the model is let go rather than
    // kept in the set for good.
    release_gather_image(model);
    if (_super_sample && allocate) {
        const kvl::ImageFormat& incident = model.incident_image->format;
        set_gather_image(model, &_images.create_raw_image({incident.pixel_format, 2 * incident.width,
                                                           2 * incident.height, 32 * incident.width, 0}));
    } else {
        set_gather_image(model, model.incident_image);
    }
    return allocate_patches(model, float(model.gather_image->format.width), float(model.gather_image->format.height));
}

void RadiosityGenerator::hard_reset() {
    _current_pass = 0;
    _patches.clear();
    for (const std::unique_ptr<StaticModel>& model : _receivers)
        release_images(*model);
    _receivers.clear();
    _underlays.clear();
    _exclusive_models.clear();
}

bool RadiosityGenerator::model_visible_for_patch(kvl::idstring name, const StaticModel& patch_model) const {
    using radiosity_generator_detail::contains;
    if (name == patch_model.name())
        return true;
    if (contains(_exclusive_models, name) && !contains(patch_model.included_models, name))
        return false;
    return !contains(patch_model.excluded_models, name);
}

void RadiosityGenerator::set_renderer(const std::string& name) {
    _renderer.reset();
    if (name == "hemicube")
        _renderer = std::make_unique<HemicubeRenderer>(*this);
    else if (name == "hemisphere")
        _renderer = std::make_unique<HemisphereRenderer>(*this);
    else if (name == "cubemap")
        _renderer = std::make_unique<CubemapRenderer>(*this);
    set_render_resolution(_render_resolution);
}

void RadiosityGenerator::set_render_resolution(int32_t resolution) {
    _render_resolution = resolution;
    if (!_renderer)
        return;
    _renderer->set_resolution(resolution);
    rebuild_reduction_chain();
}

void RadiosityGenerator::rebuild_reduction_chain() {
    _reduction_chain.clear();
    uint32_t w = uint32_t(int32_t(float(_render_resolution) * _renderer->scale_x)) / 2;
    uint32_t h = uint32_t(int32_t(float(_render_resolution) * _renderer->scale_y)) / 2;
    if (w <= 1)
        return;
    while (h > 1) {
        auto target = std::make_unique<kvl::SimpleRenderTarget>();
        target->set_description({kvl::A32B32G32R32F, w, h, 16 * w, 0});
        target->disable_clear = true;
        _reduction_chain.push_back(std::move(target));
        w /= 2;
        h /= 2;
        if (w <= 1)
            break;
    }
}

void RadiosityGenerator::bind_models(int32_t pass) {
    static const kvl::idstring emitter("emitter"), reciever("reciever"), masked("reciever_alpha_masked");
    for (const std::unique_ptr<StaticModel>& receiver : _receivers) {
        kvl::Model* model = receiver->live_model("render_patch");
        if (!model)
            continue;
        auto binding = std::make_unique<RenderBinding>(*model);
        model->set_skip_frustum_test(true);
        if (pass == 0 && receiver->emission > 0.0f) {
            binding->set_template_role(*this, emitter);
        } else {
            binding->override_materials = _ignore_materials;
            binding->set_template_role(*this, receiver->alpha_masked ? masked : reciever);
        }
        model->set_visible(true);
        binding->attach(receiver->shader_parameters);
        _receiver_bindings.push_back(std::move(binding));
    }
    for (const std::unique_ptr<StaticModel>& underlay : _underlays) {
        kvl::Model* model = underlay->live_model("render_patch");
        if (!model)
            continue;
        auto binding = std::make_unique<RenderBinding>(*model);
        model->set_visible(true);
        const auto found = _render_templates.find(emitter);
        const bool named = !underlay->effect_name.is_null() && !underlay->effect_name.empty();
        binding->set_template_name(named ? underlay->effect_name
                                         : found != _render_templates.end() ? found->second : emitter);
        binding->attach(underlay->shader_parameters);
        _underlay_bindings.push_back(std::move(binding));
    }
}

void RadiosityGenerator::unbind_models() {
    std::vector<kvl::Model*> bound;
    for (const auto* bindings : {&_receiver_bindings, &_underlay_bindings})
        for (const std::unique_ptr<RenderBinding>& binding : *bindings)
            bound.push_back(binding->model);
    // Last made, first undone: models sharing a material each saved the
    // template name the one bound before them had set.
    while (!_underlay_bindings.empty())
        _underlay_bindings.pop_back();
    while (!_receiver_bindings.empty())
        _receiver_bindings.pop_back();
    // Only the last binding undone gave a shared material its own name back:
    // every model applies its materials again with the names they have now.
    for (kvl::Model* model : bound)
        model->apply_materials();
}
