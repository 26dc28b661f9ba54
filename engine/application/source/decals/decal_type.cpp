#include "decals/decal_type.h"

#include "decals/decal_manager.h"
#include "world/world.h"

#include "korvelx/config/node.h"
#include "korvelx/materials/texture_channels.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/color_script.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/singleton.h"
#include "korvelx/utility/xml/xml_node.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

namespace decal_type_detail {

using kvl::idstring;

// Counts the types loaded, so that the active list keeps their order.
int32_t g_creation_counter = 0;

struct Keys {
    idstring release{"release"}, name{"name"}, pool{"pool"}, min_distance{"min_distance"}, unit{"unit"},
        color{"color"}, alpha{"alpha"}, sustain{"sustain"}, uv_rect{"uv_rect"}, uv_animation{"uv_animation"},
        alpha_level{"alpha_level"}, alpha_start{"alpha_start"}, alpha_fadein{"alpha_fadein"},
        alpha_threshold{"alpha_threshold"}, texture{"texture"}, rendertemplate{"rendertemplate"},
        render_template{"render_template"}, dt_variation{"dt_variation"}, variation{"variation"}, size{"size"},
        size_min{"size_min"}, size_max{"size_max"};
};

const Keys& keys() {
    static const Keys k;
    return k;
}

bool read_finite(const kvl::Node& node, idstring name, float& out) {
    float value = 0.0f;
    if (!node.get_parameter(name, value) || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

uint32_t byte_of(float channel) {
    if (!(channel > 0.0f))
        return 0;
    return static_cast<uint32_t>(std::min(channel, 1.0f) * 255.0f);
}

void read_uv_rect(const std::string& text, DecalVariationRecord& record) {
    std::istringstream in(text);
    float v[4];
    int read = 0;
    while (read < 4 && in >> v[read] && std::isfinite(v[read]))
        ++read;
    if (read < 4) {
        kvl::log_err << "[Decal] Not enough parameters in uv_rect spec" << std::endl;
        record.texture_offset = kvl::Vector3();
        record.texture_scale = kvl::Vector3(1.0f, 1.0f, 1.0f);
        return;
    }
    record.texture_offset = kvl::Vector3(v[0], v[1], 0.0f);
    record.texture_scale = kvl::Vector3(v[2], v[3], 1.0f);
}

float largest_component(const kvl::Vector3& v) { return std::max(v.x, std::max(v.y, v.z)); }

} // namespace decal_type_detail

namespace dtd = decal_type_detail;

DecalType::~DecalType() {
    if (DecalManager* manager = kvl::Singleton<DecalManager, kvl::EmptySingeltonTagStruct>::instance())
        manager->forget(*this);
    // The producer gives its decals back first; the alpha stream goes with it.
    _producer.reset();
    _alpha_level.reset();
    _textures.release_all();
}

uint32_t DecalType::variation_index(uint32_t seed) const {
    const uint64_t state = decal_math::step(seed);
    return static_cast<uint32_t>((state * _variations.size()) >> 32);
}

// The variation attributes of one element. A variation element lacking
// "alpha" is opaque: the type's alpha is not inherited.
void DecalType::read_variation(const kvl::Node& node, const kvl::XMLNode& element, const kvl::Node* type_node,
                               DecalVariation& variation) {
    const dtd::Keys& k = dtd::keys();
    DecalVariationRecord& record = variation.record;
    std::string text;
    if (node.get_parameter(k.color, text)) {
        const kvl::Color c = kvl::parse_color_text(text, false);
        record.colour = (record.colour & 0xFF000000u) | dtd::byte_of(c.r) << 16 | dtd::byte_of(c.g) << 8 | dtd::byte_of(c.b);
    }
    float alpha = 1.0f;
    dtd::read_finite(node, k.alpha, alpha);
    record.colour = (record.colour & 0xFFFFFFu) | dtd::byte_of(alpha) << 24;
    float seconds = 0.0f;
    if (dtd::read_finite(node, k.sustain, seconds))
        record.life = std::max(seconds, 0.0f);
    if (dtd::read_finite(node, k.release, seconds))
        record.fade_duration = std::max(seconds, 0.0f);
    if (node.get_parameter(k.uv_rect, text))
        dtd::read_uv_rect(text, record);
    const uint32_t c = record.colour;
    const std::array<float, 4> start{static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                                     static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                                     static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
    for (const kvl::XMLNode* child : element.child_list())
        if (child->kind() == kvl::XMLNode::ELEMENT && child->name() == k.uv_animation)
            variation.texture_animation = kvl::TextureAnimation::read(*child, start);
    record.texture_animation = variation.texture_animation;

    // The alpha fade: each from the element, else (for a variation) from
    // the type's element, else as it was.
    auto from = [&](kvl::idstring key) -> const kvl::Node* {
        if (node.has_parameter(key))
            return &node;
        return type_node && type_node->has_parameter(key) ? type_node : nullptr;
    };
    if (const kvl::Node* source = from(k.alpha_level))
        source->get_parameter(k.alpha_level, variation.alpha_level);
    if (node.has_parameter(k.alpha_level))
        variation.alpha_fade_in = record.life;
    if (const kvl::Node* source = from(k.alpha_start))
        dtd::read_finite(*source, k.alpha_start, variation.alpha_start);
    if (const kvl::Node* source = from(k.alpha_fadein))
        dtd::read_finite(*source, k.alpha_fadein, variation.alpha_fade_in);
    if (const kvl::Node* source = from(k.alpha_threshold))
        dtd::read_finite(*source, k.alpha_threshold, variation.alpha_threshold);
}

void DecalType::add_variation(const DecalVariation& variation) {
    _variations.push_back(variation);
    if (DecalManager* manager = DecalManager::instance())
        manager->grow_extent(_name, dtd::largest_component(variation.projector.size_max()));
}

void DecalType::load(const kvl::XMLNode& element) {
    const dtd::Keys& k = dtd::keys();
    kvl::Node node;
    node.from_xml_node(element);
    _creation_number = dtd::g_creation_counter++;
    if (!node.has_parameter(k.release))
        kvl::log_wrn << "[DecalManager] Missing decal parameter release." << std::endl;
    _name = node.parameter_id(k.name);
    const kvl::idstring pool_name = node.parameter_id(k.pool);
    float min_distance = 0.0f;
    dtd::read_finite(node, k.min_distance, min_distance);
    _producer = std::make_unique<DecalProducer>(DecalManager::instance()->find_pool(pool_name), _name, min_distance);
    _unit = node.parameter_id(k.unit);

    DecalVariation base;
    base.projector.read(node);
    read_variation(node, element, nullptr, base);

    const kvl::idstring* channels = kvl::texture_channels();
    for (uint32_t slot = 0; slot < kvl::TEXTURE_CHANNEL_COUNT; ++slot) {
        const kvl::idstring attribute = slot == 0 && node.has_parameter(k.texture) ? k.texture : channels[slot];
        if (!node.has_parameter(attribute))
            continue;
        const kvl::idstring texture_name = node.parameter_id(attribute);
        // As 2-D textures: the cache's type 1 is a cube map, which the decal
        // shaders' 2-D samplers cannot read.
        _producer->set_texture(slot, _textures.get(texture_name.c_str(), 0, 0));
    }
    if (node.has_parameter(k.rendertemplate)) {
        kvl::log_wrn << "[DecalType::load] Tag: 'rendertemplate' deprecated and will be removed. Use "
                        "'render_template' instead."
                     << std::endl;
        _producer->set_render_template_name(node.parameter_id(k.rendertemplate));
    }
    if (node.has_parameter(k.render_template))
        _producer->set_render_template_name(node.parameter_id(k.render_template));
    if (base.alpha_level) {
        _alpha_level = std::make_unique<AlphaLevelProducer>();
        _producer->geometry_data().geometry.push_back(&_alpha_level->geometry());
    }

    for (const kvl::XMLNode* child : element.child_list()) {
        if (child->kind() != kvl::XMLNode::ELEMENT || (child->name() != k.dt_variation && child->name() != k.variation))
            continue;
        kvl::Node child_node;
        child_node.from_xml_node(*child);
        DecalVariation variation = base;
        variation.projector.read(child_node);
        read_variation(child_node, *child, &node, variation);
        add_variation(variation);
    }
    if (_variations.empty()) {
        if (!node.has_parameter(k.size) && !node.has_parameter(k.size_min) && !node.has_parameter(k.size_max))
            kvl::log_wrn << "[World:xml_decal_surfaces] Missing parameter size" << std::endl;
        add_variation(base);
    }
}

float DecalType::project(kvl::Object3D* object, const kvl::Vector3& position, const kvl::Vector3& direction,
                         const kvl::Vector3& up, TriangleProducer& triangles, DecalRequest& request) {
    const DecalVariation& variation = _variations[variation_index(request.seeds[0])];
    // The variation's projector stays as loaded: each projection places a copy.
    DecalProjector projector = variation.projector;
    projector.setup(object, position, direction, up, request.seeds[2]);
    projector.set_next(_producer.get());
    const kvl::AABB box = projector.bounds();
    if (!request.settled) {
        request.spacing_ok = _producer->far_enough(position);
        if (!request.spacing_ok)
            request.settled = true;
    }
    _producer->open(object, variation.record, position);
    triangles.produce(box, projector);
    if (!request.spacing_ok || (projector.must_fit() && projector.corner_flags() != 15)) {
        _producer->abandon();
        return projector.nearest_distance();
    }
    const uint32_t added = _producer->close();
    if (added > 0)
        request.settled = true;
    kvl::LuaInterpreter* interpreter = _unit.empty() ? nullptr : kvl::LuaInterpreter::current();
    if (interpreter) {
        lua_State* L = interpreter->state();
        if (World* world = World::instance()) {
            const kvl::Vector3 z = -direction;
            const kvl::Vector3 p = kvl::normalized_or_zero(decal_math::perpendicular(z));
            const float angle =
                static_cast<float>(static_cast<double>(decal_math::step(request.seeds[1])) / 4294967296.0) *
                6.2831855f;
            const kvl::Vector3 x = p * std::cos(angle) + kvl::cross(z, p) * std::sin(angle);
            const kvl::Vector3 y = kvl::cross(z, x);
            kvl::Matrix4 turn = kvl::Matrix4::identity();
            turn.set_row(0, x);
            turn.set_row(1, y);
            turn.set_row(2, z);
            world->spawn_unit(L, _unit, position, kvl::GQuat::from_matrix(turn));
        }
    }
    if (variation.alpha_level && _alpha_level)
        _alpha_level->add(static_cast<int32_t>(added * 3), variation.record.life + variation.record.fade_duration,
                          variation.alpha_start, variation.alpha_fade_in, variation.alpha_threshold);
    activate();
    return projector.nearest_distance();
}

void DecalType::activate() { DecalManager::instance()->activate(*this); }

void DecalType::deactivate() { DecalManager::instance()->deactivate(*this); }
