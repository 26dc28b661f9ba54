#pragma once
// Model: a scene node that draws a mesh as a list of render atoms, each a
// range of one shared vertex and index source drawn with one material. It
// hands the atoms of the current render technique to the render device when
// it is visible in the current camera's frustum, re-resolving their render
// templates whenever the template database has been rebuilt.
#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/materials/light_sp.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/transform_sp.h"

#include <cfloat>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kvl {

class Bones;
class CustomSP;
class LightSet;
class Material;
class MaterialGroup;
class Model;
class RenderDevice;

// Told before every submission of the model it is set on.
class ModelDrawCallback {
public:
    virtual ~ModelDrawCallback() = default;
    virtual void before_draw(Model& model) = 0;
};

// The shader parameters of one atom.
// It places the atom with the model's render-side world matrix and the
// rendered camera, lights it with the model's lights and the material's
// colour, and samples the material's textures.
class ModelAtomParameters : public ShaderParameterSource, public TransformSP, public LightSP {
public:
    Model* model = nullptr;
    Material* material = nullptr;
    uint32_t atom_index = 0;
    // Empty: the material's template is used.
    idstring template_name;
    // The custom sources combined over the atom's material, made when a
    // source is first attached: the material's base (override or material)
    // first, then the attached sources in order.
    std::unique_ptr<CustomSPCombiner> layers;

    CustomSP* custom_source() override;
    TransformSP* transform_source() override { return this; }
    LightSP* light_source() override { return this; }
    Texture* texture(uint32_t channel) override;

    const Matrix4& world() override;
    const Matrix4& view() override { return rendered_camera().view; }
    const Matrix4& projection() override { return rendered_camera().projection; }

    const float* diffuse_color() override;
    // The index-th switched-on light of the model's light set, in the set's
    // order; switched-off lights take no slot.
    Light* light(int32_t index, bool second_list) override;
};

// Whether two atoms may be drawn together.
using AtomMerger = bool (*)(const RenderAtom& a, const RenderAtom& b);
struct AtomMergerEntry {
    idstring name;
    AtomMerger merger;
};

// The process-wide atom-merge registry, searched in order. A present name has
// its function replaced, another is appended.
void register_atom_merger(idstring name, AtomMerger merger);
// Null when the name has none: that group is not merged.
AtomMerger find_atom_merger(idstring name);
const std::vector<AtomMergerEntry>& atom_mergers();
// Empties the registry (start-up of a fresh render interface, tests).
void reset_atom_mergers();
// The render interface's pair: "default" (equivalent materials) and
// "shadow_caster" (equal shadow passes); with keep_materials both never merge.
void register_render_interface_mergers(bool keep_materials);
bool never_merge_atoms(const RenderAtom& a, const RenderAtom& b);
bool merge_equivalent_materials(const RenderAtom& a, const RenderAtom& b);
bool merge_equal_shadow_passes(const RenderAtom& a, const RenderAtom& b);

// A material's template: its named one when the database has it, else
// "VertexColorTextured" with a diffuse texture or "VertexColor"; null when
// the database lacks it (or there is no database).
RenderTemplate* material_render_template(const Material* material, ModelTemplateSource* templates);

// The first entry of an atom's combined sources: the material's own
// override source when it has one, else the material.
CustomSP* model_combiner_base(Material* material);

class Model : public ScriptReference<Model, RenderableObject3D> {
public:
    static constexpr const char* TYPE_NAME = "Model";
    static constexpr uint32_t TYPE_ID = 0x62212D88;
    static constexpr uint32_t SCRIPT_REFERENCE_ID = 0x0024AA91;
    static constexpr uint32_t FREEZE_VALUES = 4;
    // The bounds changed: the render side's copy takes them.
    static constexpr uint32_t FREEZE_BOUNDS = 0x40;
    static constexpr float NO_FIXED_DEPTH = FLT_MAX;

    // Registers the never-merging "default" while the registry is empty.
    Model();
    // Atoms, materials, light set, flags, bounds, bones and draw settings,
    // with parameters of its own; no material group.
    Model(const Model& other);
    Model& operator=(const Model&) = delete;
    ~Model() override;

    bool is_a(uint32_t id) const override {
        return id == TYPE_ID || id == SCRIPT_REFERENCE_ID || RenderableObject3D::is_a(id);
    }
    uint32_t type_id() const override { return TYPE_ID; }
    // RenderableObject3D's script methods, then the class's own.
    static void register_script_methods(script::ClassBinding<Model>& binding);

    PersistentObject* clone() override { return new Model(*this); }
    // The node's references, every atom's geometry producers, the bones.
    void collect_references(ReferenceCollector& collector) override;
    void patch_references(CloneMapping& mapping) override;
    void post_clone() override;
    // The node record, then primitive kind, geometry, indices, the atoms,
    // material group, light set, flags, bounds and bones.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;
    // Links like a node, takes each atom's material from the group, binds
    // the atoms and clears the flags.
    void post_load() override;
    // The node's state; with FREEZE_VALUES the materials are refreshed.
    void freeze(uint32_t flags) override;
    const BoundingVolume& bounding_volume() const override { return _bounds; }
    // What the render side culls with: under threaded rendering the copy
    // taken at the freeze after the bounds last changed (the main thread may
    // rewrite them while the render thread draws), else the bounds.
    const BoundingVolume& render_bounding_volume() const { return *_render_bounds_view; }

    // True without a current camera; else whether the render side's bounding
    // sphere at the render-side position is inside every plane of its frustum.
    bool check_model() const;
    // The atoms of the current technique, with their depth, when visible; an
    // unknown technique draws nothing.
    void render(RenderDevice& device) override;
    // Every atom of whole_atoms with the template and the depth.
    virtual void render_with_template(RenderDevice& device, RenderTemplate* render_template);
    void resolve_render_templates();
    // Atom j takes material j (also as its combiner's first source); then
    // templates and technique lists follow.
    void refresh_materials();
    // refresh_materials now, or under threaded rendering at the next freeze.
    void apply_materials();
    // The technique lists: per technique with a merger, atoms with a pass for
    // it, consecutive atoms the merger accepts drawn as one.
    virtual void build_technique_atoms();
    // Regroups the atoms so that those the "default" merger accepts together
    // (with fitting bone palettes) lie next to each other, and rewrites the
    // index data so that each group's index ranges are contiguous.
    void optimize_atom_order();
    // "<key prefix>:" when set, then the name (or "MODEL_WITHOUT_NAME"),
    // then ":" and the material's name when a material is given.
    idstring atom_key(const Material* material) const;
    // Out of shadow passes: disabled, or not casting (flags bit 1).
    bool stays_out_of_shadows() const { return _shadows_disabled || !(_flags & 1); }
    virtual bool is_instanced() const { return false; }

    // The first atom carrying the material answers its template name, or its
    // material's when that is empty and explicit_only is clear. An absent
    // material is a failed check.
    idstring template_name_of_material(idstring material_name, bool explicit_only) const;
    // Takes the source out of the layer lists of the atoms whose material has
    // the name (every atom for the empty name).
    void remove_atom_layer(CustomSP* source, idstring material_name);
    // The first atom's index count / 3 (a stored topology's loaded count);
    // 0 without atoms.
    uint32_t triangle_count() const;
    // The first atom whose material has the name, or null.
    RenderAtom* find_atom(idstring material_name);
    std::vector<RenderAtom*> atoms_with_material(idstring material_name);
    // Every atom of every list gets a copy of the producers.
    void set_geometry_producers(const std::vector<GeometryProducer*>& producers);
    // The first producer's source geometry's loaded count, else what it
    // describes.
    uint32_t vertex_count() const;
    // The box and sphere of the first producer's source positions; flags 0
    // without positions.
    BoundingVolume optimal_bounding_volume() const;

    // Replaces the atoms and their materials (lists of one length); each atom
    // gets parameters of its own.
    void set_atoms(const std::vector<RenderAtom>& atoms, const std::vector<Material*>& materials);
    void set_template_name(idstring template_name, idstring material_name);
    // Adds a source over the atoms whose material has the name (every atom
    // for the empty name); a new list starts with model_combiner_base.
    void add_shader_parameter_source(CustomSP* source, idstring material_name);
    void add_atom_layer(CustomSP* source, idstring material_name) { add_shader_parameter_source(source, material_name); }

    std::vector<RenderAtom>& atoms() { return _atoms; }
    const std::vector<RenderAtom>& atoms() const { return _atoms; }
    const std::vector<RenderAtom>& whole_atoms() const { return _whole_atoms; }
    std::vector<Material*>& materials() { return _materials; }
    const std::vector<std::vector<RenderAtom>>& technique_atoms() const { return _technique_atoms; }
    ModelAtomParameters& atom_parameters(size_t atom) { return *_parameters[atom]; }
    uint32_t template_generation() const { return _template_generation; }

    bool visible() const { return visibility(); }
    void set_visible(bool visible) { set_visibility(visible); }
    bool skip_frustum_test() const { return _skip_frustum_test; }
    void set_skip_frustum_test(bool skip) { _skip_frustum_test = skip; }
    // NO_FIXED_DEPTH: the view depth is used.
    float sort_depth_override() const { return _sort_depth_override; }
    void set_sort_depth_override(float depth) { _sort_depth_override = depth; }
    bool shadows_disabled() const { return _shadows_disabled; }
    void set_shadows_disabled(bool disabled) { _shadows_disabled = disabled; }
    // Set by the culling groups that file the model; a copy is filed nowhere.
    bool in_culling_group() const { return _in_culling_group; }
    void set_in_culling_group(bool filed) { _in_culling_group = filed; }
    // How far a level-of-detail step has faded out: 1 whole, 0 gone. The
    // step's selection writes it.
    float fade() const { return _fade; }
    void set_fade(float factor) { _fade = factor; }
    // Copies the volume, schedules the render side's copy and publishes the
    // bounds event.
    void set_bounding_volume(const BoundingVolume& bounds);
    void set_draw_callback(ModelDrawCallback* callback) { _draw_callback = callback; }
    LightSet* light_set() const { return _light_set; }
    void set_light_set(LightSet* lights) { _light_set = lights; }
    Bones* bones() const { return _bones; }
    void set_bones(Bones* bones) { _bones = bones; }
    uint32_t flags() const { return _flags; }
    void set_flags(uint32_t flags) { _flags = flags; }
    MaterialGroup* material_group() const { return _material_group; }
    // What a record stores for the materials: the group and an index per atom.
    void set_material_source(MaterialGroup* group, const std::vector<uint32_t>& indices) {
        _material_group = group;
        _material_indices = indices;
    }
    // The sources every atom of a record shares.
    void set_shared_sources(uint32_t primitive_kind, GeometryProducer* geometry, IndexProducer* indices) {
        _primitive_kind = primitive_kind;
        _geometry = geometry;
        _indices = indices;
    }
    const std::vector<uint32_t>& material_indices() const { return _material_indices; }

private:
    void bind_atoms();
    void rebuild_whole_atoms();
    // Whether two atoms may share a draw: the same bone palette when skinned.
    bool palettes_fit(const RenderAtom& a, const RenderAtom& b) const;
    const std::vector<uint32_t>* palette_of(const RenderAtom& atom) const;
    float atom_depth() const;
    bool passes_visibility();
    template <class Visit>
    void for_each_atom_with(idstring material_name, Visit visit);

    std::vector<RenderAtom> _atoms;
    std::vector<RenderAtom> _whole_atoms;
    std::vector<Material*> _materials;
    std::vector<std::unique_ptr<ModelAtomParameters>> _parameters;
    std::vector<std::vector<RenderAtom>> _technique_atoms;
    std::vector<uint32_t> _material_indices;
    MaterialGroup* _material_group = nullptr;
    LightSet* _light_set = nullptr;
    Bones* _bones = nullptr;
    // The record's shared sources, kept for saving.
    uint32_t _primitive_kind = 0;
    GeometryProducer* _geometry = nullptr;
    IndexProducer* _indices = nullptr;
    uint32_t _flags = 0;
    BoundingVolume _bounds;
    BoundingVolume _render_bounds;
    const BoundingVolume* _render_bounds_view;
    uint32_t _template_generation = 0;
    bool _skip_frustum_test = false;
    bool _shadows_disabled = false;
    bool _in_culling_group = false;
    float _sort_depth_override = NO_FIXED_DEPTH;
    float _fade = 1.0f;
    ModelDrawCallback* _draw_callback = nullptr;
};

} // namespace kvl
