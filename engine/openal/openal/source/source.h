#pragma once
// Source: one OpenAL source (a voice). The device makes and pools them; the
// sound world hands them to playing instances, whose drivers set them. Every
// AL parameter is sent only when it moved past its threshold from the value
// last sent.
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include <AL/al.h>

#include <cstdint>

namespace openal {

class Device;
class PlayingInstance;
struct SourceSettings;

class Source {
public:
    // Generates one source; valid() tells whether OpenAL made it.
    Source();
    // Deletes the filters made for it and the source.
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    bool valid() const { return _valid; }
    ALuint name() const { return _source; }

    // Neither owned by an instance nor held as another source's partner.
    bool is_free() const { return !owner && !held_by; }
    // Forgets every value sent, so that the next ones all go out.
    void reset_caches();

    // Cone, gains, reverb send and air absorption; every value must be finite.
    void apply_parameters(const SourceSettings& p);
    void set_position(const kvl::Vector3& position);
    // The translation, and the forward axis (second row) when directional.
    void set_position_direction(const kvl::Matrix4& m);
    // The direct low-pass and the reverb send, when effects are on.
    void apply_filters();
    void set_gain(float gain);
    void set_pitch(float pitch);

    void play();
    void stop();
    void set_offset(float seconds);
    // A uniform sample offset into the attached buffer.
    void set_random_offset();
    // Whether AL unqueued one processed buffer without error.
    bool unqueue_one();
    ALint state() const;

    PlayingInstance* owner = nullptr;
    Source* partner = nullptr;
    Source* held_by = nullptr;
    bool directional = false;
    float occlusion_low = 1.0f;
    float occlusion_high = 1.0f;
    float direct_gain = 1.0f;
    float direct_high_gain = 1.0f;
    float send_gain = 0.0f;
    bool direct_path_disabled = false;
    bool looping = false;

    const kvl::Vector3& position_cache() const { return _position_cache; }
    float gain_cache() const { return _gain_cache; }
    float pitch_cache() const { return _pitch_cache; }

private:
    ALuint _source = 0;
    bool _valid = false;
    // The direct-path and send filters, made when EFX first filters the source.
    bool _direct_filter_made = false;
    bool _send_filter_made = false;
    ALuint _direct_filter = 0;
    ALuint _send_filter = 0;
    kvl::Vector3 _position_cache;
    kvl::Vector3 _direction_cache;
    float _gain_cache = 0.0f;
    float _pitch_cache = 0.0f;
    float _direct_gain_cache = 0.0f;
    float _direct_high_gain_cache = 0.0f;
    float _send_gain_cache = 0.0f;
};

} // namespace openal
