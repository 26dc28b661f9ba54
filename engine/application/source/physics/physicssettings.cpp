#include "physics/physicssettings.h"

#include "context/context.h"
#include "world/frustum_freeze_pools.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <sstream>

int32_t PhysicsSettings::s_next_free_mask_group = 0;

namespace physicssettings_detail {
const std::string& attribute(const kvl::XMLNode& node, const char* key) {
    static const std::string empty;
    return node.parameter_or_default(kvl::idstring(key), empty);
}
} // namespace physicssettings_detail

using physicssettings_detail::attribute;

PhysicsSettings::PhysicsSettings() {
    register_instance(this);
    s_next_free_mask_group = 0;
    add_material("none", 0.0f);
    add_material("default", 900.0f);
    _ray_types.push_back(kvl::idstring("body"));
    _ray_types.push_back(kvl::idstring("phantom"));
    _default_mask_group = allocate_mask_group();
}

PhysicsSettings::~PhysicsSettings() = default;

int32_t PhysicsSettings::allocate_mask_group() {
    if (!(s_next_free_mask_group < 64))
        kvl::throw_check_failure(
            "engine/application/source/physics/physics", __LINE__, "_next_free_mask_group < 64",
            "Too many mask groups. Reduce the number of collision classes or raycast_groups in physics settings.");
    return s_next_free_mask_group++;
}

void PhysicsSettings::load(const std::string& path) {
    kvl::XMLDocument document;
    // A damaged file is named and the defaults stand: the game can still run.
    try {
        if (!document.parse_from_file(path, 0))
            return;
    } catch (const std::runtime_error& error) {
        kvl::log_err << "[PhysicsSettings] File " << path << " is damaged (" << error.what()
                     << "); the default settings stand." << std::endl;
        return;
    }
    load(document, path);
}

void PhysicsSettings::load(const kvl::XMLNode& root, const std::string& path) {
    for (const kvl::XMLNode* child : root.child_list()) {
        if (child->kind() != kvl::XMLNode::ELEMENT)
            continue;
        const std::string tag = child->name().to_string();
        if (tag == "physics" || tag == "havok") {
            read_physics_parameter(*child, path);
        } else if (tag == "material") {
            float density = 0.0f;
            child->get_float_parameter(kvl::idstring("density"), density);
            add_material(attribute(*child, "name"), density);
        } else if (tag == "body_templates") {
            read_body_templates(*child, path);
        } else if (tag == "pool") {
            read_pool(*child);
        } else if (tag == "tweak") {
            read_tweak(*child);
        } else if (tag == "collision_class") {
            read_collision_class(*child);
        } else if (tag == "enable_collision") {
            read_enable_collision(*child);
        } else if (tag == "frustum_freeze_pools") {
            read_frustum_freeze_pools(*child);
        } else if (tag == "accelerate_raycast") {
            read_accelerate_raycast(*child);
        } else {
            kvl::log_err << "[PhysicsSettings] Unknown tag " << tag << std::endl;
        }
    }
}

void PhysicsSettings::read_physics_parameter(const kvl::XMLNode& node, const std::string& path) {
    const std::string name = attribute(node, "parameter");
    float* target = nullptr;
    if (name == "skin_width")
        target = &_skin_width;
    else if (name == "linear_damping")
        target = &_linear_damping;
    else if (name == "angular_damping")
        target = &_angular_damping;
    else if (name == "friction")
        target = &_friction;
    else if (name == "restitution")
        target = &_restitution;
    else if (name == "collision_tolerance" || name == "collision_radius")
        return;
    if (!target) {
        kvl::log_err << "[PhysicsSettings] No such physics parameter " << name << " in file " << path << std::endl;
        return;
    }
    // Centimetres of skin: beyond a metre bodies would float visibly apart.
    const float high = target == &_skin_width ? 100.0f : target == &_restitution ? 1.0f : FLT_MAX;
    read_number(node, "value", *target, 0.0f, high, path);
}

void PhysicsSettings::read_number(const kvl::XMLNode& node, const char* key, float& out, float low, float high,
                                  const std::string& file) {
    const auto found = node.find_parameter(kvl::idstring(key));
    if (found == node.parameter_list().end())
        return;
    const std::string* text = &found->second;
    const float value = std::strtof(text->c_str(), nullptr);
    if (std::isfinite(value) && value >= low && value <= high) {
        out = value;
        return;
    }
    const std::string& name = attribute(node, "name").empty() ? attribute(node, "parameter") : attribute(node, "name");
    std::ostringstream rule;
    rule << "a finite number";
    if (low > -FLT_MAX && high < FLT_MAX)
        rule << " from " << low << " to " << high;
    else if (low > -FLT_MAX)
        rule << " of at least " << low;
    kvl::log_err << "[PhysicsSettings] " << (file.empty() ? std::string("Body node") : "File " + file) << ": <"
                 << node.name().c_str() << (name.empty() ? "" : " " + name) << "> " << key << "=\"" << *text
                 << "\" is not " << rule.str() << "; " << out << " stays." << std::endl;
}

void PhysicsSettings::read_body_templates(const kvl::XMLNode& node, const std::string& path) {
    for (const kvl::XMLNode* child : node.child_list()) {
        if (child->kind() != kvl::XMLNode::ELEMENT)
            continue;
        if (child->name() == kvl::idstring("template"))
            add_body_template(*child, path);
        else
            kvl::log_err << "[BodyTemplates] Unknown tag " << child->name().c_str() << std::endl;
    }
}

void PhysicsSettings::add_body_template(const kvl::XMLNode& node, const std::string& path) {
    const kvl::idstring name = node.parameter_id_or_default(kvl::idstring("name"), kvl::idstring());
    auto made = std::make_unique<BodyTemplate>();
    read_body_template(*made, node, path);
    for (const kvl::XMLNode* child : node.child_list())
        if (child->kind() == kvl::XMLNode::ELEMENT)
            read_body_template(*made, *child, path);
    if (_body_templates.count(name))
        kvl::log_err << "[PhysicsSettings] Multiple body templates with the name " << name.c_str() << std::endl;
    _body_templates[name] = std::move(made);
}

void PhysicsSettings::read_pool(const kvl::XMLNode& node) {
    int value = 0;
    if (node.get_int_parameter(kvl::idstring("size"), value)) {
        _pool_size = value;
        _pool_low_size = value;
    }
    if (node.get_int_parameter(kvl::idstring("low_size"), value))
        _pool_low_size = value;
    if (node.get_int_parameter(kvl::idstring("high_size"), value))
        _pool_high_size = value;
}

void PhysicsSettings::read_tweak(const kvl::XMLNode& node) {
    const kvl::idstring parameter = node.parameter_id_or_default(kvl::idstring("parameter"), kvl::idstring());
    const kvl::idstring level = node.parameter_id_or_default(kvl::idstring("level"), kvl::idstring(""));
    static const std::pair<const char*, int> kinds[] = {{"value", 1}, {"low", 0}, {"high", 2}};
    for (const auto& [key, which] : kinds) {
        float value = 0.0f;
        if (node.get_float_parameter(kvl::idstring(key), value))
            set_tweak(level, parameter, which, value);
    }
}

void PhysicsSettings::read_collision_class(const kvl::XMLNode& node) {
    CollisionClass made;
    made.name = node.parameter_id_or_default(kvl::idstring("name"), kvl::idstring(""));
    made.mask_group = allocate_mask_group();
    made.auto_slots = SlotMask::from_string(attribute(node, "auto_slots"), SlotMaskWords{{0, 0}});
    bool ignore_normal = false;
    node.get_bool_parameter(kvl::idstring("ignore_normal"), ignore_normal);
    if (!ignore_normal)
        made.collides_with.push_back(0);
    _collision_classes.push_back(std::move(made));
}

void PhysicsSettings::read_enable_collision(const kvl::XMLNode& node) {
    const kvl::idstring first = node.parameter_id_or_default(kvl::idstring("between"), kvl::idstring(""));
    const kvl::idstring second = node.parameter_id_or_default(kvl::idstring("and"), kvl::idstring(""));
    CollisionClass* a = nullptr;
    CollisionClass* b = nullptr;
    for (CollisionClass& each : _collision_classes) {
        if (each.name == first)
            a = &each;
        if (each.name == second)
            b = &each;
    }
    if (!a || !b)
        return;
    // Read both groups first: a class paired with itself gets its group twice.
    const int32_t group_a = a->mask_group;
    const int32_t group_b = b->mask_group;
    a->collides_with.push_back(group_b);
    b->collides_with.push_back(group_a);
}

void PhysicsSettings::read_frustum_freeze_pools(const kvl::XMLNode& node) {
    FrustumFreezePools& pools = FrustumFreezePools::instance();
    pools.clear();
    for (const kvl::XMLNode* child : node.child_list()) {
        if (child->kind() != kvl::XMLNode::ELEMENT || child->name() != kvl::idstring("pool"))
            continue;
        const kvl::idstring name = child->parameter_id_or_default(kvl::idstring("name"), kvl::idstring("default"));
        int size = 15;
        child->get_int_parameter(kvl::idstring("size"), size);
        int high_size = size;
        int low_size = size;
        child->get_int_parameter(kvl::idstring("high_size"), high_size);
        child->get_int_parameter(kvl::idstring("low_size"), low_size);
        bool keep_awake = true;
        child->get_bool_parameter(kvl::idstring("keep_awake"), keep_awake);
        pools.register_pool(name, size, low_size, high_size, keep_awake);
    }
}

void PhysicsSettings::read_accelerate_raycast(const kvl::XMLNode& node) {
    RaycastAcceleration entry;
    entry.mask_group = allocate_mask_group();
    entry.ray_types = ray_type_mask(attribute(node, "ray_types"));
    entry.slots = SlotMask::from_string(attribute(node, "slots"), SlotMaskWords{{0, 0}});
    _raycast_accelerations.push_back(entry);
}

void PhysicsSettings::set_tweak(kvl::idstring level, kvl::idstring parameter, int which, float value) {
    for (Tweaks* tweaks : {&_tweaks, &_known_tweaks}) {
        auto found = tweaks->try_emplace(TweakKey(level, parameter), TweakValues{value, value, value}).first;
        found->second[static_cast<size_t>(which)] = value;
    }
}

float PhysicsSettings::tweak(kvl::idstring parameter, float default_value) {
    const Context* context = Context::instance();
    auto found = _tweaks.end();
    if (context)
        found = _tweaks.find(TweakKey(context->_current_program, parameter));
    if (found == _tweaks.end())
        found = _tweaks.find(TweakKey(kvl::idstring(""), parameter));
    if (found == _tweaks.end()) {
        _known_tweaks.try_emplace(TweakKey(kvl::idstring(""), parameter),
                                  TweakValues{default_value, default_value, default_value});
        return default_value;
    }
    if (_physics_quality == 2)
        return found->second[2];
    if (_physics_quality == 1)
        return found->second[1];
    return found->second[0];
}

bool PhysicsSettings::tweak_flag(kvl::idstring parameter, bool default_flag) {
    return tweak(parameter, default_flag ? 1.0f : 0.0f) != 0.0f;
}

void PhysicsSettings::add_material(const std::string& name, float density) { _materials.push_back({name, density}); }

int32_t PhysicsSettings::material_index(const std::string& name) const {
    int32_t fallback = 0;
    for (size_t i = 0; i < _materials.size(); ++i)
        if (_materials[i].name == name)
            return static_cast<int32_t>(i);
    for (size_t i = 0; i < _materials.size(); ++i)
        if (_materials[i].name == "default") {
            fallback = static_cast<int32_t>(i);
            break;
        }
    return fallback;
}

const BodyTemplate* PhysicsSettings::find_body_template(kvl::idstring name) const {
    auto found = _body_templates.find(name);
    return found == _body_templates.end() ? nullptr : found->second.get();
}

int32_t PhysicsSettings::ray_type_index(kvl::idstring name) {
    for (size_t i = 0; i < _ray_types.size(); ++i)
        if (_ray_types[i] == name)
            return static_cast<int32_t>(i);
    _ray_types.push_back(name);
    if (!(_ray_types.size() <= 32)) {
        _ray_types.pop_back();
        kvl::throw_check_failure("engine/application/source/physics/physicssettings", __LINE__,
                                 "_ray_types.size() <= 32", "Too may ray types.");
    }
    return static_cast<int32_t>(_ray_types.size() - 1);
}

uint32_t PhysicsSettings::ray_type_mask(const std::string& text) {
    if (text == "all")
        return 0xFFFFFFFFu;
    uint32_t mask = 0;
    std::istringstream words(text);
    std::string word;
    while (words >> word)
        mask |= 1u << ray_type_index(kvl::idstring(word.c_str()));
    return mask;
}

std::string PhysicsSettings::ray_type_text(uint32_t include, uint32_t exclude) const {
    std::string text;
    for (size_t bit = 0; bit < _ray_types.size(); ++bit)
        if (include & (1u << bit)) {
            if (!text.empty())
                text += ' ';
            text += _ray_types[bit].c_str();
        }
    for (size_t bit = 0; bit < _ray_types.size(); ++bit)
        if (exclude & (1u << bit)) {
            if (!text.empty())
                text += ' ';
            text += '-';
            text += _ray_types[bit].c_str();
        }
    return text;
}

namespace physicssettings_detail {
void set_group_bit(std::array<uint32_t, 4>& mask, int first_word, int32_t group) {
    if (group < 32)
        mask[first_word] |= 1u << group;
    else
        mask[first_word + 1] |= 1u << (group - 32);
}
} // namespace physicssettings_detail

bool PhysicsSettings::groups_mask(uint32_t ray_types, const SlotMask& slots, bool ray,
                                  std::array<uint32_t, 4>& mask) const {
    // What is left to cover, as (ray types, slots) pairs.
    struct Pair {
        uint32_t ray_types;
        SlotMask slots;
    };
    // A thing with no flags and no slots has nothing to cover; one with only
    // one of them has pairs no rule can hold, so it gets the default group.
    std::vector<Pair> remaining;
    if (ray_types || slots.not_empty())
        remaining.push_back({ray_types, slots});
    const int first_word = ray ? 2 : 0;
    for (const RaycastAcceleration& entry : _raycast_accelerations) {
        bool hit = false;
        for (const Pair& pair : remaining)
            if ((pair.ray_types & entry.ray_types) && pair.slots.intersection(entry.slots).not_empty())
                hit = true;
        if (!hit)
            continue;
        physicssettings_detail::set_group_bit(mask, first_word, entry.mask_group);
        // Take out (entry types x entry slots): a pair splits into the types
        // the entry lacks (all its slots) and the shared types outside its slots.
        std::vector<Pair> next;
        for (const Pair& pair : remaining) {
            const uint32_t shared = pair.ray_types & entry.ray_types;
            const SlotMask common = pair.slots.intersection(entry.slots);
            if (!shared || !common.not_empty()) {
                next.push_back(pair);
                continue;
            }
            if (pair.ray_types & ~entry.ray_types)
                next.push_back({pair.ray_types & ~entry.ray_types, pair.slots});
            const SlotMask outside = SlotMask::from_words(pair.slots.words[0] & ~entry.slots.words[0],
                                                          pair.slots.words[1] & ~entry.slots.words[1]);
            if (outside.not_empty())
                next.push_back({shared, outside});
        }
        remaining.swap(next);
    }
    const bool left = !remaining.empty();
    if (left)
        physicssettings_detail::set_group_bit(mask, first_word, _default_mask_group);
    return !left;
}

bool PhysicsSettings::ray_groups_mask(uint32_t ray_types, const SlotMask& slots, std::array<uint32_t, 4>& mask) const {
    return groups_mask(ray_types, slots, true, mask);
}

bool PhysicsSettings::body_groups_mask(uint32_t ray_types, const SlotMask& slots,
                                       std::array<uint32_t, 4>& mask) const {
    return groups_mask(ray_types, slots, false, mask);
}

void PhysicsSettings::collision_class_bits(kvl::idstring class_name, int slot, uint32_t& w0, uint32_t& w1,
                                           uint32_t& w2, uint32_t& w3) const {
    const CollisionClass* match = nullptr;
    const bool unnamed = class_name.is_null() || class_name.empty();
    if (class_name.is_null())
        class_name = kvl::idstring("");
    for (const CollisionClass& each : _collision_classes)
        if (each.name == class_name || (unnamed && each.auto_slots.test(slot)))
            match = &each;
    if (match) {
        if (match->mask_group < 32)
            w0 |= 1u << match->mask_group;
        else
            w1 |= 1u << (match->mask_group - 32);
        for (int32_t group : match->collides_with) {
            if (group < 32)
                w2 |= 1u << group;
            else
                w3 |= 1u << (group - 32);
        }
    }
    w0 |= 1u;
    w2 |= 1u;
}
