// The atom-merge registry: which atoms of a model may be drawn together, per
// merge-group name.
#include "korvelx/materials/material.h"
#include "korvelx/scene/model.h"
#include "korvelx/materials/render_template.h"

#include <algorithm>

namespace kvl {

namespace {

std::vector<AtomMergerEntry>& model_merge_registry() {
    static std::vector<AtomMergerEntry> registry;
    return registry;
}

Material* model_merge_atom_material(const RenderAtom& atom) {
    const auto* parameters = dynamic_cast<const ModelAtomParameters*>(atom.parameters);
    return parameters ? parameters->material : nullptr;
}

// The atom's shadow pass: its template's entry at the technique's index, an
// entry past the end of the list counting as none.
std::pair<idstring, uint32_t> model_merge_shadow_entry(RenderTemplate& render_template, size_t technique) {
    auto& entries = render_template.entries();
    return technique < entries.size() ? entries[technique] : std::pair<idstring, uint32_t>{idstring(), 0};
}

} // namespace

void register_atom_merger(idstring name, AtomMerger merger) {
    auto& registry = model_merge_registry();
    for (AtomMergerEntry& entry : registry)
        if (entry.name == name) {
            entry.merger = merger;
            return;
        }
    registry.push_back({name, merger});
}

AtomMerger find_atom_merger(idstring name) {
    for (const AtomMergerEntry& entry : model_merge_registry())
        if (entry.name == name)
            return entry.merger;
    return nullptr;
}

const std::vector<AtomMergerEntry>& atom_mergers() { return model_merge_registry(); }

void reset_atom_mergers() { model_merge_registry().clear(); }

bool never_merge_atoms(const RenderAtom&, const RenderAtom&) { return false; }

bool merge_equivalent_materials(const RenderAtom& a, const RenderAtom& b) {
    Material* first = model_merge_atom_material(a);
    Material* second = model_merge_atom_material(b);
    if (!first || !second)
        return false;
    ModelTemplateSource* templates = model_render_context().templates;
    if (!templates)
        return false;
    return first->equivalent(*second, [templates](idstring name) { return templates->find(name); });
}

bool merge_equal_shadow_passes(const RenderAtom& a, const RenderAtom& b) {
    if (!a.render_template || !b.render_template)
        return false;
    ModelTemplateSource* templates = model_render_context().templates;
    size_t technique = SIZE_MAX;
    if (templates) {
        const auto& names = templates->technique_names();
        const auto found = std::find(names.begin(), names.end(), idstring("shadow_caster"));
        if (found != names.end())
            technique = static_cast<size_t>(found - names.begin());
    }
    return model_merge_shadow_entry(*a.render_template, technique) ==
           model_merge_shadow_entry(*b.render_template, technique);
}

void register_render_interface_mergers(bool keep_materials) {
    register_atom_merger(idstring("shadow_caster"), keep_materials ? &never_merge_atoms : &merge_equal_shadow_passes);
    register_atom_merger(idstring("default"), keep_materials ? &never_merge_atoms : &merge_equivalent_materials);
}

} // namespace kvl
