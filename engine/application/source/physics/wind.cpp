#include "wind.h"

void Wind::set_enabled(bool enabled) {
    _parameters.enabled = enabled;
    if (enabled) return;
    _parameters.direction = WindChannel::make(true);
    _parameters.speed = WindChannel::make(false);
    _parameters.tilt = WindChannel::make(true);
    _parameters.wind = {};
}
