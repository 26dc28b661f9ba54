#include "scene/models/water_sampler.h"

#include "application/application.h"
#include "scene/models/scene_model.h"

#include "korvelx/config/node.h"
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/materials/material.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace water_sampler_detail {

constexpr float TWO_PI = 6.2831855f;
// A tolerance of 0 or less never ends the search by itself.
constexpr int MAX_BISECTIONS = 64;

int32_t current_frame() {
    if (const Application* application = Application::instance())
        return application->frame_count();
    if (const kvl::TimerManager* timers = kvl::Singleton<kvl::TimerManager>::instance())
        return timers->frame_count();
    return 0;
}

// One wave at a point: its height, vertical velocity and normal.
struct WavePoint {
    float height = 0.0f;
    float vertical = 0.0f;
    kvl::Vector3 normal;
};

WavePoint evaluate(const SinWater::Wave& w, float x, float y, float time) {
    WavePoint out;
    const float k = TWO_PI / w.length;
    const float theta = k * (-w.dx * x - w.dy * y) + k * w.velocity * time;
    const float s = (std::sin(theta) + 1.0f) * 0.5f;
    const float c = std::cos(theta);
    const float n = w.steepness;
    out.height = w.height * std::pow(s, n);
    // s^(n-1) at s = 0 with n below 1 is infinite; the wave stands still
    // in its trough there.
    const float rise = (s <= 0.0f && n < 1.0f) ? 0.0f : std::pow(s, n - 1.0f);
    out.vertical = w.height * n * rise * c * k * w.velocity * 0.5f;
    const float e = n - 1.0f < 1.0f ? 1.0f : n - 1.0f;
    const float g = w.height * n * std::pow(s, e) * c * k * 0.5f;
    const kvl::Vector3 raw(g * w.dx, g * w.dy, 1.0f);
    const float len = std::sqrt(raw.x * raw.x + raw.y * raw.y + 1.0f);
    out.normal = kvl::Vector3(raw.x / len, raw.y / len, 1.0f / len);
    return out;
}

// A wave of no length has no shape: left out.
bool counts(const SinWater::Wave& w) {
    return w.length > 0.0f;
}

[[noreturn]] void fail(int line, const char* condition, const std::string& message) {
    kvl::throw_check_failure(KVL_SOURCE_PATH, line, condition, message);
}

} // namespace water_sampler_detail

namespace wtd = water_sampler_detail;

// ---------------------------------------------------------------- SinWater

SinWater::SinWater(const SceneModel& model, const Params& params)
    : SinWater(model.find_material(params.material), params) {}

SinWater::SinWater(kvl::Material* material, const Params& params)
    : _params(&params), _material(material), _waves(params.waves.size()) {
    if (!_material)
        wtd::fail(__LINE__, "_material", "[WaterSampler::SinWater] Failed looking up material: " +
                                        std::string(params.material.c_str()));
    const struct {
        kvl::idstring name;
        const char* condition;
    } scales[] = {
        {params.physics_velocity_scale_variable,
         "_material->type(_params.physics_velocity_scale_variable) == kvl::CSP_SCALAR"},
        {params.physics_lift_velocity_scale_variable,
         "_material->type(_params.physics_lift_velocity_scale_variable) == kvl::CSP_SCALAR"},
        {params.physics_backdraft_velocity_scale_variable,
         "_material->type(_params.physics_backdraft_velocity_scale_variable) == kvl::CSP_SCALAR"},
    };
    for (const auto& scale : scales)
        if (_material->variable_type(scale.name) != kvl::VARIABLE_SCALAR)
            wtd::fail(__LINE__, scale.condition,
                 "Failed looking up: " + std::string(scale.name.c_str()) + " in material: " +
                     std::string(_material->name().c_str()));
}

void SinWater::refresh() {
    const int32_t frame = wtd::current_frame();
    if (frame == _frame_stamp)
        return;
    _frame_stamp = frame;
    _length_sum = 0.0001f;
    static const kvl::idstring TIME("time");
    _time = _material->scalar(TIME);
    _velocity_scale = _material->scalar(_params->physics_velocity_scale_variable);
    _lift_scale = _material->scalar(_params->physics_lift_velocity_scale_variable);
    _backdraft_scale = _material->scalar(_params->physics_backdraft_velocity_scale_variable);
    for (size_t i = 0; i < _waves.size(); ++i) {
        const WaveParams& names = _params->waves[i];
        Wave& w = _waves[i];
        const kvl::Vector3 d = _material->vector(names.direction);
        const float len = std::sqrt(d.x * d.x + d.y * d.y);
        w.dx = len > 0.0f ? d.x / len : 0.0f;
        w.dy = len > 0.0f ? d.y / len : 0.0f;
        w.length = _material->scalar(names.length);
        _length_sum += w.length;
        w.height = _material->scalar(names.height);
        w.velocity = _material->scalar(names.velocity);
        w.steepness = _material->scalar(names.steepness);
    }
}

float SinWater::height_at(float x, float y, float base_height) const {
    float sum = 0.0f;
    int m = 0;
    for (const Wave& w : _waves)
        if (wtd::counts(w)) {
            sum += wtd::evaluate(w, x, y, _time).height;
            ++m;
        }
    return m == 0 ? base_height : base_height + sum / static_cast<float>(m);
}

void SinWater::sample(WaterSample& out, const kvl::Vector3& p, float base_height) {
    refresh();
    out = WaterSample();
    float height = 0.0f;
    kvl::Vector3 normal(0.0f, 0.0f, 0.0f);
    int m = 0;
    for (const Wave& w : _waves) {
        if (!wtd::counts(w))
            continue;
        const wtd::WavePoint at = wtd::evaluate(w, p.x, p.y, _time);
        height += at.height;
        normal = normal + at.normal;
        const float c = std::clamp(w.dx * at.normal.x + w.dy * at.normal.y, -1.0f, 0.0f);
        const kvl::Vector3 along(w.dx, w.dy, 0.0f);
        const kvl::Vector3 u = along * (w.velocity * _velocity_scale) + along * (w.velocity * c * _backdraft_scale) +
                               at.normal * (at.vertical * _lift_scale);
        out.velocity = out.velocity + u * (w.length / _length_sum);
        ++m;
    }
    if (m == 0) {
        out.height = base_height;
        out.normal = kvl::Vector3(0.0f, 0.0f, 1.0f);
        return;
    }
    out.height = base_height + height / static_cast<float>(m);
    const kvl::Vector3 mean = normal * (1.0f / static_cast<float>(m));
    const float len = std::sqrt(mean.x * mean.x + mean.y * mean.y + mean.z * mean.z);
    out.normal = len < 0.0001f ? kvl::Vector3(0.0f, 0.0f, 0.0f) : mean * (1.0f / len);
}

bool SinWater::intersect(const kvl::Vector3& from, const kvl::Vector3& to, float tolerance, kvl::Vector3& out,
                         float base_height) {
    refresh();
    const auto above = [&](const kvl::Vector3& p) { return p.z > height_at(p.x, p.y, base_height); };
    const bool from_above = above(from);
    if (from_above == above(to))
        return false;
    kvl::Vector3 a = from_above ? from : to;
    kvl::Vector3 b = from_above ? to : from;
    kvl::Vector3 m = (a + b) * 0.5f;
    float h = 0.0f;
    for (int step = 0;; ++step) {
        h = height_at(m.x, m.y, base_height);
        if (tolerance > 0.0f) {
            if (tolerance * tolerance > (m.y - a.y) * (m.y - a.y) + (m.x - a.x) * (m.x - a.x))
                break;
        } else if (step >= wtd::MAX_BISECTIONS) {
            break;
        }
        if (m.z > h)
            a = m;
        else
            b = m;
        m = (a + b) * 0.5f;
    }
    out = kvl::Vector3(m.x, m.y, h);
    return true;
}

// ---------------------------------------------------------------- WaterSamplerDesc

bool WaterSamplerDesc::load(const kvl::Node& node) {
    static const kvl::idstring NAME("name"), VOLUME("water_volume"), SURFACE("water_surface"), TYPE("type"),
        MATERIAL("material"), VELOCITY_SCALE("physics_velocity_scale"), LIFT("physics_lift_velocity_scale"),
        BACKDRAFT("physics_backdraft_velocity_scale"), WAVE("wave"), DIRECTION("direction"), LENGTH("length"),
        HEIGHT("height"), VELOCITY("velocity"), STEEPNESS("steepness");
    node.get_parameter(NAME, name);
    node.get_parameter(VOLUME, water_volume);
    node.get_parameter(SURFACE, water_surface);
    std::string type;
    node.get_parameter(TYPE, type);
    if (type != "simple_sin")
        return false;
    kind = SIMPLE_SIN;
    node.get_parameter(MATERIAL, sin_params.material);
    node.get_parameter(VELOCITY_SCALE, sin_params.physics_velocity_scale_variable);
    node.get_parameter(LIFT, sin_params.physics_lift_velocity_scale_variable);
    node.get_parameter(BACKDRAFT, sin_params.physics_backdraft_velocity_scale_variable);
    for (const kvl::Node& child : node.children()) {
        if (child.name() != WAVE)
            continue;
        SinWater::WaveParams wave;
        child.get_parameter(DIRECTION, wave.direction);
        child.get_parameter(LENGTH, wave.length);
        child.get_parameter(HEIGHT, wave.height);
        child.get_parameter(VELOCITY, wave.velocity);
        child.get_parameter(STEEPNESS, wave.steepness);
        sin_params.waves.push_back(wave);
    }
    return true;
}

// ---------------------------------------------------------------- WaterSampler

WaterSampler::WaterSampler(SceneModel& model, const WaterSamplerDesc& description) : _description(&description) {
    set_name(description.name);
    _volume = model.object(description.water_volume);
    _surface = model.object(description.water_surface);
    link(_surface);
    set_local_transform(kvl::Matrix4::identity());
    update_world_transform();
    if (description.kind == WaterSamplerDesc::SIMPLE_SIN)
        _sampler = std::make_unique<SinWater>(model, description.sin_params);
}

void WaterSampler::sample(WaterSample& out, const kvl::Vector3& position) {
    if (!_sampler || !_surface) {
        out = WaterSample();
        out.height = _surface ? _surface->position().z : 0.0f;
        out.normal = kvl::Vector3(0.0f, 0.0f, 1.0f);
        return;
    }
    _sampler->sample(out, position, _surface->position().z);
}

bool WaterSampler::intersect(const kvl::Vector3& from, const kvl::Vector3& to, float tolerance, kvl::Vector3& out) {
    if (!_sampler || !_surface)
        return false;
    return _sampler->intersect(from, to, tolerance, out, _surface->position().z);
}
