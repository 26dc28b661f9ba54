#pragma once
// Whether a received body state is older than the one a body already holds:
// datagram numbers wrap at 65536, so one at least 10000 behind the previous
// is stale, unless the previous is 300 seconds old or more (game time).
#include <cstdint>

constexpr bool body_state_is_stale(uint16_t previous_datagram, uint16_t datagram, float seconds_since_previous) {
    const uint16_t ahead = uint16_t(datagram - previous_datagram);
    return ahead >= 10000 && seconds_since_previous < 300.0f;
}
