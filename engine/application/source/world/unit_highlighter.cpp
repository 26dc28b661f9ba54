#include "world/unit_highlighter.h"

#include "culling/culling_group.h"
#include "culling/culling_manager.h"
#include "culling/lod_renderable.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/geometry/bones.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/vertex_channel.h"
#include "korvelx/render/render_device.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/text/text_format.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace {
namespace unit_highlighter_detail {

bool name_matches(kvl::idstring name, const std::vector<kvl::idstring>& filter) {
    const std::string text = name.to_string();
    return std::any_of(filter.begin(), filter.end(),
                       [&](kvl::idstring pattern) { return kvl::wildcard_match(text, pattern.to_string()); });
}

// The type of the first "bone_weights" channel the atom's streams declare;
// CT_NONE when none does.
uint32_t bone_weight_type(const kvl::RenderAtom& atom) {
    for (kvl::GeometryProducer* stream : atom.geometry) {
        if (!stream)
            continue;
        kvl::ChannelList channels;
        uint32_t vertex_count = 0;
        stream->describe(channels, vertex_count);
        for (const kvl::ChannelDecl& channel : channels)
            if (channel.key == kvl::CK_BONE_WEIGHTS)
                return channel.type;
    }
    return kvl::CT_NONE;
}

UnitHighlighter::MaterialSlot slot_for(const kvl::Model& model, const kvl::RenderAtom& atom, bool& none) {
    none = false;
    if (model.is_instanced())
        return UnitHighlighter::BATCHED;
    if (!model.bones())
        return UnitHighlighter::STATIC;
    switch (bone_weight_type(atom)) {
    case kvl::CT_FLOAT2: return UnitHighlighter::WEIGHTS2;
    case kvl::CT_FLOAT3: return UnitHighlighter::WEIGHTS3;
    case kvl::CT_FLOAT4: return UnitHighlighter::WEIGHTS4;
    default: none = true; return UnitHighlighter::STATIC;
    }
}

// The depth the model's atoms of the current technique carry this frame (the
// culling query draws the models before the highlights); 0 without any.
float model_sort_depth(const kvl::Model& model) {
    const uint32_t technique = kvl::model_render_context().technique;
    const auto& lists = model.technique_atoms();
    if (technique >= lists.size() || lists[technique].empty())
        return 0.0f;
    return lists[technique].front().sort_depth;
}

// The highlight lies on the model's own surface and wins the depth test only
// when drawn after it: a hair behind the model's depth, so that a layer
// sorting front to back places it after the model's atoms of its template
// whatever reached the device first. A batched model's atoms reach the device
// later, as their batch at the depth of all its instances: its highlight goes
// behind everything of its template.
float highlight_sort_depth(const kvl::Model& model) {
    if (model.is_instanced())
        return std::numeric_limits<float>::max();
    return std::nextafter(model_sort_depth(model), std::numeric_limits<float>::max());
}

} // namespace unit_highlighter_detail
} // namespace

using namespace unit_highlighter_detail;

kvl::CustomSP* UnitHighlighter::HighlightParameters::custom_source() {
    return shared_layers ? shared_layers : ModelAtomParameters::custom_source();
}

UnitHighlighter::Highlight::Highlight(UnitHighlighter& highlighter,
                                      const std::array<kvl::Material*, SLOT_COUNT>& materials, kvl::Model& model)
    : _atoms(model.atoms()) {
    kvl::ModelTemplateSource* templates = kvl::model_render_context().templates;
    _parameters.reserve(_atoms.size());
    for (size_t i = 0; i < _atoms.size(); ++i) {
        kvl::RenderAtom& atom = _atoms[i];
        auto* own = dynamic_cast<kvl::ModelAtomParameters*>(atom.parameters);
        if (!own)
            own = &model.atom_parameters(i);
        auto copy = std::make_unique<HighlightParameters>();
        copy->set_weight(own->weight());
        copy->model = own->model;
        copy->atom_index = own->atom_index;
        copy->template_name = own->template_name;
        // The model's combined sources stay the model's: the copy only
        // refers to them.
        copy->shared_layers = own->layers.get();

        bool none = false;
        const MaterialSlot slot = slot_for(model, atom, none);
        kvl::Material* material = none ? nullptr : materials[slot];
        copy->material = material;
        atom.parameters = copy.get();
        atom.render_template = material ? kvl::material_render_template(material, templates) : nullptr;
        atom.instance_key = highlighter.highlight_name(atom.instance_key);
        _parameters.push_back(std::move(copy));
    }
}

UnitHighlighter::Unit::Unit(UnitHighlighter& highlighter, ::Unit& unit, const Config& config,
                            const std::vector<kvl::idstring>& name_filter, CullingManager* culling)
    : _highlighter(highlighter), _unit(&unit) {
    if (culling) {
        _group.reset(culling->create_group(nullptr, 1, true, nullptr, nullptr));
        _group->add_object(this);
    }
    SceneModel* scene_model = unit.scene_model();
    if (!scene_model)
        return;
    // Level-of-detail renderables come from the model's renderables, after
    // the plain models, and their steps draw through them only.
    std::vector<LodRenderable*> lods;
    std::set<const kvl::Renderable*> steps;
    for (kvl::Renderable* each : scene_model->renderables())
        if (auto* lod = dynamic_cast<LodRenderable*>(each)) {
            lods.push_back(lod);
            for (const LodRenderable::Step& step : lod->steps())
                steps.insert(step.model);
        }
    for (kvl::Object3D* object : scene_model->objects()) {
        if (!object || !object->is_a(kvl::Model::TYPE_ID))
            continue;
        auto* model = static_cast<kvl::Model*>(object);
        if (!steps.count(model) && name_matches(model->name(), name_filter))
            _objects.push_back(model);
    }
    for (LodRenderable* lod : lods)
        if (!steps.count(lod))
            _objects.push_back(lod);
    for (size_t slot = 0; slot < SLOT_COUNT; ++slot) {
        const kvl::idstring name = config.materials[slot];
        // The static and 2-weight materials are always looked up.
        const bool always = slot == STATIC || slot == WEIGHTS2;
        if (always || (!name.is_null() && !name.empty()))
            _materials[slot] = scene_model->find_material(name);
    }
}

UnitHighlighter::Unit::~Unit() {
    // The group goes first: it takes this renderable out of drawing.
    _group.reset();
}

UnitHighlighter::Highlight* UnitHighlighter::Unit::find_highlight(const kvl::Model* model) const {
    for (const auto& [drawn, highlight] : _highlights)
        if (drawn == model)
            return highlight.get();
    return nullptr;
}

const UnitHighlighter::Highlight* UnitHighlighter::Unit::highlight_of(const kvl::Model* model) const {
    return find_highlight(model);
}

void UnitHighlighter::Unit::render(kvl::RenderDevice& device) {
    for (kvl::Renderable* object : _objects) {
        if (!object->render_visibility())
            continue;
        kvl::Model* model = nullptr;
        if (object->is_a(kvl::Model::TYPE_ID))
            model = static_cast<kvl::Model*>(static_cast<kvl::RenderableObject3D*>(object));
        else if (object->is_a(LodRenderable::TYPE_ID))
            model = dynamic_cast<kvl::Model*>(
                static_cast<LodRenderable*>(static_cast<kvl::RenderableObject3D*>(object))->select_lod(false));
        if (!model)
            continue;
        if (model->bones())
            model->bones()->update();
        Highlight* highlight = find_highlight(model);
        if (!highlight) {
            _highlights.emplace_back(model, std::make_unique<Highlight>(_highlighter, _materials, *model));
            highlight = _highlights.back().second.get();
        }
        if (!device.immediate_mode())
            highlight->set_sort_depth(highlight_sort_depth(*model));
        // An atom whose highlight material is missing has no template: the
        // device would draw nothing for it, so it is not handed over.
        for (const kvl::RenderAtom& atom : highlight->atoms())
            if (atom.render_template)
                device.submit_indexed_atom(atom);
    }
}

UnitHighlighter::UnitHighlighter(CullingManager* culling) : _culling(culling) {}

UnitHighlighter::~UnitHighlighter() = default;

void UnitHighlighter::add_unit(::Unit& unit, kvl::idstring config) {
    const auto found =
        std::find_if(_configs.begin(), _configs.end(), [config](const Config& each) { return each.name == config; });
    if (found == _configs.end())
        throw kvl::ErrorWithCStack("[UnitHighlighter] Could not find config named: " + config.to_string());
    if (find(&unit))
        return;
    _units.push_back(std::make_unique<Unit>(*this, unit, *found, _name_filter, _culling));
}

void UnitHighlighter::remove_unit(const ::Unit* unit) {
    const auto found = std::find_if(_units.begin(), _units.end(),
                                    [unit](const std::unique_ptr<Unit>& each) { return each->unit() == unit; });
    if (found == _units.end())
        return;
    // Out of the list before it goes, so nothing reaches it half destroyed.
    std::unique_ptr<Unit> gone = std::move(*found);
    *found = std::move(_units.back());
    _units.pop_back();
}

const UnitHighlighter::Unit* UnitHighlighter::find(const ::Unit* unit) const {
    for (const auto& each : _units)
        if (each->unit() == unit)
            return each.get();
    return nullptr;
}

kvl::idstring UnitHighlighter::highlight_name(kvl::idstring atom_name) {
    if (!_names)
        _names = std::make_unique<kvl::SymbolTable>();
    const std::string text = "Highlight::" + atom_name.to_string();
    return _names->intern(text.c_str(), false);
}
