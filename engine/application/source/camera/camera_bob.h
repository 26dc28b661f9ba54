#pragma once
// Camera shakes: named wobbles of the view, six waveforms of time (offsets
// along right, forward and up, then spin, tilt and roll) under an attack,
// sustain and decay envelope. The manager holds the definitions of the
// shakes file; each director's mixer plays any number of them and sums
// them once a frame into one offset.
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/expressions/expression.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvl {
class Timer;
class XMLNode;
} // namespace kvl

// cx, cy, cz, spin, tilt, roll.
using ShakeOffset = std::array<float, 6>;

struct CameraShakeDefinition {
    static constexpr int WAVEFORMS = 6;

    std::string name;
    // A waveform the shake does not have gives 0.
    std::array<std::unique_ptr<kvl::ExpressionProgram>, WAVEFORMS> waveforms;
    float frequency = 1.0f;
    float move_amplitude = 1.0f;
    float rotation_amplitude = 1.0f;
    float attack = 0.0f;
    float decay = 0.0f;
    // Negative: until stopped.
    float sustain = -1.0f;
};

class CameraShakeManager {
public:
    // The one manager, made on first use.
    static CameraShakeManager& instance();
    // Whether the manager has been made.
    static bool exists();

    // Replaces the definitions with the file's "shake" elements.
    void load(const std::string& path);
    void parse(const kvl::XMLNode& root);
    // The first definition of the name; null (and a message) when none.
    const CameraShakeDefinition* lookup(const std::string& name) const;
    // The definition's six values at local time t.
    ShakeOffset evaluate(const CameraShakeDefinition& definition, float t);

private:
    CameraShakeManager();

    std::vector<std::unique_ptr<CameraShakeDefinition>> _definitions;
    kvl::Expression _expressions;
    int _t_index;
};

struct CameraShakeInstance {
    enum State : int32_t { ATTACK = 0, SUSTAIN = 1, DECAY = 2, FINISHED = 3 };
    // Parameter numbers, also the order of the values.
    enum Parameter : int32_t { P_SUSTAIN = 0, P_ATTACK, P_DECAY, P_AMPLITUDE, P_FREQUENCY, P_OFFSET, PARAMETERS };

    const CameraShakeDefinition* definition = nullptr;
    int32_t id = 0;
    int32_t state = ATTACK;
    std::array<float, PARAMETERS> parameters{};
    float start_time = 0.0f;
    float state_start = 0.0f;
};

struct CameraShakeRamp {
    int32_t id = 0;
    int32_t parameter = 0;
    float from = 0.0f;
    float to = 0.0f;
    float start = 0.0f;
    float duration = 0.0f;
};

class CameraShakeMixer : public kvl::ScriptReference<CameraShakeMixer> {
public:
    static constexpr uint32_t TYPE_ID = 0xBF56899F;
    static constexpr const char* TYPE_NAME = "CameraShakeMixer";
    static void register_script_methods(kvl::script::ClassBinding<CameraShakeMixer>& binding);

    CameraShakeMixer();
    CameraShakeMixer(const CameraShakeMixer&) = delete;
    CameraShakeMixer& operator=(const CameraShakeMixer&) = delete;

    // The new shake's id, or -1 for a name the shakes file lacks.
    int32_t play(const std::string& name, float amplitude = 1.0f, float frequency = 1.0f, float offset = 0.0f);
    bool is_playing(int32_t id);
    void stop(int32_t id);
    void stop_immediately(int32_t id);
    void stop_all();
    void set_parameter(int32_t id, const std::string& parameter, float value);
    void set_parameter_soft(int32_t id, const std::string& parameter, float value, float blend);
    void set_parameter_ramp(int32_t id, const std::string& parameter, float from, float to, float duration);
    // 0 for an unknown id or name.
    float get_parameter(int32_t id, const std::string& parameter);

    // Held weakly: a timer that dies falls back to the main timer.
    kvl::Timer* timer() const;
    // Moves every shake and ramp by the difference of the two clocks, so
    // they carry on where they were. Null keeps the current timer.
    void set_timer(kvl::Timer* timer);

    // The frame's offset: ramps, envelopes, then the sum.
    ShakeOffset mix();

    const std::vector<CameraShakeInstance>& playing() const { return _playing; }
    const std::vector<CameraShakeRamp>& ramps() const { return _ramps; }

private:
    float now() const;
    CameraShakeInstance* find(int32_t id);
    // The parameter's number; -1 (and a message) for an unknown name.
    static int32_t parameter_number(const std::string& name);
    void remove_ramps(int32_t id, int32_t parameter);

    int32_t _id_counter = 0;
    std::vector<CameraShakeInstance> _playing;
    std::vector<CameraShakeRamp> _ramps;
    kvl::WeakPointer<kvl::Timer> _timer;
};
