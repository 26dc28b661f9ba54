#include "openal/banks/environment.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/maths/vector3.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace openal {

namespace environment_reader {

kvl::idstring id(const char* text) { return kvl::idstring(text); }

// Millibels given as whole numbers.
void read_millibels(const kvl::Node& node, const char* name, float& gain) {
    if (!node.has_parameter(id(name))) return;
    gain = millibels_to_gain(static_cast<float>(std::atol(node.parameter(id(name)).c_str())));
}

void read_pan(const kvl::Node& node, const char* name, float (&pan)[3]) {
    kvl::Vector3 vector(pan[0], pan[1], pan[2]);
    if (!node.get_parameter(id(name), vector)) return;
    pan[0] = vector.x;
    pan[1] = vector.y;
    pan[2] = vector.z;
}

} // namespace environment_reader

float millibels_to_gain(float millibels) {
    if (millibels == -10000.0f) return 0.0f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(millibels) / 2000.0));
}

float environment_size_to_density(float size) {
    const float density = size * size * size * 0.0625f;
    return std::isnan(density) ? 1.0f : std::min(density, 1.0f);
}

void Environment::read(const kvl::Node& node) {
    using environment_reader::id;
    using environment_reader::read_millibels;
    node.get_parameter(id("name"), name);
    float size = 0.0f;
    if (node.get_parameter(id("environment_size"), size)) reverb.density = environment_size_to_density(size);
    node.get_parameter(id("environment_diffusion"), reverb.diffusion);
    read_millibels(node, "room", reverb.gain);
    read_millibels(node, "room_hf", reverb.gain_hf);
    read_millibels(node, "room_lf", reverb.gain_lf);
    node.get_parameter(id("decay_time"), reverb.decay_time);
    node.get_parameter(id("decay_hf_ratio"), reverb.decay_hf_ratio);
    node.get_parameter(id("decay_lf_ratio"), reverb.decay_lf_ratio);
    read_millibels(node, "reflections", reverb.reflections_gain);
    node.get_parameter(id("reflections_delay"), reverb.reflections_delay);
    environment_reader::read_pan(node, "reflections_pan", reverb.reflections_pan);
    read_millibels(node, "reverb", reverb.late_reverb_gain);
    node.get_parameter(id("reverb_delay"), reverb.late_reverb_delay);
    environment_reader::read_pan(node, "reverb_pan", reverb.late_reverb_pan);
    node.get_parameter(id("echo_time"), reverb.echo_time);
    node.get_parameter(id("echo_depth"), reverb.echo_depth);
    node.get_parameter(id("modulation_time"), reverb.modulation_time);
    node.get_parameter(id("modulation_depth"), reverb.modulation_depth);
    float air_absorption = 0.0f;
    if (node.get_parameter(id("air_absorption_hf"), air_absorption))
        reverb.air_absorption_gain_hf = millibels_to_gain(air_absorption);
    node.get_parameter(id("hf_reference"), reverb.hf_reference);
    node.get_parameter(id("lf_reference"), reverb.lf_reference);
    node.get_parameter(id("room_rolloff_factor"), reverb.room_rolloff_factor);
    node.get_parameter(id("reverb_auto_gain"), reverb_auto_gain);
    node.get_parameter(id("echo_distance"), echo_distance);
    node.get_parameter(id("echo_gain"), echo_gain);
    node.get_parameter(id("echoes_disabled"), echoes_disabled);
}

Environment lerp(const Environment& a, const Environment& b, float x) {
    const float y = 1.0f - x;
    const auto mix = [x, y](float from, float to) { return from * y + to * x; };
    Environment out = b;
    const ReverbProperties& p = a.reverb;
    const ReverbProperties& q = b.reverb;
    ReverbProperties& r = out.reverb;
    r.density = mix(p.density, q.density);
    r.diffusion = mix(p.diffusion, q.diffusion);
    r.gain = mix(p.gain, q.gain);
    r.gain_hf = mix(p.gain_hf, q.gain_hf);
    r.gain_lf = mix(p.gain_lf, q.gain_lf);
    r.decay_time = mix(p.decay_time, q.decay_time);
    r.decay_hf_ratio = mix(p.decay_hf_ratio, q.decay_hf_ratio);
    r.decay_lf_ratio = mix(p.decay_lf_ratio, q.decay_lf_ratio);
    r.reflections_gain = mix(p.reflections_gain, q.reflections_gain);
    r.reflections_delay = mix(p.reflections_delay, q.reflections_delay);
    r.late_reverb_gain = mix(p.late_reverb_gain, q.late_reverb_gain);
    r.late_reverb_delay = mix(p.late_reverb_delay, q.late_reverb_delay);
    for (int i = 0; i < 3; ++i) {
        r.reflections_pan[i] = mix(p.reflections_pan[i], q.reflections_pan[i]);
        r.late_reverb_pan[i] = mix(p.late_reverb_pan[i], q.late_reverb_pan[i]);
    }
    r.echo_time = mix(p.echo_time, q.echo_time);
    r.echo_depth = mix(p.echo_depth, q.echo_depth);
    r.modulation_time = mix(p.modulation_time, q.modulation_time);
    r.modulation_depth = mix(p.modulation_depth, q.modulation_depth);
    r.air_absorption_gain_hf = mix(p.air_absorption_gain_hf, q.air_absorption_gain_hf);
    r.hf_reference = mix(p.hf_reference, q.hf_reference);
    r.lf_reference = mix(p.lf_reference, q.lf_reference);
    r.room_rolloff_factor = mix(p.room_rolloff_factor, q.room_rolloff_factor);
    r.decay_hf_limit = static_cast<int32_t>(mix(static_cast<float>(p.decay_hf_limit), static_cast<float>(q.decay_hf_limit)));
    out.echo_distance = mix(a.echo_distance, b.echo_distance);
    out.echo_gain = mix(a.echo_gain, b.echo_gain);
    return out;
}

} // namespace openal
