// Which body states a client applies: datagram numbers compared across
// their wrap, and a state old enough that anything replaces it.
#include "network/units/body_state_age.h"

#include <gtest/gtest.h>

namespace body_state_age_test {

TEST(BodyStateAge, NumbersCompareAcrossTheWrap) {
    struct Case {
        uint16_t previous;
        uint16_t current;
        float seconds;
        bool stale;
    };
    const Case cases[] = {
        {65530, 5, 0.1f, false},    // 11 ahead across the wrap
        {5, 65530, 0.1f, true},     // 65525 ahead: behind
        {5, 65530, 300.0f, false},  // the previous is too old to trust
        {100, 100, 0.0f, false},    // the same datagram again
        {0, 9999, 1.0f, false},     {0, 10000, 1.0f, true}, {20000, 10000, 299.9f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.previous) + " -> " + std::to_string(c.current));
        EXPECT_EQ(body_state_is_stale(c.previous, c.current, c.seconds), c.stale);
    }
}

} // namespace body_state_age_test
