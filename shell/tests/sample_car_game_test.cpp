// The sample's car drives its course on its own: gas straight ahead, then
// a turn, then the brakes. Every frame from the first the test's lines give
// the chassis's place and axes and the rear left wheel object's axes, as
// the car is drawn. The test adds up the ground the chassis covered and the
// angle the drawn wheel turned about its axle (the chassis's x); the wheel
// of 20 cm rolling that angle covers the same ground, within 15 %. The car
// went ahead before it turned, turned, and stopped, and standing it keeps
// its heading.
#include "sample_data.h"
#include "sample_world_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sample_car_test {

using sample_world_test::SampleWorld;

const char* const car_lines = R"lua(
local car = require("sample_car")
local function vec(v) return string.format("%.9g %.9g %.9g", v.x, v.y, v.z) end
local test_update = update
function update(time, delta)
    test_update(time, delta)
    local unit = car.unit
    if unit == nil or not unit:alive() then return end
    local chassis, wheel = unit:get_objects("chassis")[1], unit:get_objects("w3")[1]
    local c, w = chassis:rotation(), wheel:rotation()
    print(string.format("[test] car%d %s %s %s %s %s %s", test_frame, vec(chassis:position()), vec(c:x()), vec(c:y()),
        vec(c:z()), vec(w:y()), vec(w:z())))
end
)lua";

using V = std::array<double, 3>;
double dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

class SampleCar : public SampleWorld {};

TEST_F(SampleCar, TheCarCoversTheGroundItsWheelsRollAndTurnsAndStops) {
    const int frames = 280;
    run_sample(frames, "car", car_lines);
    if (HasFatalFailure())
        return;
    struct Frame {
        V at, x, y, z, wheel_y, wheel_z;
    };
    std::vector<Frame> seen;
    for (int f = 1; f < frames; ++f) {
        const std::vector<double> v = kvl_test::test_line(console->lines(), "car" + std::to_string(f));
        if (v.size() != 18u)
            continue;
        const auto at = [&](int i) { return V{v[size_t(i)], v[size_t(i) + 1], v[size_t(i) + 2]}; };
        seen.push_back({at(0), at(3), at(6), at(9), at(12), at(15)});
    }
    ASSERT_GT(seen.size(), 200u) << last_output;
    double ground = 0, rolled = 0;
    for (size_t i = 1; i < seen.size(); ++i) {
        const Frame &a = seen[i - 1], &b = seen[i];
        ground += std::hypot(b.at[0] - a.at[0], b.at[1] - a.at[1]);
        // The wheel's angle about the axle, in the chassis's frame.
        const double before = std::atan2(dot(a.wheel_z, a.y), dot(a.wheel_z, a.z));
        const double after = std::atan2(dot(b.wheel_z, b.y), dot(b.wheel_z, b.z));
        double turned = after - before;
        while (turned > M_PI) turned -= 2 * M_PI;
        while (turned < -M_PI) turned += 2 * M_PI;
        rolled += std::fabs(turned);
    }
    const double radius = kvl_test::sample_car_wheel_radius;
    EXPECT_GT(ground, 150.0) << "the car hardly moved";
    EXPECT_NEAR(rolled * radius, ground, 0.15 * ground) << "rolled " << rolled << " rad";
    // Ahead (+y) first, then turned: the forward axis swung by more than 15 degrees.
    const Frame &first = seen.front(), &last = seen.back();
    EXPECT_GT(last.at[1] - first.at[1], 100.0);
    EXPECT_LT(dot(first.y, last.y), std::cos(15.0 * M_PI / 180.0)) << "it never turned";
    // Stopped: the last frames move less than a centimetre.
    const Frame& earlier = seen[seen.size() - 11];
    EXPECT_LT(std::hypot(last.at[0] - earlier.at[0], last.at[1] - earlier.at[1]), 1.0) << "still moving";
    // Braked, it keeps its heading: over the last 80 frames (it stands from
    // about frame 180) the forward axis turns by less than half a degree.
    const Frame& standing = seen[seen.size() - 81];
    EXPECT_GT(dot(standing.y, last.y), std::cos(0.5 * M_PI / 180.0)) << "it turns where it stands";
}

} // namespace sample_car_test
