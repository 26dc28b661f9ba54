#include "particlesystem/keyed_parameters.h"

#include "korvelx/config/node.h"
#include "korvelx/controllers/keyed_controllers.h"
#include "korvelx/utility/error.h"

#include <cmath>
#include <sstream>
#include <vector>

namespace effects_tng {

namespace {

const kvl::idstring key_time_name("t");
const kvl::idstring key_value_name("v");
const kvl::idstring keys_loop_name("loop");

bool finite_key_part(float v) {
    return std::isfinite(v);
}
bool finite_key_part(const kvl::Vector2& v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}
bool finite_key_part(const kvl::Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void read_key_value(const kvl::Node& key, float& out) {
    key.get_parameter(key_value_name, out);
}

void read_key_value(const kvl::Node& key, kvl::Vector2& out) {
    std::istringstream text(key.parameter(key_value_name));
    if (!(text >> out.x))
        out.x = 0.0f;
    if (!(text >> out.y))
        out.y = out.x;
}

void read_key_value(const kvl::Node& key, kvl::Vector3& out) {
    key.get_parameter(key_value_name, out);
}

template <typename T>
void read_key_curve(SimpleLinearController<T>& curve, const kvl::Node& element, kvl::idstring keys_name) {
    const kvl::Node* root = nullptr;
    for (const kvl::Node& child : element.children()) {
        if (child.name() == keys_name) {
            root = &child;
            break;
        }
    }
    KVL_CHECK_MSG(root, "Failed finding keys for name " + keys_name.to_string());
    root->get_parameter(keys_loop_name, curve.loop);

    std::vector<typename SimpleLinearController<T>::Key> keys;
    for (const kvl::Node& key : root->children()) {
        typename SimpleLinearController<T>::Key read;
        bool had = key.get_parameter(key_time_name, read.time);
        KVL_CHECK_MSG(had, "Missing time for key");
        had = key.has_parameter(key_value_name);
        KVL_CHECK_MSG(had, "Missing value for key");
        read_key_value(key, read.value);
        // A NaN time would leave the sort without an order.
        KVL_CHECK_MSG(finite_key_part(read.time) && finite_key_part(read.value),
                      "Key of " + keys_name.to_string() + " is not a finite number");
        keys.push_back(read);
    }
    curve.set_keys(std::move(keys));
}

} // namespace

void read_keys(FloatLinearController& curve, const kvl::Node& element, kvl::idstring keys_name) {
    read_key_curve(curve, element, keys_name);
}

void read_vector2_keys(Vector2LinearController& curve, const kvl::Node& element, kvl::idstring keys_name) {
    read_key_curve(curve, element, keys_name);
}

void read_vector3_keys(Vector3LinearController& curve, const kvl::Node& element, kvl::idstring keys_name) {
    read_key_curve(curve, element, keys_name);
}

InputMode parse_input_mode(kvl::idstring name) {
    static const kvl::idstring channel("channel");
    static const kvl::idstring scaled_channel("scaled_channel");
    static const kvl::idstring constant("constant");
    static const kvl::idstring keys("keys");
    if (name == channel)
        return INPUT_CHANNEL;
    if (name == scaled_channel)
        return INPUT_SCALED_CHANNEL;
    if (name == constant)
        return INPUT_CONSTANT;
    if (name == keys)
        return INPUT_KEYS;
    KVL_CHECK_MSG(false, "Unrecognized input mode " + name.to_string());
    return INPUT_CHANNEL;
}

float flipbook_tile_count(float tile_size) {
    const float s = tile_size == 0.0f ? 1.0f : tile_size;
    const float count = std::trunc(1.0f / (s - 1.0f / 2048.0f));
    // Negative and infinite counts (sizes up to 1/2048), no tile (sizes above
    // one) and NaN all give one tile.
    return count >= 1.0f && std::isfinite(count) ? count : 1.0f;
}

std::vector<kvl::Vector2> flipbook_offsets(kvl::Vector2 tile_size, kvl::Vector2 first, kvl::Vector2 step,
                                           kvl::Vector2 wrap, uint32_t frame_count) {
    const kvl::Vector2 fraction(1.0f / flipbook_tile_count(tile_size.x), 1.0f / flipbook_tile_count(tile_size.y));
    step = kvl::Vector2(step.x * fraction.x, step.y * fraction.y);
    wrap = kvl::Vector2(wrap.x * fraction.x, wrap.y * fraction.y);

    std::vector<kvl::Vector2> offsets;
    offsets.reserve(frame_count);
    kvl::Vector2 offset = first;
    float run = 0.0f;
    for (uint32_t frame = 0; frame < frame_count; ++frame) {
        offsets.push_back(offset);
        offset = offset + step;
        run += 1.0f;
        if (offset.x < 0.0f || offset.x >= 1.0f || offset.y < 0.0f || offset.y >= 1.0f) {
            offset = offset - step * run + wrap;
            run = 0.0f;
        }
    }
    return offsets;
}

void make_flipbook_keys(kvl::Vector2 tile_size, kvl::Vector2 first, kvl::Vector2 step, kvl::Vector2 wrap,
                        uint32_t frame_count, float fps, bool loop, kvl::StepVector2Controller& flipbook) {
    float dt = fps > 0.0f ? 1.0f / fps : 0.0f;
    if (!std::isfinite(dt))
        dt = 0.0f;
    float time = 0.0f;
    for (const kvl::Vector2& offset : flipbook_offsets(tile_size, first, step, wrap, frame_count)) {
        flipbook.set_key(time, offset);
        time += dt;
    }
    flipbook.track.loop = loop;
}

bool parse_flipbook_step(const std::string& text, kvl::Vector2& step) {
    if (text.size() != 2 || (text[0] != '+' && text[0] != '-') || (text[1] != 'x' && text[1] != 'y'))
        return false;
    const float sign = text[0] == '+' ? 1.0f : -1.0f;
    step = text[1] == 'x' ? kvl::Vector2(sign, 0.0f) : kvl::Vector2(0.0f, sign);
    return true;
}

} // namespace effects_tng
