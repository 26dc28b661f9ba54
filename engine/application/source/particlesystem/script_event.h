#pragma once
// ScriptEvent: a particle event as a script callback sees it. It lives for
// one call only: a handle the script keeps reads as dead afterwards.
#include "particlesystem/simulators.h"

#include "korvelx/script/binding/script_reference.h"

#include <cstdint>

namespace effects_tng {

class ScriptEvent : public kvl::ScriptReference<ScriptEvent> {
public:
    static constexpr uint32_t TYPE_ID = 0x93FF37E4;
    static constexpr const char* TYPE_NAME = "ScriptEvent";

    explicit ScriptEvent(const ParticleEvent& event) : _event(event) {}
    ScriptEvent(const ScriptEvent&) = delete;
    ScriptEvent& operator=(const ScriptEvent&) = delete;

    const ParticleEvent& event() const { return _event; }

    static void register_script_methods(kvl::script::ClassBinding<ScriptEvent>& binding);

private:
    ParticleEvent _event;
};

} // namespace effects_tng
