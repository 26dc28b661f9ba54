#pragma once
// A material: a custom shader-parameter source with textures per channel, a
// render-template name, a colour and a glossiness. Object files store only
// its name and its textures; the rest comes from the material configuration.
#include "korvelx/materials/custom_shader_parameter_source.h"
#include "korvelx/materials/light_sp.h"
#include "korvelx/materials/rasterizer_sp.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/texture_channels.h"

#include <functional>
#include <vector>

namespace kvl {

class GeometryProducer;
class RenderTemplate;
class Texture;

// Finds a render template by name in the template database, or null.
using RenderTemplateLookup = std::function<RenderTemplate*(idstring)>;

class Material : public ScriptReference<Material, CustomShaderParameterSource> {
public:
    static constexpr uint32_t TYPE_ID = 0x3C54609C;
    static constexpr const char* TYPE_NAME = "Material";

    // The shader-parameter source of something drawn with a material.
    class Shader : public ShaderParameterSource, public RasterizerSPConfigurable, public TransformSP, public LightSP {
    public:
        explicit Shader(Material* material = nullptr);
        Shader(const Shader& other) = default;

        RasterizerSP* rasterizer_source() override { return this; }
        TransformSP* transform_source() override { return this; }
        LightSP* light_source() override { return this; }
        kvl::Material* material() override { return _material; }
        Texture* texture(uint32_t channel) override;
        // The material's override when it has one, else the material.
        CustomSP* custom_source() override;

        kvl::Material* owner() const { return _material; }
        void set_owner(kvl::Material* material) { _material = material; }

    private:
        kvl::Material* _material;
    };

    Material();
    // A deep copy of the variables.
    Material(const Material& other);
    Material& operator=(const Material&) = delete;
    ~Material() override = default;

    bool is_a(uint32_t id) const override {
        return id == TYPE_ID || id == SCRIPT_REFERENCE_ID || id == CustomShaderParameterSource::TYPE_ID;
    }
    uint32_t type_id() const override { return TYPE_ID; }

    // Variables (cloned when `copy`, else shared), then every field.
    void copy_from(const Material& other, bool copy);
    // Textures differ only where both hold one; then the variables compare.
    bool same_values(Material& other);
    // A unique material is equivalent to none, itself included; others when
    // both resolve to the same template and have the same values.
    bool equivalent(Material& other, const RenderTemplateLookup& templates);
    // The named template, else "VertexColorTextured" with a diffuse texture or
    // "VertexColor" without; null when the database lacks it. Not cached.
    RenderTemplate* render_template(const RenderTemplateLookup& templates) const;
    // "normal", "cubemap", "volumemap" or "unknown".
    idstring texture_type(idstring channel) const;

    void collect_references(ReferenceCollector& collector) override;
    PersistentObject* clone() override;
    void patch_references(CloneMapping& mapping) override;
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    Texture* texture_in(uint32_t channel) const { return _textures[channel]; }
    void set_texture_in(uint32_t channel, Texture* texture) { _textures[channel] = texture; }
    idstring render_template_name() const { return _render_template; }
    void set_render_template_name(idstring name) { _render_template = name; }
    bool unique() const { return _unique; }
    void set_unique(bool unique) { _unique = unique; }
    const float* diffuse() const { return _diffuse; }
    void set_diffuse(float r, float g, float b, float a) {
        _diffuse[0] = r;
        _diffuse[1] = g;
        _diffuse[2] = b;
        _diffuse[3] = a;
    }
    float glossiness() const { return _glossiness; }
    void set_glossiness(float glossiness) { _glossiness = glossiness; }
    CustomSP* custom_override() const { return _custom_override; }
    void set_custom_override(CustomSP* source) { _custom_override = source; }

    static void register_script_methods(script::ClassBinding<Material>& binding);

private:
    std::vector<Texture*> _textures;
    idstring _render_template;
    bool _unique = false;
    float _diffuse[4] = {0, 0, 0, 0};
    float _glossiness = 0.0f;
    CustomSP* _custom_override = nullptr;
};

// Lets each texture channel whose coordinate set the mesh lacks read the
// mesh's first set: refills the UV duplication list of a model's first
// geometry producer from the channels its materials use. Producers without
// such a list are left alone.
void assign_uv_sets(GeometryProducer* first_producer, const std::vector<Material*>& materials);

} // namespace kvl
