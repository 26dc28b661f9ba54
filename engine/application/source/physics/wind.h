#pragma once
// Wind: the one wind of the game, seen by bodies, cloth and scripts. A base
// wind wanders between script-given limits at the camera and travels outward
// at a finite speed; explosion and ray gusts add local wind for a while.
// Positions and wind in centimetres (per second), channel speeds in m/s,
// angles in degrees, times in seconds.
#include "physics/wind_parameters.h"

#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/auto_created_singleton.h"

#include <cmath>

class Wind : public kvl::AutoCreatedSingleton<Wind>, public kvl::ScriptReference<Wind> {
public:
    static constexpr uint32_t TYPE_ID = 0x52258B9E;
    static constexpr const char* TYPE_NAME = "Wind";

    Wind() { register_instance(this); }

    // Turning the wind off also calms it: the channels return to their
    // defaults and the wind vector is zero, so the next program starts still.
    void set_enabled(bool enabled);
    bool enabled() const { return _parameters.enabled; }
    const WindParameters& parameters() const { return _parameters; }
    WindParameters& parameters() { return _parameters; }

    // One frame: channels, wind vector, history, centre and gusts.
    void update(float dt, const kvl::Vector3& centre);

    // Channel setters: mean, spread and period (clamped to 0.1 to 3600 s).
    void set_direction(float mean, float spread, float period);
    void set_tilt(float mean, float spread, float period);
    void set_speed_m_s(float mean, float spread, float period);
    void set_speed_cm_s(float mean, float spread, float period);
    void set_speed_beaufort(float force, float variation, float period);
    // wind_at divides by it: a finite speed above 0 only (a failed check otherwise).
    static bool valid_propagation_speed(float speed) { return std::isfinite(speed) && speed > 0.0f; }
    void set_propagation_speed_cm_s(float speed);

    // Gusts answer their ids; the bodies they can reach are woken.
    int32_t add_explosion(const kvl::Vector3& position, const kvl::Vector3& strength, float radius, float duration,
                          float fade_time);
    int32_t add_ray(const kvl::Vector3& from, const kvl::Vector3& to, const kvl::Vector3& strength, float radius,
                    float duration, float fade_time);
    void stop(int32_t id);

    // The wind at a position; zero while the wind is off.
    kvl::Vector3 wind_at(const kvl::Vector3& position) const { return wind_at(_parameters, position); }
    // The same of a copy of the state (the particle simulation reads the
    // effect manager's copy of the frame's wind).
    static kvl::Vector3 wind_at(const WindParameters& parameters, const kvl::Vector3& position);

    static void step_random(WindChannel& channel);
    static void register_script_methods(kvl::script::ClassBinding<Wind>& binding);

private:
    static void set_channel(WindChannel& channel, float mean, float spread, float period);
    static kvl::Vector3 sample(const WindParameters& parameters, int64_t k);

    WindParameters _parameters;
};
