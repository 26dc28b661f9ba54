// Shortest arcs between random vectors, most of them close to opposite, with
// the expected turns worked out in double precision by Rodrigues' formula.
#include "korvelx/utility/maths/gquat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace {

using kvl::GQuat;
using kvl::Vector3;
using D3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;

D3 d3(const Vector3& v) { return {v.x, v.y, v.z}; }
double dot3(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
D3 cross3(const D3& a, const D3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
D3 scaled(const D3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
D3 sum(const D3& a, const D3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
D3 unit3(const D3& a) { return scaled(a, 1.0 / std::sqrt(dot3(a, a))); }
Vector3 to_float(const D3& a) {
    return {static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2])};
}

// v turned by angle about the unit axis n.
D3 rodrigues(const D3& v, const D3& n, double angle) {
    return sum(sum(scaled(v, std::cos(angle)), scaled(cross3(n, v), std::sin(angle))),
               scaled(n, dot3(n, v) * (1.0 - std::cos(angle))));
}

D3 random_unit(std::mt19937& rng) {
    std::normal_distribution<double> normal;
    return unit3({normal(rng), normal(rng), normal(rng)});
}

// A unit vector perpendicular to a.
D3 random_perpendicular(std::mt19937& rng, const D3& a) {
    const D3 r = random_unit(rng);
    return unit3(sum(r, scaled(a, -dot3(a, r))));
}

// A unit vector at `from_opposite` radians from -a.
D3 near_opposite(std::mt19937& rng, const D3& a, double from_opposite) {
    return rodrigues(a, unit3(cross3(a, random_perpendicular(rng, a))), kPi - from_opposite);
}

// Angles from opposite spread evenly over the exponents from 1e-4 to pi.
double random_gap(std::mt19937& rng) {
    std::uniform_real_distribution<double> exponent(-4.0, std::log10(kPi));
    return std::pow(10.0, exponent(rng));
}

double distance(const Vector3& a, const D3& b) {
    const D3 d = sum(d3(a), scaled(b, -1.0));
    return std::sqrt(dot3(d, d));
}

TEST(GQuatArc, FromToTurnsRandomPairsOntoEachOtherUpToOpposite) {
    std::mt19937 rng(20261215);
    int failures = 0;
    for (int i = 0; i < 200000 && failures < 5; ++i) {
        const Vector3 a = to_float(random_unit(rng));
        const Vector3 b = to_float(near_opposite(rng, d3(a), random_gap(rng)));
        const GQuat q = GQuat::from_to(a, b);
        const D3 ad = unit3(d3(a)), bd = unit3(d3(b));
        // The shortest arc turns by the angle between the vectors: its w is
        // the cosine of half that angle.
        const double half = 0.5 * std::atan2(std::sqrt(dot3(cross3(ad, bd), cross3(ad, bd))), dot3(ad, bd));
        const bool ok = distance(q.rotate(a), bd) < 1e-4 && std::fabs(q.length() - 1.0f) < 1e-4f &&
                        std::fabs(q.w - std::cos(half)) < 1e-4;
        if (!ok) {
            ++failures;
            ADD_FAILURE() << "pair " << i << ": " << a << " to " << b << " gives (" << q.x << ", " << q.y << ", " << q.z
                          << ", " << q.w << ") turning a to " << q.rotate(a);
        }
    }
}

// Perpendicular pairs turned rigidly, both steps facing near-opposite
// vectors: the second pair always lands; the first lands too while the second
// step is not close to a half turn, where single-precision inputs leave its
// axis ill-defined.
TEST(GQuatArc, FromTwoPairsTurnsRandomPerpendicularPairsUpToOpposite) {
    std::mt19937 rng(7);
    int failures = 0;
    for (int i = 0; i < 200000 && failures < 5; ++i) {
        const D3 a1 = random_unit(rng);
        const D3 a2 = random_perpendicular(rng, a1);
        const D3 b1 = near_opposite(rng, a1, random_gap(rng));
        // The shortest arc from a1 to b1 carries a2 to c2; b2 is c2 turned
        // about b1 to near its opposite.
        const D3 axis = unit3(cross3(a1, b1));
        const D3 c2 = rodrigues(a2, axis, std::acos(std::clamp(dot3(a1, b1), -1.0, 1.0)));
        const double second_gap = random_gap(rng);
        const D3 b2 = rodrigues(c2, b1, kPi - second_gap);
        const Vector3 fa1 = to_float(a1), fa2 = to_float(a2), fb1 = to_float(b1), fb2 = to_float(b2);
        const GQuat q = GQuat::from_two_pairs(fa1, fa2, fb1, fb2);
        const bool ok = distance(q.rotate(fa2), b2) < 1e-4 && (second_gap < 1e-2 || distance(q.rotate(fa1), b1) < 1e-4);
        if (!ok) {
            ++failures;
            ADD_FAILURE() << "pairs " << i << ": " << fa1 << ", " << fa2 << " to " << fb1 << ", " << fb2 << " give "
                          << q.rotate(fa1) << ", " << q.rotate(fa2);
        }
    }
}

// The second step within a hundredth of a radian of a half turn, where the
// test above excuses the first pair: turned about b1, the first pair lands
// too (an IK limb's bind met this: its upper bone went a degree off).
TEST(GQuatArc, FromTwoPairsKeepsTheFirstPairWhenTheSecondTurnsNearlyHalfWay) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> exponent(-9.0, -2.0);
    int failures = 0;
    for (int i = 0; i < 100000 && failures < 5; ++i) {
        const D3 a1 = random_unit(rng);
        const D3 a2 = random_perpendicular(rng, a1);
        const D3 b1 = random_unit(rng);
        const D3 axis = unit3(cross3(a1, b1));
        const D3 c2 = rodrigues(a2, axis, std::acos(std::clamp(dot3(a1, b1), -1.0, 1.0)));
        const D3 b2 = rodrigues(c2, b1, kPi - std::pow(10.0, exponent(rng)));
        const Vector3 fa1 = to_float(a1), fa2 = to_float(a2), fb1 = to_float(b1), fb2 = to_float(b2);
        const GQuat q = GQuat::from_two_pairs(fa1, fa2, fb1, fb2);
        if (!(distance(q.rotate(fa1), b1) < 1e-4 && distance(q.rotate(fa2), b2) < 1e-4)) {
            ++failures;
            ADD_FAILURE() << "pairs " << i << ": " << fa1 << ", " << fa2 << " to " << fb1 << ", " << fb2 << " give "
                          << q.rotate(fa1) << ", " << q.rotate(fa2);
        }
    }
}

} // namespace
