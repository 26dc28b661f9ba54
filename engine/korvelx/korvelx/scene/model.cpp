#include "korvelx/scene/model.h"

#include "korvelx/objects/object_file_error.h"
#include "korvelx/geometry/bones.h"
#include "korvelx/scene/camera.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/light_set.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/material_group.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_collector.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/render/render_device.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/materials/texture_channels.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/geometry/vertex_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvl {

namespace {
std::string model_name_text(idstring name) { return name.is_null() ? std::string() : std::string(name.c_str()); }
} // namespace

ModelRenderContext& model_render_context() {
    static ModelRenderContext context;
    return context;
}

CustomSP* model_combiner_base(Material* material) {
    if (material && material->custom_override())
        return material->custom_override();
    return material;
}

CustomSP* ModelAtomParameters::custom_source() {
    if (layers)
        return layers.get();
    return material;
}

Texture* ModelAtomParameters::texture(uint32_t channel) {
    return material && channel < TEXTURE_CHANNEL_COUNT ? material->texture_in(channel) : nullptr;
}

const Matrix4& ModelAtomParameters::world() {
    return model ? model->render_world_transform() : Matrix4::identity();
}

const float* ModelAtomParameters::diffuse_color() { return material ? material->diffuse() : nullptr; }

Light* ModelAtomParameters::light(int32_t index, bool second_list) {
    const LightSet* lights = model && !second_list ? model->light_set() : nullptr;
    if (!lights || index < 0)
        return nullptr;
    // A switched-off light lights nothing and takes no slot: the effects'
    // idle pooled lights leave the slots to the lights that shine.
    for (Light* light : lights->render_lights())
        if (light && light->render_values().enabled != 0.0f && index-- == 0)
            return light;
    return nullptr;
}

RenderTemplate* material_render_template(const Material* material, ModelTemplateSource* templates) {
    if (!material || !templates)
        return nullptr;
    return material->render_template([templates](idstring name) { return templates->find(name); });
}

Model::Model() : _render_bounds_view(threaded_rendering() ? &_render_bounds : &_bounds) {
    // Before any render interface registers its mergers, "default" never merges.
    if (atom_mergers().empty())
        register_atom_merger(idstring("default"), &never_merge_atoms);
}

// Fresh parameters of its own: post_clone binds them once the references
// are patched.
Model::Model(const Model& other)
    : ScriptReference<Model, RenderableObject3D>(other), _atoms(other._atoms), _materials(other._materials),
      _material_indices(other._material_indices), _light_set(other._light_set), _bones(other._bones),
      _primitive_kind(other._primitive_kind), _geometry(other._geometry), _indices(other._indices),
      _flags(other._flags), _bounds(other._bounds), _render_bounds(other._bounds),
      _render_bounds_view(threaded_rendering() ? &_render_bounds : &_bounds),
      _skip_frustum_test(other._skip_frustum_test), _shadows_disabled(other._shadows_disabled),
      _sort_depth_override(other._sort_depth_override) {
    bind_atoms();
}

Model::~Model() = default;

void Model::collect_references(ReferenceCollector& collector) {
    Object3D::collect_references(collector);
    for (RenderAtom& atom : _atoms)
        for (GeometryProducer* producer : atom.geometry)
            collector.collect(producer);
    collector.collect(_bones);
}

void Model::patch_references(CloneMapping& mapping) {
    Object3D::patch_references(mapping);
    for (RenderAtom& atom : _atoms)
        for (GeometryProducer*& producer : atom.geometry)
            producer = mapping.lookup(producer);
    _bones = mapping.lookup(_bones);
}

void Model::post_clone() {
    RenderableObject3D::post_clone();
    bind_atoms();
}

void Model::load(Archive& archive, ReferenceMap& references) {
    RenderableObject3D::load(archive, references);
    _primitive_kind = read_u32(archive);
    const uint32_t geometry_id = read_u32(archive);
    const uint32_t indices_id = read_u32(archive);
    const uint32_t count = read_u32(archive);
    // Records are outside input: the count must fit before anything is sized.
    archive.check_count(count, 24);
    std::vector<RenderAtom> atoms(count);
    std::vector<uint32_t> material_indices(count);
    for (uint32_t i = 0; i < count; ++i) {
        RenderAtom& atom = atoms[i];
        atom.atom_word = read_u32(archive);
        atom.first_vertex = read_u32(archive);
        atom.primitive_count = read_u32(archive);
        atom.first_index = read_u32(archive);
        atom.vertex_count = read_u32(archive);
        material_indices[i] = read_u32(archive);
        atom.primitive_kind = _primitive_kind;
        atom.geometry.assign(1, nullptr);
    }
    const uint32_t group_id = read_u32(archive);
    const uint32_t light_set_id = read_u32(archive);
    const uint32_t flags = read_u32(archive);
    BoundingVolume bounds;
    bounds.min = read_vector3(archive);
    bounds.max = read_vector3(archive);
    bounds.radius = read_f32(archive);
    bounds.flags = read_u32(archive);
    const uint32_t bones_id = read_u32(archive);

    // The group comes earlier in the stream, so it is known here; every
    // material index must name one of its entries.
    MaterialGroup* group = nullptr;
    references.request_ref(group_id, &group);
    if (group_id != 0 && !group)
        throw_object_file_error(archive, "The material group of model " + model_name_text(name()) + " must precede it");
    const size_t group_size = group ? group->materials().size() : 0;
    for (uint32_t index : material_indices)
        if (index >= group_size)
            throw_object_file_error(archive, "Model atom material index out of range of its material group");

    _atoms = std::move(atoms);
    _material_indices = std::move(material_indices);
    _material_group = group;
    _flags = flags;
    _bounds = bounds;
    // Not drawn before it is loaded.
    _render_bounds = bounds;
    _materials.assign(count, nullptr);
    _parameters.clear();
    for (uint32_t i = 0; i < count; ++i)
        _parameters.push_back(std::make_unique<ModelAtomParameters>());
    references.request_ref(geometry_id, &_geometry);
    references.request_ref(indices_id, &_indices);
    for (RenderAtom& atom : _atoms) {
        references.request_ref(geometry_id, &atom.geometry[0]);
        references.request_ref(indices_id, &atom.indices);
    }
    references.request_ref(light_set_id, &_light_set);
    references.request_ref(bones_id, &_bones);
}

void Model::save(Archive& archive, CloneMapping& references) {
    RenderableObject3D::save(archive, references);
    write_u32(archive, _primitive_kind);
    write_u32(archive, references.reference_id(_geometry));
    write_u32(archive, references.reference_id(_indices));
    write_u32(archive, static_cast<uint32_t>(_atoms.size()));
    for (size_t i = 0; i < _atoms.size(); ++i) {
        const RenderAtom& atom = _atoms[i];
        write_u32(archive, atom.atom_word);
        write_u32(archive, atom.first_vertex);
        write_u32(archive, atom.primitive_count);
        write_u32(archive, atom.first_index);
        write_u32(archive, atom.vertex_count);
        write_u32(archive, i < _material_indices.size() ? _material_indices[i] : 0);
    }
    write_u32(archive, references.reference_id(_material_group));
    write_u32(archive, references.reference_id(_light_set));
    write_u32(archive, _flags);
    write_vector3(archive, _bounds.min);
    write_vector3(archive, _bounds.max);
    write_f32(archive, _bounds.radius);
    write_u32(archive, _bounds.flags);
    write_u32(archive, references.reference_id(_bones));
}

void Model::post_load() {
    RenderableObject3D::post_load();
    if (_material_group)
        for (size_t i = 0; i < _atoms.size(); ++i)
            _materials[i] = _material_group->materials()[_material_indices[i]];
    bind_atoms();
    // The scene-model loader sets the bits from the scene's description.
    _flags = 0;
}

void Model::bind_atoms() {
    _parameters.resize(_atoms.size());
    _materials.resize(_atoms.size(), nullptr);
    for (size_t i = 0; i < _atoms.size(); ++i) {
        if (!_parameters[i])
            _parameters[i] = std::make_unique<ModelAtomParameters>();
        ModelAtomParameters& parameters = *_parameters[i];
        parameters.model = this;
        parameters.material = _materials[i];
        parameters.atom_index = static_cast<uint32_t>(i);
        if (parameters.layers)
            parameters.layers->replace_first(model_combiner_base(_materials[i]));
        _atoms[i].parameters = &parameters;
        _atoms[i].instance_key = atom_key(_materials[i]);
    }
    rebuild_whole_atoms();
}

void Model::rebuild_whole_atoms() {
    _whole_atoms.clear();
    if (_bones) {
        _whole_atoms = _atoms;
        return;
    }
    if (_atoms.empty())
        return;
    const RenderAtom& first = _atoms.front();
    RenderAtom whole;
    whole.atom_word = first.atom_word;
    whole.primitive_kind = first.primitive_kind;
    whole.parameters = first.parameters;
    whole.geometry = first.geometry;
    whole.instance_key = first.instance_key;
    whole.indices = first.indices;
    whole.vertex_count = vertex_count();
    whole.primitive_count = triangle_count();
    _whole_atoms.push_back(std::move(whole));
}

idstring Model::atom_key(const Material* material) const {
    std::string key;
    const idstring prefix = key_prefix();
    if (!prefix.is_null() && !prefix.empty())
        key = model_name_text(prefix) + ":";
    const std::string own = model_name_text(name());
    key += own.empty() ? std::string("MODEL_WITHOUT_NAME") : own;
    if (material)
        key += ":" + model_name_text(material->name());
    return idstring(key.c_str());
}

void Model::set_bounding_volume(const BoundingVolume& bounds) {
    _bounds = bounds;
    schedule_render_state(FREEZE_BOUNDS);
    publish(EVENT_BOUNDS);
}

void Model::set_atoms(const std::vector<RenderAtom>& atoms, const std::vector<Material*>& materials) {
    KVL_CHECK_MSG(atoms.size() == materials.size(), "atoms.size() == materials.size()");
    _atoms = atoms;
    _materials = materials;
    _parameters.clear();
    _technique_atoms.clear();
    bind_atoms();
}

void Model::freeze(uint32_t flags) {
    RenderableObject3D::freeze(flags);
    if (flags & FREEZE_VALUES)
        refresh_materials();
    if (flags & FREEZE_BOUNDS)
        _render_bounds = _bounds;
}

void Model::refresh_materials() {
    bind_atoms();
    resolve_render_templates();
    build_technique_atoms();
}

bool Model::check_model() const {
    const Camera* camera = model_render_context().camera;
    if (!camera)
        return true;
    const Vector3 c = render_world_transform().translation();
    const float r = render_bounding_volume().radius;
    for (const FrustumPlane& plane : camera->render_frustum())
        if (dot(plane.normal, c - plane.point) < -r)
            return false;
    return true;
}

bool Model::passes_visibility() {
    if (!render_visibility() || (!_skip_frustum_test && !check_model()))
        return false;
    if (_draw_callback)
        _draw_callback->before_draw(*this);
    if (_bones)
        _bones->update();
    return true;
}

float Model::atom_depth() const {
    if (_sort_depth_override != NO_FIXED_DEPTH)
        return _sort_depth_override;
    const Camera* camera = model_render_context().camera;
    if (!camera)
        return 0.0f;
    const Vector3 c = render_world_transform().translation();
    const Matrix4& v = camera->render_view();
    return c.x * v.m[0][2] + c.y * v.m[1][2] + c.z * v.m[2][2] + v.m[3][2];
}

void Model::render(RenderDevice& device) {
    if (!passes_visibility())
        return;
    const ModelRenderContext& context = model_render_context();
    if (context.templates && context.templates->generation() != _template_generation)
        resolve_render_templates();
    if (context.technique >= _technique_atoms.size())
        return;
    std::vector<RenderAtom>& list = _technique_atoms[context.technique];
    if (!device.immediate_mode()) {
        const float depth = atom_depth();
        for (RenderAtom& atom : list)
            atom.sort_depth = depth;
    }
    for (const RenderAtom& atom : list)
        device.submit_indexed_atom(atom);
}

void Model::render_with_template(RenderDevice& device, RenderTemplate* render_template) {
    if (!passes_visibility())
        return;
    const float depth = atom_depth();
    for (RenderAtom& atom : _whole_atoms) {
        atom.render_template = render_template;
        atom.sort_depth = depth;
        device.submit_indexed_atom(atom);
    }
}

void Model::resolve_render_templates() {
    ModelTemplateSource* templates = model_render_context().templates;
    for (size_t i = 0; i < _atoms.size(); ++i) {
        const ModelAtomParameters& parameters = *_parameters[i];
        const idstring name = parameters.template_name;
        if (name.is_null() || name.empty())
            _atoms[i].render_template = material_render_template(parameters.material, templates);
        else
            _atoms[i].render_template = templates ? templates->find(name) : nullptr;
    }
    // An atom's source may stand in for the model's own (a gui unit patches
    // them): the material comes from the atom's own parameters.
    for (auto& list : _technique_atoms)
        for (RenderAtom& atom : list) {
            const ModelAtomParameters* parameters = nullptr;
            for (size_t i = 0; i < _atoms.size() && !parameters; ++i)
                if (_atoms[i].parameters == atom.parameters)
                    parameters = _parameters[i].get();
            atom.render_template = material_render_template(parameters ? parameters->material : nullptr, templates);
        }
    _template_generation = templates ? templates->generation() : 0;
}

void Model::apply_materials() {
    if (threaded_rendering()) {
        schedule_render_state(FREEZE_VALUES);
        return;
    }
    refresh_materials();
}

void Model::build_technique_atoms() {
    ModelTemplateSource* templates = model_render_context().templates;
    const std::vector<idstring> none;
    const std::vector<idstring>& techniques = templates ? templates->technique_names() : none;
    _technique_atoms.assign(techniques.size() + 1, {});
    for (size_t t = 0; t < techniques.size(); ++t) {
        const AtomMerger merger = find_atom_merger(techniques[t]);
        if (!merger)
            continue;
        std::vector<RenderAtom>& list = _technique_atoms[t];
        const RenderAtom* opening = nullptr;
        for (const RenderAtom& atom : _atoms) {
            if (!list.empty() && merger(atom, *opening) && palettes_fit(atom, list.back())) {
                RenderAtom& entry = list.back();
                const uint32_t end =
                    std::max(entry.first_vertex + entry.vertex_count, atom.first_vertex + atom.vertex_count);
                entry.primitive_count += atom.primitive_count;
                entry.first_vertex = std::min(entry.first_vertex, atom.first_vertex);
                entry.vertex_count = end - entry.first_vertex;
                continue;
            }
            // An atom whose template has no pass for the technique is not drawn in it.
            RenderTemplate* tmpl = atom.render_template;
            if (!tmpl || t >= tmpl->entries().size() || tmpl->entries()[t].first.empty())
                continue;
            list.push_back(atom);
            opening = &atom;
        }
    }
}

const std::vector<uint32_t>* Model::palette_of(const RenderAtom& atom) const {
    const auto* parameters = dynamic_cast<const ModelAtomParameters*>(atom.parameters);
    if (!_bones || !parameters || parameters->atom_index >= _bones->bone_sets.size())
        return nullptr;
    return &_bones->bone_sets[parameters->atom_index];
}

// Bone indices in the vertices are palette positions, so only atoms with the
// same palette can share a draw.
bool Model::palettes_fit(const RenderAtom& a, const RenderAtom& b) const {
    if (!_bones)
        return true;
    const std::vector<uint32_t>* first = palette_of(a);
    const std::vector<uint32_t>* second = palette_of(b);
    if (!first || !second)
        return first == second;
    return *first == *second;
}

void Model::optimize_atom_order() {
    const AtomMerger merger = find_atom_merger(idstring("default"));
    if (!merger) {
        log_err << "[Model::optimize_atom_order] No merger function provided for 'default' render technique. "
                << std::endl;
        return;
    }
    if (_atoms.empty() || !_atoms.front().indices)
        return;
    Topology* topology = _atoms.front().indices->topology();
    if (!topology || topology->indices().empty())
        return;
    const std::vector<uint16_t>& old_indices = topology->indices();
    // Records are outside input: every range must lie in the index data
    // before anything is moved.
    for (const RenderAtom& atom : _atoms)
        KVL_CHECK_MSG(uint64_t(atom.first_index) + 3ull * atom.primitive_count <= old_indices.size(),
                      "Atom index range past the index data of model " + model_name_text(name()));

    std::vector<std::vector<size_t>> groups;
    for (size_t i = 0; i < _atoms.size(); ++i) {
        bool placed = false;
        for (std::vector<size_t>& group : groups) {
            const RenderAtom& opening = _atoms[group.front()];
            if (merger(_atoms[i], opening) && palettes_fit(_atoms[i], opening)) {
                group.push_back(i);
                placed = true;
                break;
            }
        }
        if (!placed)
            groups.push_back({i});
    }

    std::vector<RenderAtom> atoms;
    std::vector<Material*> materials;
    std::vector<std::unique_ptr<ModelAtomParameters>> parameters;
    std::vector<uint32_t> material_indices;
    std::vector<std::vector<uint32_t>> bone_sets;
    std::vector<std::vector<Matrix4*>> palettes;
    std::vector<uint16_t> indices;
    for (const std::vector<size_t>& group : groups)
        for (size_t i : group) {
            RenderAtom atom = _atoms[i];
            atom.first_index = static_cast<uint32_t>(indices.size());
            const auto from = old_indices.begin() + _atoms[i].first_index;
            indices.insert(indices.end(), from, from + 3 * size_t(_atoms[i].primitive_count));
            atoms.push_back(std::move(atom));
            materials.push_back(_materials[i]);
            parameters.push_back(std::move(_parameters[i]));
            if (i < _material_indices.size())
                material_indices.push_back(_material_indices[i]);
            if (_bones && i < _bones->bone_sets.size())
                bone_sets.push_back(_bones->bone_sets[i]);
            if (_bones && i < _bones->palettes.size())
                palettes.push_back(_bones->palettes[i]);
        }
    _atoms = std::move(atoms);
    _materials = std::move(materials);
    _parameters = std::move(parameters);
    if (material_indices.size() == _atoms.size())
        _material_indices = std::move(material_indices);
    if (_bones && bone_sets.size() == _atoms.size()) {
        _bones->bone_sets = std::move(bone_sets);
        if (palettes.size() == _atoms.size())
            _bones->palettes = std::move(palettes);
    }
    topology->set_indices(std::move(indices));
    _atoms.front().indices->increment_version();
    // Renumbers atom_index, re-points parameters and rebuilds whole_atoms.
    bind_atoms();
}

template <class Visit>
void Model::for_each_atom_with(idstring material_name, Visit visit) {
    const bool every = material_name.is_null() || material_name.empty();
    for (size_t i = 0; i < _atoms.size(); ++i) {
        const Material* material = _parameters[i]->material;
        if (every || (material && material->name() == material_name))
            visit(i);
    }
}

idstring Model::template_name_of_material(idstring material_name, bool explicit_only) const {
    for (size_t i = 0; i < _atoms.size(); ++i) {
        const ModelAtomParameters& parameters = *_parameters[i];
        if (!parameters.material || parameters.material->name() != material_name)
            continue;
        if (explicit_only || !(parameters.template_name.is_null() || parameters.template_name.empty()))
            return parameters.template_name;
        return parameters.material->render_template_name();
    }
    KVL_CHECK_MSG(false, "No atom of the model carries the material " +
                             std::string(material_name.is_null() ? "" : material_name.c_str()));
    return {};
}

void Model::add_shader_parameter_source(CustomSP* source, idstring material_name) {
    for_each_atom_with(material_name, [&](size_t i) {
        ModelAtomParameters& parameters = *_parameters[i];
        if (!parameters.layers) {
            parameters.layers = std::make_unique<CustomSPCombiner>();
            parameters.layers->append(model_combiner_base(parameters.material));
        }
        parameters.layers->append(source);
    });
}

void Model::remove_atom_layer(CustomSP* source, idstring material_name) {
    for_each_atom_with(material_name, [&](size_t i) {
        ModelAtomParameters& parameters = *_parameters[i];
        if (!parameters.layers)
            return;
        parameters.layers->remove(source);
        if (parameters.layers->sources().size() <= 1)
            parameters.layers.reset();
    });
}

void Model::set_template_name(idstring template_name, idstring material_name) {
    for_each_atom_with(material_name, [&](size_t i) { _parameters[i]->template_name = template_name; });
}

uint32_t Model::triangle_count() const {
    if (_atoms.empty() || !_atoms.front().indices)
        return 0;
    // A stored topology answers with what it loaded: the render thread may
    // be releasing its CPU copy, and the device's buffer still holds them.
    if (const Topology* topology = _atoms.front().indices->topology())
        return topology->loaded_index_count() / 3;
    uint32_t primitive_type = 0, count = 0;
    _atoms.front().indices->describe(primitive_type, count);
    return count / 3;
}

RenderAtom* Model::find_atom(idstring material_name) {
    for (size_t i = 0; i < _atoms.size(); ++i)
        if (_parameters[i]->material && _parameters[i]->material->name() == material_name)
            return &_atoms[i];
    return nullptr;
}

std::vector<RenderAtom*> Model::atoms_with_material(idstring material_name) {
    std::vector<RenderAtom*> found;
    for (size_t i = 0; i < _atoms.size(); ++i)
        if (_parameters[i]->material && _parameters[i]->material->name() == material_name)
            found.push_back(&_atoms[i]);
    return found;
}

void Model::set_geometry_producers(const std::vector<GeometryProducer*>& producers) {
    for (RenderAtom& atom : _atoms)
        atom.geometry = producers;
    for (auto& list : _technique_atoms)
        for (RenderAtom& atom : list)
            atom.geometry = producers;
}

uint32_t Model::vertex_count() const {
    if (_atoms.empty() || _atoms.front().geometry.empty() || !_atoms.front().geometry.front())
        return 0;
    GeometryProducer* producer = _atoms.front().geometry.front();
    // As for the indices: what the geometry loaded, whether or not its CPU
    // copy is still there.
    if (const Geometry* geometry = producer->geometry())
        return geometry->loaded_vertex_count();
    ChannelList channels;
    uint32_t count = 0;
    producer->describe(channels, count);
    return count;
}

BoundingVolume Model::optimal_bounding_volume() const {
    BoundingVolume volume;
    if (_atoms.empty() || _atoms.front().geometry.empty() || !_atoms.front().geometry.front())
        return volume;
    GeometryProducer* producer = _atoms.front().geometry.front();
    Geometry* geometry = producer->geometry();
    if (!geometry)
        return volume;
    ChannelList channels;
    uint32_t count = 0;
    producer->describe(channels, count);
    const vertexstream stream(*geometry);
    if (count == 0 || !stream.has_channel(CK_POSITION))
        return volume;
    count = std::min(count, geometry->vertex_count());
    const vertexstream::channel_base positions = stream.find_channel(CK_POSITION);
    Vector3 low(FLT_MAX, FLT_MAX, FLT_MAX), high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    std::vector<Vector3> points(count);
    for (uint32_t i = 0; i < count; ++i) {
        float p[3];
        std::memcpy(p, positions.element(i), sizeof p);
        points[i] = {p[0], p[1], p[2]};
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], p[k]);
            high[k] = std::max(high[k], p[k]);
        }
    }
    volume.min = low;
    volume.max = high;
    const Vector3 centre = low + (high - low) * 0.5f;
    for (const Vector3& p : points)
        volume.radius = std::max(volume.radius, (p - centre).length());
    volume.flags = BoundingVolume::BOX_VALID | BoundingVolume::SPHERE_VALID;
    return volume;
}

} // namespace kvl
