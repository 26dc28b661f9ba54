#pragma once
// The reverb environments and the running blend between them, which the
// device advances each frame. The list holds no environment yet.
#include "korvelx/collections/idstring.h"

namespace openal {

class EnvironmentList {
public:
    kvl::idstring default_environment() const { return _default_environment; }
    float echo_distance() const { return _echo_distance; }
    float echo_gain() const { return _echo_gain; }
    // Advances the blend; without environments there is nothing to send.
    void update(float) {}

private:
    kvl::idstring _default_environment;
    float _echo_distance = 500.0f;
    float _echo_gain = 1.0f;
};

} // namespace openal
