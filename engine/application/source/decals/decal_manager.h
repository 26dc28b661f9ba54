#pragma once
// The one place that knows every decal pool, decal type and decal material of
// the game. It reads the decals file at start-up; decal requests (from the
// World's script methods and animation triggers) find the units around the
// decal, and each unit's decal surfaces pick, through the materials here, the
// types that project the decal. Types that hold decals are the active ones:
// each frame they update, and the World's render pass draws them.
#include "decals/decal_pool.h"
#include "physics/queries/raycast_debug.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/utility/auto_created_singleton.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class DecalType;
class SlotMask;
class Unit;

namespace kvl {
class RenderDevice;
class XMLNode;
} // namespace kvl

struct DecalEffectEntry {
    kvl::idstring decal_type;
    kvl::idstring redirect;
    float min_angle = -1000.0f;
    float max_angle = 1000.0f;
    float normal_min_z = -1000.0f;
    float normal_max_z = 1000.0f;
};

struct DecalMaterial {
    kvl::idstring name;
    std::map<kvl::idstring, std::vector<DecalEffectEntry>> effects;
};

class DecalManager : public kvl::AutoCreatedSingleton<DecalManager, kvl::EmptySingeltonTagStruct>,
                     public kvl::RenderStateObject {
public:
    static constexpr uint32_t FREEZE_ACTIVE_LIST = 1;
    static constexpr float NO_HIT = 3.4028235e38f;
    // Without pools in the file, one pool of the empty name with these.
    static constexpr int32_t DEFAULT_HARD_LIMIT = 512000;
    static constexpr int32_t DEFAULT_SOFT_LIMIT = 409600;

    DecalManager();
    ~DecalManager() override;
    DecalManager(const DecalManager&) = delete;
    DecalManager& operator=(const DecalManager&) = delete;

    // Reads the decals file: pools, then decal types, then materials.
    // Throws "Unknown decal pool " for a type naming no pool.
    void load(const std::string& path);
    // The same from a parsed root element; file names the file for messages.
    void load_root(const kvl::XMLNode& root, const std::string& file);

    // The empty name gives the first pool.
    DecalPool& find_pool(kvl::idstring name);
    // The material's entries for the effect passing the angle and height
    // filters (all of them for a zero normal). Valid until the next call.
    const std::vector<DecalEffectEntry>& select_effect_entries(kvl::idstring material, kvl::idstring effect,
                                                               const kvl::Vector3& direction,
                                                               const kvl::Vector3& normal);
    // The types to project for the name on the material, falling back to the
    // type of that very name. Valid until the next call.
    const std::vector<DecalType*>& decal_types_for(kvl::idstring name, kvl::idstring material,
                                                   const kvl::Vector3& direction, const kvl::Vector3& normal);
    void activate(DecalType& type);
    void deactivate(DecalType& type);
    // Called by a type that goes: out of every list.
    void forget(DecalType& type);

    // The decal request: the effect name the hit surface's material
    // redirects to, or empty. up is taken as given.
    kvl::idstring project_decal(kvl::idstring name, const kvl::Vector3& position, const kvl::Vector3& direction,
                                const kvl::Vector3& up, const kvl::Vector3& normal, const Unit* leave_out,
                                const SlotMask& slot_mask);
    // The decal material under the segment, or empty; hit, position and
    // normal are written as the cast and the surfaces found them.
    kvl::idstring pick_material(Unit* unit, const kvl::Vector3& from, const kvl::Vector3& to,
                                const SlotMask& slot_mask, bool& hit, kvl::Vector3& position, kvl::Vector3& normal);
    kvl::idstring pick_effect(kvl::idstring effect, Unit* unit, const kvl::Vector3& from, const kvl::Vector3& to,
                              const SlotMask& slot_mask, bool& hit, kvl::Vector3& position, kvl::Vector3& normal);
    void remove_decals();
    // Once a frame: the pools trim, the active types update and those left
    // without decals are withdrawn.
    void update();
    void shutdown() { remove_decals(); }
    void render(kvl::RenderDevice& device);
    void freeze(uint32_t flags) override;

    // The largest decal size a name can reach: 0 when unknown.
    float extent(kvl::idstring name) const;
    void grow_extent(kvl::idstring name, float extent);

    const std::set<kvl::idstring>& preloaded_effects() const { return _preloaded_effects; }
    const std::vector<std::pair<kvl::idstring, std::unique_ptr<DecalPool>>>& pools() const { return _pools; }
    DecalType* find_type(kvl::idstring name) const;
    // Every type and every material, by name.
    std::vector<DecalType*> types() const;
    std::vector<const DecalMaterial*> materials() const;
    const DecalMaterial* find_material(kvl::idstring name) const;
    const std::vector<DecalType*>& active_list() const { return _active_list; }
    const std::vector<DecalType*>& render_list() const { return *_render_side; }

private:
    void read_pools(const kvl::XMLNode& pools, const std::string& file);
    void read_material(const kvl::XMLNode& element);
    void preload_effect(kvl::idstring effect);
    void log_missing(kvl::idstring name, kvl::idstring material) const;

    std::set<DecalType*> _active;
    std::map<kvl::idstring, std::unique_ptr<DecalType>> _types;
    std::map<kvl::idstring, std::unique_ptr<DecalMaterial>> _materials;
    std::map<kvl::idstring, float> _extents;
    std::vector<std::pair<kvl::idstring, std::unique_ptr<DecalPool>>> _pools;
    std::vector<DecalType*> _active_list;
    std::vector<DecalType*> _render_list;
    const std::vector<DecalType*>* _render_side;
    std::set<kvl::idstring> _preloaded_effects;
    std::vector<DecalEffectEntry> _selected;
    std::vector<DecalType*> _types_found;
    DebugFlagWatch _show_decals{"show_decals"};
};
