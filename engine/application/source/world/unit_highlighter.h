#pragma once
// UnitHighlighter: draws chosen units a second time with highlight materials
// in place of their own. Scripts name configurations (the materials for
// plain, skinned and batched models), restrict by name patterns which plain
// models of a unit are highlighted, and add and remove units. Each
// highlighted unit keeps a renderable in a culling group of the World's
// culling manager; when drawn it re-submits the atoms of the unit's visible
// models with their materials replaced. The unit manager owns the one
// highlighter.
#include "korvelx/collections/idstring.h"
#include "korvelx/collections/symboltable.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/stiff_object.h"
#include "korvelx/utility/rtti.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CullingManager;
class Unit;

namespace culling_manager {
class Group;
}

namespace kvl {
class CustomSP;
class Material;
class RenderDevice;
} // namespace kvl

class UnitHighlighter : public kvl::ScriptReference<UnitHighlighter>, public kvl::StiffObject {
public:
    static constexpr uint32_t TYPE_ID = 0x10EAABE1;
    static constexpr const char* TYPE_NAME = "UnitHighlighter";

    // Which of a configuration's materials an atom takes.
    enum MaterialSlot : size_t { STATIC = 0, WEIGHTS2 = 1, WEIGHTS3 = 2, WEIGHTS4 = 3, BATCHED = 4, SLOT_COUNT = 5 };

    struct Config {
        kvl::idstring name;
        // In slot order; empty for none.
        std::array<kvl::idstring, SLOT_COUNT> materials;
    };

    // A highlight atom's shader parameters: a copy of the model atom's,
    // bound to the same model, that answers the model's combined custom
    // sources without owning them (the model frees them).
    class HighlightParameters : public kvl::ModelAtomParameters {
    public:
        kvl::CustomSP* shared_layers = nullptr;
        kvl::CustomSP* custom_source() override;
    };

    // The atoms of one model with the highlight materials, made on the
    // model's first drawing.
    class Highlight {
    public:
        Highlight(UnitHighlighter& highlighter, const std::array<kvl::Material*, SLOT_COUNT>& materials,
                  kvl::Model& model);
        Highlight(const Highlight&) = delete;
        Highlight& operator=(const Highlight&) = delete;

        const std::vector<kvl::RenderAtom>& atoms() const { return _atoms; }
        // The depth sorting layers place the atoms at this frame.
        void set_sort_depth(float depth) {
            for (kvl::RenderAtom& atom : _atoms)
                atom.sort_depth = depth;
        }

    private:
        std::vector<kvl::RenderAtom> _atoms;
        std::vector<std::unique_ptr<HighlightParameters>> _parameters;
    };

    // One highlighted unit: a renderable filed in a culling group of its own.
    class Unit : public kvl::Renderable {
    public:
        static constexpr uint32_t TYPE_ID = 0x6E3F21B7;

        // Without a culling manager nothing files the renderable.
        Unit(UnitHighlighter& highlighter, ::Unit& unit, const Config& config,
             const std::vector<kvl::idstring>& name_filter, CullingManager* culling);
        // Takes the renderable out of drawing with its group.
        ~Unit() override;
        Unit(const Unit&) = delete;
        Unit& operator=(const Unit&) = delete;

        bool is_a(uint32_t id) const override { return id == TYPE_ID || kvl::Renderable::is_a(id); }
        uint32_t type_id() const override { return TYPE_ID; }

        // Every visible object's drawn model, with the highlight's atoms.
        void render(kvl::RenderDevice& device) override;

        ::Unit* unit() const { return _unit; }
        // The unit's models and level-of-detail renderables to highlight.
        const std::vector<kvl::Renderable*>& objects() const { return _objects; }
        const std::array<kvl::Material*, SLOT_COUNT>& materials() const { return _materials; }
        culling_manager::Group* group() const { return _group.get(); }
        // The highlight made for the model, or null before its first drawing.
        const Highlight* highlight_of(const kvl::Model* model) const;

    private:
        UnitHighlighter& _highlighter;
        std::array<kvl::Material*, SLOT_COUNT> _materials{};
        std::unique_ptr<culling_manager::Group> _group;
        ::Unit* _unit;
        std::vector<kvl::Renderable*> _objects;
        Highlight* find_highlight(const kvl::Model* model) const;

        std::vector<std::pair<const kvl::Model*, std::unique_ptr<Highlight>>> _highlights;
    };

    // Units get their culling groups from the manager (none: not drawn).
    explicit UnitHighlighter(CullingManager* culling);
    ~UnitHighlighter() override;
    UnitHighlighter(const UnitHighlighter&) = delete;
    UnitHighlighter& operator=(const UnitHighlighter&) = delete;

    void add_config(const Config& config) { _configs.push_back(config); }
    void set_name_filter(std::vector<kvl::idstring> filter) { _name_filter = std::move(filter); }
    // Highlights the unit with the first configuration of that name; a unit
    // already highlighted keeps its first one. An unknown name is a failed
    // check naming it.
    void add_unit(::Unit& unit, kvl::idstring config);
    // The last entry takes the gap; a unit not highlighted is ignored. Under
    // the threaded renderer its group waits for the render thread to be idle
    // before anything of it goes.
    void remove_unit(const ::Unit* unit);

    const std::vector<Config>& configs() const { return _configs; }
    const std::vector<kvl::idstring>& name_filter() const { return _name_filter; }
    const std::vector<std::unique_ptr<Unit>>& units() const { return _units; }
    const Unit* find(const ::Unit* unit) const;
    // "Highlight::" and the atom's name, in the highlighter's own table.
    kvl::idstring highlight_name(kvl::idstring atom_name);

    static void register_script_methods(kvl::script::ClassBinding<UnitHighlighter>& binding);

private:
    CullingManager* _culling;
    std::vector<Config> _configs;
    std::vector<kvl::idstring> _name_filter;
    std::vector<std::unique_ptr<Unit>> _units;
    // Made on first use; highlight names stay out of the process table.
    std::unique_ptr<kvl::SymbolTable> _names;
};
