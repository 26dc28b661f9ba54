#include "animation/data/track_evaluation.h"

#include "animation/data/key_packing.h"

namespace track_evaluation_detail {

kvl::Vector3 key_value(const HermitePositionKey& key) { return key.value; }
kvl::GQuat key_value(const HermiteRotationKey& key) { return key.value; }
kvl::Vector3 key_value(const PackedPositionKey& key) { return unpack_position(key.value); }
kvl::GQuat key_value(const PackedRotationKey& key) { return unpack_rotation(key.value); }

struct HermiteWeights {
    float h00, h01, h10, h11;
};

HermiteWeights hermite_weights(float s) {
    const float s2 = s * s;
    const float s3 = s2 * s;
    return {2.0f * s3 - 3.0f * s2 + 1.0f, 3.0f * s2 - 2.0f * s3, s3 - 2.0f * s2 + s, s3 - s2};
}

kvl::Vector3 hermite_combine(const kvl::Vector3& p0, const kvl::Vector3& p1, const kvl::Vector3& pp,
                             const kvl::Vector3& pq, float s) {
    const kvl::Vector3 m0 = (p1 - pp) * 0.5f;
    const kvl::Vector3 m1 = (pq - p0) * 0.5f;
    const HermiteWeights h = hermite_weights(s);
    return p0 * h.h00 + m0 * h.h10 + m1 * h.h11 + p1 * h.h01;
}

// The four keys are brought into one hemisphere first, so that q and -q
// neighbours do not make the spline turn the long way.
kvl::GQuat hermite_combine(kvl::GQuat p0, kvl::GQuat p1, const kvl::GQuat& pp, kvl::GQuat pq, float s) {
    if (p0.dot(pp) < 0.0f)
        p0 = -p0;
    if (p1.dot(p0) < 0.0f)
        p1 = -p1;
    if (pq.dot(p1) < 0.0f)
        pq = -pq;
    const kvl::GQuat m0 = (p1 - pp) * 0.5f;
    const kvl::GQuat m1 = (pq - p0) * 0.5f;
    const HermiteWeights h = hermite_weights(s);
    const kvl::GQuat q = p0 * h.h00 + m0 * h.h10 + m1 * h.h11 + p1 * h.h01;
    const float length = q.length();
    if (length == 0.0f)
        return kvl::GQuat();
    return q * (1.0f / length);
}

template <class Key, class Value>
Value& evaluate_hermite(const Key* keys, int32_t count, Value& out, float time) {
    if (count <= 0)
        return out;
    const KeyBracket b = find_key_bracket(keys, count, time);
    if (keys[b.k0].time == keys[b.k1].time) {
        out = key_value(keys[b.k0]);
        return out;
    }
    const int32_t p = b.k0 > 0 ? b.k0 - 1 : 0;
    const int32_t q = b.k1 + 1 < count ? b.k1 + 1 : count - 1;
    const float s = (time - keys[b.k0].time) / (keys[b.k1].time - keys[b.k0].time);
    out = hermite_combine(key_value(keys[b.k0]), key_value(keys[b.k1]), key_value(keys[p]), key_value(keys[q]), s);
    return out;
}

kvl::Vector3 sampled_blend(const kvl::Vector3& a, const kvl::Vector3& b, float s) { return a * (1.0f - s) + b * s; }
kvl::GQuat sampled_blend(const kvl::GQuat& a, const kvl::GQuat& b, float s) { return kvl::GQuat::slerp(a, b, s); }

template <class Key, class Value>
Value& evaluate_sampled(const Key* keys, int32_t count, Value& out, float time) {
    if (count <= 0)
        return out;
    const KeyBracket b = find_key_bracket(keys, count, time);
    // The later key's step flag holds the earlier value up to its time.
    if (b.k0 == b.k1 || keys[b.k1].step) {
        out = keys[b.k0].value;
        return out;
    }
    const float s = (time - keys[b.k0].time) / (keys[b.k1].time - keys[b.k0].time);
    out = sampled_blend(keys[b.k0].value, keys[b.k1].value, s);
    return out;
}

} // namespace track_evaluation_detail

kvl::Vector3& evaluate_keys(const SampledPositionKey* keys, int32_t count, kvl::Vector3& out, float time) {
    return track_evaluation_detail::evaluate_sampled(keys, count, out, time);
}
kvl::GQuat& evaluate_keys(const SampledRotationKey* keys, int32_t count, kvl::GQuat& out, float time) {
    return track_evaluation_detail::evaluate_sampled(keys, count, out, time);
}
kvl::Vector3& evaluate_keys(const HermitePositionKey* keys, int32_t count, kvl::Vector3& out, float time) {
    return track_evaluation_detail::evaluate_hermite(keys, count, out, time);
}
kvl::GQuat& evaluate_keys(const HermiteRotationKey* keys, int32_t count, kvl::GQuat& out, float time) {
    return track_evaluation_detail::evaluate_hermite(keys, count, out, time);
}
kvl::Vector3& evaluate_keys(const PackedPositionKey* keys, int32_t count, kvl::Vector3& out, float time) {
    return track_evaluation_detail::evaluate_hermite(keys, count, out, time);
}
kvl::GQuat& evaluate_keys(const PackedRotationKey* keys, int32_t count, kvl::GQuat& out, float time) {
    return track_evaluation_detail::evaluate_hermite(keys, count, out, time);
}
