#pragma once
// Model: a scene node that draws a mesh as a list of render atoms, each a
// range of one shared vertex and index source drawn with one material. It
// hands the atoms of the current render technique to the render device when
// it is visible in the current camera's frustum, re-resolving their render
// templates whenever the template database has been rebuilt.
#include "korvelx/bounding_volume.h"
#include "korvelx/model_render_atom.h"
#include "korvelx/model_render_context.h"
#include "korvelx/object3d.h"
#include "korvelx/shader_parameter_source.h"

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

// The custom sources layered over an atom's material: the first entry is the
// material itself; look-ups through the list are cached by variable name.
struct ModelAtomLayers {
    std::vector<CustomSP*> sources;
    std::map<idstring, CustomSP*> cached;
};

// The shader parameters of one atom.
class ModelAtomParameters : public ShaderParameterSource {
public:
    Model* model = nullptr;
    Material* material = nullptr;
    uint32_t atom_index = 0;
    // Empty: the material's template is used.
    idstring template_name;
    std::unique_ptr<ModelAtomLayers> layers;

    CustomSP* custom_source() override;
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

class Model : public ScriptReference<Model, Object3D> {
public:
    static constexpr const char* TYPE_NAME = "Model";
    static constexpr uint32_t TYPE_ID = 0x62212D88;
    static constexpr uint32_t FREEZE_VALUES = 4;
    static constexpr float NO_FIXED_DEPTH = FLT_MAX;

    // Registers the never-merging "default" while the registry is empty.
    Model();
    // Atoms, materials, light set, flags, bounds, bones and draw settings,
    // with parameters of its own; no material group.
    Model(const Model& other);
    Model& operator=(const Model&) = delete;
    ~Model() override;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || Object3D::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    // Object3D's script methods, then the class's own.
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
    // Links like a node, then takes each atom's material from the group.
    void post_load() override;
    void freeze(uint32_t flags) override;
    const BoundingVolume& bounding_volume() const override { return _bounds; }

    // True without a current camera; else whether the bounding sphere at the
    // render-side position is inside every plane of its frustum.
    bool check_model() const;
    // The atoms of the current technique, with their depth, when visible.
    virtual void render(RenderDevice& device);
    // Every atom of the atom list with the template and the depth.
    virtual void render_with_template(RenderDevice& device, RenderTemplate* render_template);
    void resolve_render_templates();
    // Atom j takes material j; then templates and technique lists follow.
    // Under threaded rendering this waits for the next freeze.
    void apply_materials();
    // The technique lists: per technique with a merger, atoms with a pass for
    // it, consecutive atoms the merger accepts drawn as one.
    virtual void build_technique_atoms();
    virtual bool is_instanced() const { return false; }

    // The first atom carrying the material answers its template name, or its
    // material's when that is empty and explicit_only is clear. An absent
    // material is a failed check.
    idstring template_name_of_material(idstring material_name, bool explicit_only) const;
    // Takes the source out of the layer lists of the atoms whose material has
    // the name (every atom for the empty name).
    void remove_atom_layer(CustomSP* source, idstring material_name);
    // The first atom's index count / 3; 0 without atoms.
    uint32_t triangle_count() const;
    // The first atom whose material has the name, or null.
    RenderAtom* find_atom(idstring material_name);
    std::vector<RenderAtom*> atoms_with_material(idstring material_name);
    // Every atom of every list gets a copy of the producers.
    void set_geometry_producers(const std::vector<GeometryProducer*>& producers);
    // The first producer's source geometry count, else what it describes.
    uint32_t vertex_count() const;
    // The box and sphere of the first producer's source positions; flags 0
    // without positions.
    BoundingVolume optimal_bounding_volume() const;

    // Replaces the atoms and their materials (lists of one length); each atom
    // gets parameters of its own.
    void set_atoms(const std::vector<RenderAtom>& atoms, const std::vector<Material*>& materials);
    void set_template_name(idstring template_name, idstring material_name);
    // Adds a layer over the atoms whose material has the name (every atom
    // for the empty name); the material is the first entry of a new list.
    void add_atom_layer(CustomSP* source, idstring material_name);

    std::vector<RenderAtom>& atoms() { return _atoms; }
    const std::vector<RenderAtom>& atoms() const { return _atoms; }
    std::vector<Material*>& materials() { return _materials; }
    const std::vector<std::vector<RenderAtom>>& technique_atoms() const { return _technique_atoms; }
    ModelAtomParameters& atom_parameters(size_t atom) { return *_parameters[atom]; }
    uint32_t template_generation() const { return _template_generation; }

    bool visible() const { return _visible; }
    void set_visible(bool visible);
    // The script's view of the flag: a new value is stored and scheduled.
    bool visibility() const override { return _visible; }
    void set_visibility(bool visible) override {
        if (visible != _visible)
            set_visible(visible);
    }
    bool always_draw() const { return _always_draw; }
    void set_always_draw(bool always_draw) { _always_draw = always_draw; }
    // NO_FIXED_DEPTH: the view depth is used.
    float fixed_depth() const { return _fixed_depth; }
    void set_fixed_depth(float depth) { _fixed_depth = depth; }
    void set_bounding_volume(const BoundingVolume& bounds) { _bounds = bounds; }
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
    float atom_depth() const;
    bool passes_visibility();
    template <class Visit>
    void for_each_atom_with(idstring material_name, Visit visit);

    std::vector<RenderAtom> _atoms;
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
    uint32_t _template_generation = 0;
    bool _visible = true;
    bool _always_draw = false;
    float _fixed_depth = NO_FIXED_DEPTH;
    ModelDrawCallback* _draw_callback = nullptr;
};

} // namespace kvl
