#pragma once
// Wind: the one wind of the game, seen by physics, cloth and particles.
#include "wind_parameters.h"

#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/auto_created_singleton.h"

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

private:
    WindParameters _parameters;
};
