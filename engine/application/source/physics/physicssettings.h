#pragma once
// What the game's physics settings file declares: global material values,
// named densities, tweaks by quality level and program, body pool sizes,
// collision classes, raycast acceleration groups, ray types and the body
// templates. Made at start-up before the physics singleton.
#include "physics/bodies/body_template.h"

#include "world/slot_mask.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/singleton.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvl {
class XMLNode;
}

class PhysicsSettings : public kvl::Singleton<PhysicsSettings, kvl::EmptySingeltonTagStruct> {
public:
    struct Material {
        std::string name;
        float density = 0.0f;
    };
    struct CollisionClass {
        kvl::idstring name;
        int32_t mask_group = 0;
        SlotMask auto_slots;
        std::vector<int32_t> collides_with;
    };
    struct RaycastAcceleration {
        uint32_t ray_types = 0;
        SlotMask slots;
        int32_t mask_group = 0;
    };
    // low, value, high
    using TweakValues = std::array<float, 3>;
    using TweakKey = std::pair<kvl::idstring, kvl::idstring>; // level, parameter
    using Tweaks = std::map<TweakKey, TweakValues>;

    // Starts the mask groups afresh: one settings object lives per process.
    PhysicsSettings();
    ~PhysicsSettings();
    PhysicsSettings(const PhysicsSettings&) = delete;
    PhysicsSettings& operator=(const PhysicsSettings&) = delete;

    // A file that cannot be parsed leaves every default.
    void load(const std::string& path);
    void load(const kvl::XMLNode& root, const std::string& path);

    float tweak(kvl::idstring parameter, float default_value);
    bool tweak_flag(kvl::idstring parameter, bool default_flag);
    // which: 0 low, 1 value, 2 high.
    void set_tweak(kvl::idstring level, kvl::idstring parameter, int which, float value);
    const Tweaks& tweaks() const { return _tweaks; }
    const Tweaks& known_tweaks() const { return _known_tweaks; }

    int32_t physics_quality() const { return _physics_quality; }
    void set_physics_quality(int32_t quality) { _physics_quality = quality; }

    float skin_width() const { return _skin_width; }
    float linear_damping() const { return _linear_damping; }
    float angular_damping() const { return _angular_damping; }
    float friction() const { return _friction; }
    float restitution() const { return _restitution; }

    void add_material(const std::string& name, float density);
    // The first material of that name, else "default".
    int32_t material_index(const std::string& name) const;
    const std::vector<Material>& materials() const { return _materials; }

    const BodyTemplate* find_body_template(kvl::idstring name) const;
    // file names the data the node came from in the lines of refused values.
    void read_body_template(BodyTemplate& body_template, const kvl::XMLNode& node,
                            const std::string& file = std::string());
    // The number under key, when it is finite and within [low, high]; any
    // other is refused with an ERR naming the file, the key and the text,
    // and out keeps its value. One NaN friction would reach every body.
    static void read_number(const kvl::XMLNode& node, const char* key, float& out, float low, float high,
                            const std::string& file);

    int32_t pool_size() const { return _pool_size; }
    int32_t pool_low_size() const { return _pool_low_size; }
    int32_t pool_high_size() const { return _pool_high_size; }

    // A new name goes at the end; a 33rd throws.
    int32_t ray_type_index(kvl::idstring name);
    // "all", or blank-separated ray type names (new ones added).
    uint32_t ray_type_mask(const std::string& text);
    // A script cast's list: "all" includes every type; otherwise blank-
    // separated names, "+" optional, "-" to exclude (new ones added).
    void ray_type_masks(const std::string& text, uint32_t& include, uint32_t& exclude);
    // Names, then "-" and the names of the excluded ones.
    std::string ray_type_text(uint32_t include, uint32_t exclude) const;
    const std::vector<kvl::idstring>& ray_types() const { return _ray_types; }

    // The groups mask of a ray (second word pair) or a body (first word
    // pair) of those ray types and slots; true when the acceleration
    // entries covered everything.
    bool ray_groups_mask(uint32_t ray_types, const SlotMask& slots, std::array<uint32_t, 4>& mask) const;
    bool body_groups_mask(uint32_t ray_types, const SlotMask& slots, std::array<uint32_t, 4>& mask) const;
    void collision_class_bits(kvl::idstring class_name, int slot, uint32_t& w0, uint32_t& w1, uint32_t& w2,
                              uint32_t& w3) const;

    const std::vector<CollisionClass>& collision_classes() const { return _collision_classes; }
    const std::vector<RaycastAcceleration>& raycast_accelerations() const { return _raycast_accelerations; }
    int32_t default_mask_group() const { return _default_mask_group; }

    // 0 to 63; the 65th request throws.
    static int32_t allocate_mask_group();

private:
    void read_physics_parameter(const kvl::XMLNode& node, const std::string& path);
    void read_body_templates(const kvl::XMLNode& node, const std::string& path);
    void add_body_template(const kvl::XMLNode& node, const std::string& path);
    void read_pool(const kvl::XMLNode& node);
    void read_tweak(const kvl::XMLNode& node);
    void read_collision_class(const kvl::XMLNode& node);
    void read_enable_collision(const kvl::XMLNode& node);
    void read_frustum_freeze_pools(const kvl::XMLNode& node);
    void read_accelerate_raycast(const kvl::XMLNode& node);
    bool groups_mask(uint32_t ray_types, const SlotMask& slots, bool ray, std::array<uint32_t, 4>& mask) const;

    float _skin_width = 2.5f;
    float _linear_damping = 0.1f;
    float _angular_damping = 0.1f;
    float _friction = 0.5f;
    float _restitution = 0.4f;
    std::vector<Material> _materials;
    std::map<kvl::idstring, std::unique_ptr<BodyTemplate>> _body_templates;
    std::vector<CollisionClass> _collision_classes;
    std::vector<kvl::idstring> _ray_types;
    Tweaks _tweaks;
    Tweaks _known_tweaks;
    int32_t _physics_quality = 0;
    int32_t _pool_size = 500;
    int32_t _pool_low_size = 500;
    int32_t _pool_high_size = 500;
    int32_t _default_mask_group = 0;
    std::vector<RaycastAcceleration> _raycast_accelerations;

    static int32_t s_next_free_mask_group;
};
