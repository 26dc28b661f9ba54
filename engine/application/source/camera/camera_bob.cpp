#include "camera/camera_bob.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/nice.h"
#include "korvelx/utility/timers/timer.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "korvelx/utility/xml/xml_document.h"

#include <cstdlib>

namespace {
namespace camera_bob_detail {

constexpr const char* WAVEFORM_NAMES[CameraShakeDefinition::WAVEFORMS] = {"cx", "cy", "cz", "spin", "tilt", "roll"};
constexpr const char* PARAMETER_NAMES[CameraShakeInstance::PARAMETERS] = {"sustain",   "attack",    "decay",
                                                                           "amplitude", "frequency", "offset"};

std::unique_ptr<CameraShakeManager>& manager_slot() {
    static std::unique_ptr<CameraShakeManager> manager;
    return manager;
}

void read_number(const kvl::XMLNode& node, const char* key, float& value) {
    const kvl::idstring id(key);
    if (node.has_parameter(id))
        value = static_cast<float>(std::atof(node.parameter_or_default(id, std::string()).c_str()));
}

bool nice_offset(const ShakeOffset& offset) {
    for (float value : offset)
        if (!kvl::nice(value))
            return false;
    return true;
}

} // namespace camera_bob_detail
} // namespace

CameraShakeManager::CameraShakeManager() : _t_index(_expressions.add_variable("t", kvl::Vector3())) {}

CameraShakeManager& CameraShakeManager::instance() {
    auto& slot = camera_bob_detail::manager_slot();
    if (!slot)
        slot.reset(new CameraShakeManager);
    return *slot;
}

bool CameraShakeManager::exists() { return camera_bob_detail::manager_slot() != nullptr; }

void CameraShakeManager::load(const std::string& path) {
    kvl::XMLDocument document;
    document.parse_from_file(path, 0);
    parse(document);
}

void CameraShakeManager::parse(const kvl::XMLNode& root) {
    static const kvl::idstring SHAKE("shake"), NAME("name");
    _definitions.clear();
    for (const kvl::XMLNode* child : root.child_list()) {
        if (child->kind() != kvl::XMLNode::ELEMENT || child->name() != SHAKE)
            continue;
        auto definition = std::make_unique<CameraShakeDefinition>();
        definition->name = child->parameter_or_default(NAME, std::string());
        camera_bob_detail::read_number(*child, "frequency", definition->frequency);
        camera_bob_detail::read_number(*child, "move_amplitude", definition->move_amplitude);
        camera_bob_detail::read_number(*child, "rotation_amplitude", definition->rotation_amplitude);
        camera_bob_detail::read_number(*child, "attack", definition->attack);
        camera_bob_detail::read_number(*child, "decay", definition->decay);
        camera_bob_detail::read_number(*child, "sustain", definition->sustain);
        if (child->has_parameter(kvl::idstring("amplitude"))) {
            float amplitude = 0.0f;
            camera_bob_detail::read_number(*child, "amplitude", amplitude);
            definition->move_amplitude = definition->rotation_amplitude = amplitude;
        }
        for (int i = 0; i < CameraShakeDefinition::WAVEFORMS; ++i) {
            const kvl::idstring key(camera_bob_detail::WAVEFORM_NAMES[i]);
            if (!child->has_parameter(key))
                continue;
            // A text that does not compile keeps what compiled of it, as the
            // cameras' expressions do.
            auto program = std::make_unique<kvl::ExpressionProgram>();
            _expressions.compile(child->parameter_or_default(key, std::string()), std::string(), -1, *program);
            definition->waveforms[static_cast<size_t>(i)] = std::move(program);
        }
        _definitions.push_back(std::move(definition));
    }
}

const CameraShakeDefinition* CameraShakeManager::lookup(const std::string& name) const {
    for (const auto& definition : _definitions)
        if (definition->name == name)
            return definition.get();
    kvl::log_err << "[CameraShakeManager:lookup] No shake named " << name << std::endl;
    return nullptr;
}

ShakeOffset CameraShakeManager::evaluate(const CameraShakeDefinition& definition, float t) {
    _expressions.set_variable(_t_index, definition.frequency * t);
    ShakeOffset values{};
    for (size_t i = 0; i < values.size(); ++i) {
        if (!definition.waveforms[i])
            continue;
        const float amplitude = i < 3 ? definition.move_amplitude : definition.rotation_amplitude;
        values[i] = _expressions.evaluate(*definition.waveforms[i]) * amplitude;
    }
    return values;
}

CameraShakeMixer::CameraShakeMixer() { _timer.set(&kvl::TimerManager::instance()->main()); }

kvl::Timer* CameraShakeMixer::timer() const {
    kvl::Timer* timer = _timer.get();
    return timer ? timer : &kvl::TimerManager::instance()->main();
}

float CameraShakeMixer::now() const { return static_cast<float>(timer()->time()); }

void CameraShakeMixer::set_timer(kvl::Timer* timer) {
    kvl::Timer* current = this->timer();
    if (!timer || timer == current)
        return;
    const float delta = static_cast<float>(timer->time()) - static_cast<float>(current->time());
    for (CameraShakeRamp& ramp : _ramps)
        ramp.start += delta;
    for (CameraShakeInstance& shake : _playing) {
        shake.start_time += delta;
        shake.state_start += delta;
    }
    _timer.set(timer);
}

CameraShakeInstance* CameraShakeMixer::find(int32_t id) {
    for (CameraShakeInstance& shake : _playing)
        if (shake.id == id)
            return &shake;
    kvl::log_wrn << "[CameraShakeMixer] No shake with id " << id << std::endl;
    return nullptr;
}

int32_t CameraShakeMixer::parameter_number(const std::string& name) {
    for (int32_t i = 0; i < CameraShakeInstance::PARAMETERS; ++i)
        if (name == camera_bob_detail::PARAMETER_NAMES[i])
            return i;
    kvl::log_err << "[CameraShakeMixer] Unknown parameter " << name << std::endl;
    return -1;
}

void CameraShakeMixer::remove_ramps(int32_t id, int32_t parameter) {
    std::erase_if(_ramps, [&](const CameraShakeRamp& r) { return r.id == id && r.parameter == parameter; });
}

int32_t CameraShakeMixer::play(const std::string& name, float amplitude, float frequency, float offset) {
    const CameraShakeDefinition* definition = CameraShakeManager::instance().lookup(name);
    if (!definition)
        return -1;
    CameraShakeInstance shake;
    shake.definition = definition;
    shake.id = ++_id_counter;
    shake.parameters = {definition->sustain, definition->attack, definition->decay, amplitude, frequency, offset};
    shake.start_time = shake.state_start = now();
    _playing.push_back(shake);
    return shake.id;
}

bool CameraShakeMixer::is_playing(int32_t id) { return find(id) != nullptr; }

void CameraShakeMixer::stop(int32_t id) {
    if (CameraShakeInstance* shake = find(id)) {
        shake->state = CameraShakeInstance::DECAY;
        shake->state_start = now();
    }
}

void CameraShakeMixer::stop_immediately(int32_t id) {
    if (CameraShakeInstance* shake = find(id))
        shake->state = CameraShakeInstance::FINISHED;
}

void CameraShakeMixer::stop_all() {
    _playing.clear();
    _ramps.clear();
}

void CameraShakeMixer::set_parameter(int32_t id, const std::string& parameter, float value) {
    CameraShakeInstance* shake = find(id);
    const int32_t number = parameter_number(parameter);
    if (!shake || number < 0)
        return;
    remove_ramps(id, number);
    shake->parameters[static_cast<size_t>(number)] = value;
}

void CameraShakeMixer::set_parameter_soft(int32_t id, const std::string& parameter, float value, float blend) {
    CameraShakeInstance* shake = find(id);
    const int32_t number = parameter_number(parameter);
    if (!shake || number < 0)
        return;
    remove_ramps(id, number);
    float& current = shake->parameters[static_cast<size_t>(number)];
    current = current * (1.0f - blend) + value * blend;
}

void CameraShakeMixer::set_parameter_ramp(int32_t id, const std::string& parameter, float from, float to,
                                          float duration) {
    const int32_t number = parameter_number(parameter);
    if (number < 0)
        return;
    // A ramp of no length would divide 0 by 0: the final value holds at once.
    if (!(duration > 0.0f)) {
        remove_ramps(id, number);
        for (CameraShakeInstance& shake : _playing)
            if (shake.id == id)
                shake.parameters[static_cast<size_t>(number)] = to;
        return;
    }
    const CameraShakeRamp ramp{id, number, from, to, now(), duration};
    for (CameraShakeRamp& existing : _ramps)
        if (existing.id == id && existing.parameter == number) {
            existing = ramp;
            return;
        }
    _ramps.push_back(ramp);
}

float CameraShakeMixer::get_parameter(int32_t id, const std::string& parameter) {
    CameraShakeInstance* shake = find(id);
    const int32_t number = parameter_number(parameter);
    if (!shake || number < 0)
        return 0.0f;
    return shake->parameters[static_cast<size_t>(number)];
}

ShakeOffset CameraShakeMixer::mix() {
    const float t = now();
    for (size_t i = 0; i < _ramps.size();) {
        const CameraShakeRamp& ramp = _ramps[i];
        CameraShakeInstance* shake = nullptr;
        for (CameraShakeInstance& s : _playing)
            if (s.id == ramp.id)
                shake = &s;
        const bool over = t > ramp.start + ramp.duration;
        if (shake) {
            const float x = (t - ramp.start) / ramp.duration;
            shake->parameters[static_cast<size_t>(ramp.parameter)] =
                over ? ramp.to : ramp.from * (1.0f - x) + ramp.to * x;
        }
        if (over)
            _ramps.erase(_ramps.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }

    for (CameraShakeInstance& shake : _playing) {
        const float attack = shake.parameters[CameraShakeInstance::P_ATTACK];
        const float sustain = shake.parameters[CameraShakeInstance::P_SUSTAIN];
        const float decay = shake.parameters[CameraShakeInstance::P_DECAY];
        if (shake.state == CameraShakeInstance::ATTACK && (attack == 0.0f || attack <= t - shake.state_start)) {
            shake.state = CameraShakeInstance::SUSTAIN;
            shake.state_start += attack;
        }
        if (shake.state == CameraShakeInstance::SUSTAIN && sustain >= 0.0f &&
            (sustain == 0.0f || sustain <= t - shake.state_start)) {
            shake.state = CameraShakeInstance::DECAY;
            shake.state_start += sustain;
        }
        if (shake.state == CameraShakeInstance::DECAY && (decay == 0.0f || decay <= t - shake.state_start))
            shake.state = CameraShakeInstance::FINISHED;
    }

    for (size_t i = 0; i < _playing.size();) {
        if (_playing[i].state != CameraShakeInstance::FINISHED) {
            ++i;
            continue;
        }
        const int32_t id = _playing[i].id;
        std::erase_if(_ramps, [id](const CameraShakeRamp& r) { return r.id == id; });
        _playing.erase(_playing.begin() + static_cast<std::ptrdiff_t>(i));
    }

    ShakeOffset result{};
    CameraShakeManager& manager = CameraShakeManager::instance();
    for (const CameraShakeInstance& shake : _playing) {
        const auto& p = shake.parameters;
        const float local =
            (t - shake.start_time + p[CameraShakeInstance::P_OFFSET]) * p[CameraShakeInstance::P_FREQUENCY];
        float envelope = 1.0f;
        if (shake.state == CameraShakeInstance::ATTACK)
            envelope = (t - shake.state_start) / p[CameraShakeInstance::P_ATTACK];
        else if (shake.state == CameraShakeInstance::DECAY)
            envelope = 1.0f - (t - shake.state_start) / p[CameraShakeInstance::P_DECAY];
        const ShakeOffset values = manager.evaluate(*shake.definition, local);
        for (size_t i = 0; i < result.size(); ++i)
            result[i] += values[i] * envelope * p[CameraShakeInstance::P_AMPLITUDE];
        if (!camera_bob_detail::nice_offset(result))
            kvl::throw_check_failure("camera/camerabob", 299, "nice(result)", std::string());
    }
    if (!camera_bob_detail::nice_offset(result))
        kvl::throw_check_failure("camera/camerabob", 302, "nice(result)", std::string());
    return result;
}
