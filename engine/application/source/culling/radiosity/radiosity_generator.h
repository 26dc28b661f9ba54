#pragma once
// RadiosityGenerator: static diffuse lighting computed inside the running
// program. Every covered texel of a registered model's lightmap becomes a
// patch; a renderer draws the scene as the patch sees it, and the gathered
// light goes into the model's gather image. The generator keeps the models
// it lights (receivers), background models (underlays), their images and
// textures, and the patches of the models set up last.
#include "render/image_utility.h"

#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/materials/texture.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class RenderInterfaceBase;

namespace tg {
class TextureEffectInstanceInterface;
class TextureGenerator;
} // namespace tg

namespace kvl {
class Archive;
class GeometryAccessor;
class Model;
class RenderDevice;
class RenderTemplate;
class SimpleRenderTarget;
} // namespace kvl

class RadiosityGenerator : public kvl::ScriptReference<RadiosityGenerator> {
public:
    static constexpr uint32_t TYPE_ID = 0x5C3948BC;
    static constexpr uint32_t SCRIPT_REFERENCE_ID = 0x0024AA91;
    static constexpr const char* TYPE_NAME = "RadiosityGenerator";

    // The renderer in use and the patch it renders, process-wide.
    struct PatchState {
        float near_plane = 0.0f;
        float far_plane = 0.0f;
        kvl::Vector3 clip_scale{0.0f, 0.0f, 0.0f};
        kvl::Vector3 clip_offset{0.0f, 0.0f, 0.0f};
        kvl::Vector3 patch_normal{0.0f, 0.0f, 0.0f};
    };
    static PatchState& patch_state();

    // A texture whose pixels the generator changes; the device keeps one copy.
    class ImageTexture : public kvl::UpdatableTexture {
    public:
        ImageTexture() { _multi_buffered = false; }
    };

    // A model's render settings as the generator found them (radiosity_model_state.h).
    class ModelState;

    class StaticModel {
    public:
        // What the radiosity shaders read of the model and of the patch.
        class RadiosityCustomSP : public kvl::StaticCustomSPSet<RadiosityCustomSP> {
        public:
            explicit RadiosityCustomSP(StaticModel& owner) : _owner(owner) {}
            static std::vector<std::pair<kvl::idstring, uint32_t>> custom_variables();
            float scalar(kvl::idstring name) override;
            const kvl::Vector3& vector(kvl::idstring name) override;
            const kvl::Texture* texture(kvl::idstring name) override;

        private:
            StaticModel& _owner;
        };

        // The light that leaves each texel: the incident light times the
        // owner's reflectance, in every channel.
        class ExcidentProducer : public ImageManager::ImageProducer {
        public:
            explicit ExcidentProducer(StaticModel& owner) : ImageManager::ImageProducer(owner._no_image), _owner(owner) {}
            kvl::ImageFormat format() override;
            void produce(void* destination, void* palette, const kvl::ImageFormat& target) override;

        private:
            StaticModel& _owner;
        };

        explicit StaticModel(kvl::Model* model);
        StaticModel(const StaticModel&) = delete;
        StaticModel& operator=(const StaticModel&) = delete;
        ~StaticModel();

        // The model's name, empty without one; once the model is gone, the
        // name it had when registered.
        kvl::idstring name() const;
        // The model, or null with a warning naming it once it is gone.
        kvl::Model* live_model(const char* call) const;
        // The texel of the gather image; null outside it.
        float* gather_texel(uint32_t x, uint32_t y) const;

        // Units delete their models while scripts still hold the generator.
        kvl::WeakPointer<kvl::Model> model;
        kvl::idstring registered_name;
        uint32_t id = 0;
        bool alpha_masked = false;
        // The mesh patch allocation read, held until the record goes.
        kvl::GeometryAccessor* geometry = nullptr;
        RawImage* incident_image = nullptr;
        // The incident image itself, or in super-sample mode one of twice its size.
        RawImage* gather_image = nullptr;
        RawImage* lightmap_image = nullptr;
        ImageTexture excident;
        ImageTexture incident;
        ImageTexture lightmap;
        // What the shader parameters answer: the textures above, unless set otherwise.
        kvl::Texture* excident_texture = &excident;
        kvl::Texture* incident_texture = &incident;
        kvl::Texture* lightmap_texture = &lightmap;
        std::unique_ptr<ExcidentProducer> excident_producer;
        std::unique_ptr<ImageManager::ImageProducer> gather_producer;
        std::unique_ptr<ImageManager::ImageProducer> lightmap_producer;
        // For underlays: the template to draw with, empty for "emitter".
        kvl::idstring effect_name;
        float emission = 0.0f;
        float reflectance = 0.8f;
        int32_t uv_channel = 0;
        std::vector<kvl::idstring> excluded_models;
        std::vector<kvl::idstring> included_models;
        RadiosityCustomSP shader_parameters{*this};

    private:
        RawImage _no_image;
    };

    // Where a patch sits (already 2 off the surface) and looks, the texel of
    // its model's gather image it gathers into, and the factor on what it gathers.
    struct Patch {
        kvl::Vector3 position;
        kvl::Vector3 normal;
        float texel_x = 0.0f;
        float texel_y = 0.0f;
        float weight = 1.0f;
        StaticModel* model = nullptr;
    };

    class Renderer;

    // While patches are rendered: a model drawn with the generator's
    // template, its own settings put back when the binding goes.
    class RenderBinding {
    public:
        explicit RenderBinding(kvl::Model& model);
        ~RenderBinding();
        RenderBinding(const RenderBinding&) = delete;
        RenderBinding& operator=(const RenderBinding&) = delete;

        // The role's template through the generator's map.
        void set_template_role(const RadiosityGenerator& generator, kvl::idstring role);
        // The named template, used as it is.
        void set_template_name(kvl::idstring name);
        void attach(StaticModel::RadiosityCustomSP& source);
        // Through the binding's template when the override flag is set, else as the model draws.
        void draw(kvl::RenderDevice& device);

        kvl::Model* model;
        bool saved_visible = false;
        bool saved_skip_frustum_test = false;
        kvl::RenderTemplate* render_template = nullptr;
        bool override_materials = false;
        std::vector<kvl::idstring> saved_template_names;
        std::vector<StaticModel::RadiosityCustomSP*> sources;
    };

    // Null renderer: the generator then renders nothing. The device is the
    // renderer's, reached on the thread that drives it.
    explicit RadiosityGenerator(RenderInterfaceBase* renderer);
    ~RadiosityGenerator() override;
    RadiosityGenerator(const RadiosityGenerator&) = delete;
    RadiosityGenerator& operator=(const RadiosityGenerator&) = delete;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || id == SCRIPT_REFERENCE_ID; }
    static void register_script_methods(kvl::script::ClassBinding<RadiosityGenerator>& binding);

    // Registration. Null when the model is refused or its patches fail.
    kvl::Texture* add_receiver(kvl::Model* model, uint32_t id, float emission, float reflectance, int32_t uv_channel,
                               int32_t width, int32_t height, bool alpha_masked, bool allocate, bool exclusive,
                               const std::string& excluded, const std::string& included);
    void add_underlay(kvl::Model* model, float emission, kvl::idstring effect_name);
    bool set_up_images(StaticModel& model, int32_t width, int32_t height, bool allocate);
    bool setup_model(int32_t index, bool allocate);
    void hard_reset();
    bool model_visible_for_patch(kvl::idstring name, const StaticModel& patch_model) const;

    // Appends one patch per covered texel of the gather image (w x h).
    bool allocate_patches(StaticModel& model, float width, float height);

    // Renderers by name: "hemicube", "hemisphere", "cubemap"; any other leaves none.
    void set_renderer(const std::string& name);
    void set_render_resolution(int32_t resolution);
    Renderer* renderer() const { return _renderer.get(); }
    int32_t render_resolution() const { return _render_resolution; }
    const std::vector<std::unique_ptr<kvl::SimpleRenderTarget>>& reduction_chain() const { return _reduction_chain; }

    // The bindings of one rendering run: receivers for the pass (emitters in
    // pass 0 draw as "emitter"), underlays with their own template.
    void bind_models(int32_t pass);
    void unbind_models();
    const std::vector<std::unique_ptr<RenderBinding>>& receiver_bindings() const { return _receiver_bindings; }
    const std::vector<std::unique_ptr<RenderBinding>>& underlay_bindings() const { return _underlay_bindings; }

    // Passes: gathers light for patches start to end - 1 in the pass.
    void render_patch(int32_t start, int32_t end, int32_t pass);
    // The reduction of the source to the 1 x 1 average; null without an
    // "accumulator" effect.
    kvl::SimpleRenderTarget* gather_average(kvl::RenderDevice& device, kvl::Texture* source);
    // Reads the definition file (through the file system) into the
    // generator's own texture generator.
    void load_texture_generator(const std::string& path);
    // A new instance of the effect for the role, replacing the role's last
    // one; null (with a warning) when the definition has no such effect.
    tg::TextureEffectInstanceInterface* set_effect(kvl::idstring role, kvl::idstring effect);
    // The role's instance, null without one.
    tg::TextureEffectInstanceInterface* effect(kvl::idstring role) const;
    tg::TextureGenerator& texture_generator() { return *_texture_generator; }
    void develop_model(StaticModel& model);
    void develop_lightmaps(const std::vector<StaticModel*>& models, const std::string& path);
    bool show_progress() const { return _show_progress; }
    void set_show_progress(bool on) { _show_progress = on; }
    void set_debug_view_active(bool on) { _debug_view_active = on; }
    void set_debug_model(kvl::idstring name) { _debug_model = name; }
    void set_debug_average_luminance_index(int32_t index) { _debug_average_luminance_index = index; }

    // Energy files: the gather image's texels as little-endian floats.
    std::string energy_file_name(const StaticModel& model, const std::string& path) const;
    bool save_intermediate_model(int32_t index, const std::string& path);
    void load_intermediate_path(const std::string& path);
    static void read_energy(kvl::Archive& archive, RawImage& incident, bool super_sample);
    static void downsample_2x2(RawImage& destination, const RawImage& source);

    // Copies the texture's first level into the image of its size and
    // format: a render target read back from the device, another texture
    // from its pixels' producer.
    bool render_target_to_image(RawImage& image, kvl::Texture* texture);

    // Runs the device work where the renderer drives its device, this thread
    // waiting; false without a renderer or device.
    bool on_device(const std::function<void(kvl::RenderDevice&)>& work);

    RenderInterfaceBase* render_interface() const { return _render_interface; }
    ImageManager& images() { return _images; }
    const std::vector<Patch>& patches() const { return _patches; }
    std::vector<Patch>& patches() { return _patches; }
    const std::vector<std::unique_ptr<StaticModel>>& receivers() const { return _receivers; }
    const std::vector<std::unique_ptr<StaticModel>>& underlays() const { return _underlays; }
    const std::vector<kvl::idstring>& exclusive_models() const { return _exclusive_models; }
    const std::map<kvl::idstring, kvl::idstring>& render_templates() const { return _render_templates; }
    void set_render_template(kvl::idstring role, kvl::idstring name) { _render_templates[role] = name; }
    int32_t current_pass() const { return _current_pass; }
    bool super_sample() const { return _super_sample; }
    void set_super_sample(bool on) { _super_sample = on; }
    bool ignore_materials() const { return _ignore_materials; }
    void set_ignore_materials(bool on) { _ignore_materials = on; }
    bool debug_show_sample_points() const { return _debug_show_sample_points; }
    void set_debug_show_sample_points(bool on) { _debug_show_sample_points = on; }
    bool distributed() const { return _distributed; }
    kvl::SimpleRenderTarget& average_target() { return *_average_target; }

private:
    void rebuild_reduction_chain();
    // Points the model's gather image (and its producer) at the image.
    static void set_gather_image(StaticModel& model, RawImage* image);
    // A separate gather image leaves the image set; the incident image serves again.
    void release_gather_image(StaticModel& model);
    void release_images(StaticModel& model);
    // The average target's value times the patch's weight into its texel.
    void store_average(kvl::RenderDevice& device, const Patch& patch);
    // The instance reads the source and draws into the destination.
    void render_effect(kvl::RenderDevice& device, tg::TextureEffectInstanceInterface& instance, kvl::Texture* source,
                       kvl::Texture* destination);

    bool _super_sample = false;
    std::vector<Patch> _patches;
    int32_t _current_pass = 0;
    RenderInterfaceBase* _render_interface = nullptr;
    std::vector<std::unique_ptr<StaticModel>> _receivers;
    std::vector<std::unique_ptr<StaticModel>> _underlays;
    std::vector<std::unique_ptr<RenderBinding>> _receiver_bindings;
    std::vector<std::unique_ptr<RenderBinding>> _underlay_bindings;
    bool _ignore_materials = false;
    std::map<kvl::idstring, kvl::idstring> _render_templates;
    std::unique_ptr<Renderer> _renderer;
    int32_t _render_resolution = 256;
    std::vector<std::unique_ptr<kvl::SimpleRenderTarget>> _reduction_chain;
    std::unique_ptr<kvl::SimpleRenderTarget> _average_target;
    ImageManager _images;
    bool _debug_view_active = false;
    kvl::idstring _debug_model;
    int32_t _debug_average_luminance_index = 0;
    bool _debug_show_sample_points = false;
    bool _show_progress = false;
    bool _distributed = false;
    std::vector<kvl::idstring> _exclusive_models;
    std::unique_ptr<tg::TextureGenerator> _texture_generator;
    std::map<kvl::idstring, tg::TextureEffectInstanceInterface*> _effects;
};
