#include "animation/data/hermite_fitting.h"

#include "animation/data/track_evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hermite_fitting_detail {

// One thirtieth of a second, and the largest single-precision value below 30.
constexpr float least_span = 0.033333335f;
constexpr float samples_per_second = 29.999998f;

float key_distance(const kvl::Vector3& p, const kvl::Vector3& q) {
    const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float key_distance(const kvl::GQuat& p, const kvl::GQuat& q) {
    const float plus = std::fabs(p.x + q.x) + std::fabs(p.y + q.y) + std::fabs(p.z + q.z) + std::fabs(p.w + q.w);
    const float minus = std::fabs(p.x - q.x) + std::fabs(p.y - q.y) + std::fabs(p.z - q.z) + std::fabs(p.w - q.w);
    return std::min(plus, minus);
}

bool same_value(const kvl::Vector3& a, const kvl::Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool same_value(const kvl::GQuat& a, const kvl::GQuat& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

template <class Track, class Key>
float fitted_error(const Track& track, const std::vector<Key>& candidates, float a, float b) {
    using Value = decltype(Key::value);
    const float span = b - a;
    if (span < least_span)
        return 0.0f;
    auto m = static_cast<int32_t>(span * samples_per_second);
    if (m < 1)
        m = 1;
    float worst = 0.0f;
    for (int32_t j = 1; j <= m; ++j) {
        const float t = static_cast<float>(j) * span / static_cast<float>(m + 1) + a;
        Value sampled{};
        Value fitted{};
        track.evaluate(sampled, t);
        evaluate_keys(candidates.data(), static_cast<int32_t>(candidates.size()), fitted, t);
        worst = std::max(worst, key_distance(sampled, fitted));
    }
    return worst;
}

template <class Result, class Track>
Result* fit_track(const Track& track, float tolerance, kvl::BlockArena& arena) {
    using Key = typename Result::KeyType;
    const auto* keys = track.keys.data();
    const auto n = static_cast<int32_t>(track.keys.count());
    std::vector<Key> c;
    if (n > 0) {
        c.push_back(Key{keys[0].time, keys[0].value});
        // A step keeps its jump: two keys of the old value and two of the new
        // at the step's time.
        for (int32_t k = 1; k <= n - 2; ++k)
            if (keys[k].step) {
                c.push_back(Key{keys[k].time, keys[k - 1].value});
                c.push_back(Key{keys[k].time, keys[k - 1].value});
                c.push_back(Key{keys[k].time, keys[k].value});
                c.push_back(Key{keys[k].time, keys[k].value});
            }
        if (n > 1)
            c.push_back(Key{keys[n - 1].time, keys[n - 1].value});
    }
    // No five keys in a row at one time.
    for (size_t i = 0; i < c.size(); ++i)
        while (i + 4 < c.size() && c[i].time == c[i + 1].time && c[i].time == c[i + 2].time &&
               c[i].time == c[i + 3].time && c[i].time == c[i + 4].time)
            c.erase(c.begin() + static_cast<std::ptrdiff_t>(i + 2));
    // No three equal keys in a row.
    for (size_t i = 0; i < c.size(); ++i)
        while (i + 2 < c.size() && c[i].time == c[i + 1].time && c[i].time == c[i + 2].time &&
               same_value(c[i].value, c[i + 1].value) && same_value(c[i].value, c[i + 2].value))
            c.erase(c.begin() + static_cast<std::ptrdiff_t>(i + 1));

    std::vector<float> errors;
    for (size_t i = 0; i + 1 < c.size(); ++i)
        errors.push_back(fitted_error(track, c, c[i].time, c[i + 1].time));
    while (!errors.empty()) {
        const size_t worst = static_cast<size_t>(std::max_element(errors.begin(), errors.end()) - errors.begin());
        // Not "error <= tolerance" negated: a NaN error must end the fitting too.
        if (!(errors[worst] > tolerance))
            break;
        Key middle{(c[worst].time + c[worst + 1].time) * 0.5f, {}};
        track.evaluate(middle.value, middle.time);
        c.insert(c.begin() + static_cast<std::ptrdiff_t>(worst + 1), middle);
        errors.insert(errors.begin() + static_cast<std::ptrdiff_t>(worst + 1), 0.0f);
        // The tangents of the neighbouring segments depend on the new key.
        const size_t from = worst > 0 ? worst - 1 : 0;
        const size_t to = std::min(worst + 2, errors.size() - 1);
        for (size_t s = from; s <= to; ++s)
            errors[s] = fitted_error(track, c, c[s].time, c[s + 1].time);
    }

    Result* result = create_track<Result>(arena);
    result->keys.allocate(static_cast<uint32_t>(c.size()), arena);
    if (!c.empty())
        std::memcpy(static_cast<void*>(result->keys.data()), c.data(), sizeof(Key) * c.size());
    return result;
}

} // namespace hermite_fitting_detail

HermitePositionData* fit_position_track(const SampledPositionData& track, float tolerance, kvl::BlockArena& arena) {
    return hermite_fitting_detail::fit_track<HermitePositionData>(track, tolerance, arena);
}

HermiteRotationData* fit_rotation_track(const SampledRotationData& track, float tolerance, kvl::BlockArena& arena) {
    return hermite_fitting_detail::fit_track<HermiteRotationData>(track, tolerance, arena);
}

float segment_error(const SampledPositionData& track, const std::vector<HermitePositionKey>& candidates, float a,
                    float b) {
    return hermite_fitting_detail::fitted_error(track, candidates, a, b);
}

float segment_error(const SampledRotationData& track, const std::vector<HermiteRotationKey>& candidates, float a,
                    float b) {
    return hermite_fitting_detail::fitted_error(track, candidates, a, b);
}
