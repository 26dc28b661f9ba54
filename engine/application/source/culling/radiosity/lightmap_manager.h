#pragma once
// LightmapManager: the scripts' list of lightmapped models. Each model gets
// the shader variables "lightmap_texture", "lightmap_scale" and
// "lightmap_offset"; its lightmap comes from the radiosity generator
// (allocate_lightmaps, then save as Targa files) or from the texture cache
// by the lightmap's name (load, append_load).
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/materials/texture_handles.h"
#include "korvelx/scene/model.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/vector2.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class RadiosityGenerator;

class LightmapManager : public kvl::ScriptReference<LightmapManager> {
public:
    static constexpr uint32_t TYPE_ID = 0x5E0154AE;
    static constexpr uint32_t SCRIPT_REFERENCE_ID = 0x0024AA91;
    static constexpr const char* TYPE_NAME = "LightmapManager";

    class Lightmap {
    public:
        class CustomSP : public kvl::StaticCustomSPSet<CustomSP> {
        public:
            explicit CustomSP(Lightmap& owner) : _owner(owner) {}
            static std::vector<std::pair<kvl::idstring, uint32_t>> custom_variables();
            const kvl::Vector3& vector(kvl::idstring name) override;
            const kvl::Texture* texture(kvl::idstring name) override;

        private:
            Lightmap& _owner;
            kvl::Vector3 _answer{0.0f, 0.0f, 0.0f};
        };

        Lightmap() = default;
        Lightmap(const Lightmap&) = delete;
        Lightmap& operator=(const Lightmap&) = delete;

        // The decimal id, "_", the model's name.
        std::string name() const;

        kvl::Vector2 scale{0.0f, 0.0f};
        kvl::Vector2 offset{0.0f, 0.0f};
        kvl::Texture* texture = nullptr;
        kvl::WeakPointer<kvl::Model> model;
        kvl::Vector2 size{0.0f, 0.0f};
        float emission = 0.0f;
        float reflectance = 0.0f;
        int32_t uv_channel = 0;
        bool alpha_masked = false;
        kvl::idstring model_name;
        int32_t id = 0;
        bool exclusive = false;
        kvl::idstring excluded_models;
        kvl::idstring included_models;
        CustomSP shader_parameters{*this};
    };

    explicit LightmapManager(RadiosityGenerator* generator);
    ~LightmapManager() override;
    LightmapManager(const LightmapManager&) = delete;
    LightmapManager& operator=(const LightmapManager&) = delete;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || id == SCRIPT_REFERENCE_ID; }
    static void register_script_methods(kvl::script::ClassBinding<LightmapManager>& binding);

    // Registers the model; its shader parameters go onto every render object.
    void add_model(std::unique_ptr<Lightmap> lightmap, kvl::Model& model);
    bool allocate_lightmaps(bool allocate);
    // Fetches the textures named by the lightmaps; append keeps those already there.
    void load(bool append);
    // The lightmaps as Targa files grown by the passes, and their positions file.
    void save(const std::string& directory, int32_t dilation_passes);
    void reset();
    void hard_reset();

    // The positions file's text for the lightmaps that have a texture.
    std::string positions_text() const;
    const std::vector<std::unique_ptr<Lightmap>>& lightmaps() const { return _lightmaps; }
    const kvl::TextureHandles* texture_handles() const { return _texture_handles.get(); }
    RadiosityGenerator* generator() const { return _generator; }

private:
    RadiosityGenerator* _generator;
    std::vector<std::unique_ptr<Lightmap>> _lightmaps;
    std::unique_ptr<kvl::TextureHandles> _texture_handles;
};
