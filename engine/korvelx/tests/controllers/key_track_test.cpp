#include "korvelx/controllers/key_track.h"
#include "korvelx/controllers/interpolation.h"

#include "record_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

using kvl::FloatKey;
using kvl::KeyTrack;
using kvl_test::RecordBytes;

struct Bracket {
    bool found = false;
    float lower = -99.0f;
    float upper = -99.0f;
    float fraction = -99.0f;
    float interval = -99.0f;
};

Bracket find(KeyTrack<FloatKey>& track, float t) {
    Bracket b;
    b.found = track.find_keys(t, b.lower, b.upper, &b.fraction, &b.interval);
    return b;
}

KeyTrack<FloatKey> track_of(std::initializer_list<std::pair<float, float>> keys, bool loop = false) {
    KeyTrack<FloatKey> track;
    for (const auto& [time, value] : keys)
        track.set_key(time, value);
    track.loop = loop;
    return track;
}

// A float track read from its record.
KeyTrack<FloatKey> loaded_track(uint32_t flags, float start, float end, std::initializer_list<std::pair<float, float>> keys) {
    RecordBytes record;
    record.u32(flags).f32(start).f32(end).u32(static_cast<uint32_t>(keys.size()));
    for (const auto& [time, value] : keys)
        record.f32(time).f32(value);
    kvl::Archive archive = kvl_test::archive_over(record.bytes);
    KeyTrack<FloatKey> track;
    track.load(archive);
    EXPECT_EQ(archive.position(), record.bytes.size());
    return track;
}

struct BracketCase {
    const char* what;
    bool loop;
    float t;
    float lower, upper, fraction, interval;
};

// Keys (0, 0), (1, 10), (2, 20); the looping range is 0 to 2.
TEST(KeyTrack, BracketSearch) {
    const BracketCase cases[] = {
        {"at the first key", false, 0.0f, 0, 0, 0, 0},
        {"before the first key", false, -1.0f, 0, 0, 0, 0},
        {"after the last key", false, 5.0f, 20, 20, 0, 0},
        {"at a later key it is the upper end", false, 1.0f, 0, 10, 1, 1},
        {"just after a key it is the lower end", false, 1.25f, 10, 20, 0.25f, 1},
        {"at the last key", false, 2.0f, 10, 20, 1, 1},
        {"looping past the end wraps", true, 3.0f, 0, 10, 1, 1},
        {"looping before the start wraps", true, -0.5f, 10, 20, 0.5f, 1},
        {"looping far ahead", true, 40.5f, 0, 10, 0.5f, 1},
    };
    for (const BracketCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto track = track_of({{0, 0}, {1, 10}, {2, 20}}, c.loop);
        const Bracket b = find(track, c.t);
        ASSERT_TRUE(b.found);
        EXPECT_FLOAT_EQ(b.lower, c.lower);
        EXPECT_FLOAT_EQ(b.upper, c.upper);
        EXPECT_FLOAT_EQ(b.fraction, c.fraction);
        EXPECT_FLOAT_EQ(b.interval, c.interval);
    }
}

TEST(KeyTrack, LoopingTwoKeyTrackWrapsThreeToOneAndMinusHalfToOneAndAHalf) {
    auto track = track_of({{0, 0}, {2, 10}}, true);
    EXPECT_EQ(track.start, 0.0f);
    EXPECT_EQ(track.end, 2.0f);
    Bracket b = find(track, 3.0f);
    EXPECT_FLOAT_EQ(kvl::lerp(b.lower, b.upper, b.fraction), 5.0f);
    b = find(track, -0.5f);
    EXPECT_FLOAT_EQ(kvl::lerp(b.lower, b.upper, b.fraction), 7.5f);
}

TEST(KeyTrack, LoopingPastTheLastKeyClosesOntoTheFirst) {
    // Keys end before the range does: the stretch from the last key to the end of
    // the range runs from the last key's value back to the first key's.
    auto track = loaded_track(2, 0.0f, 4.0f, {{0, 0}, {2, 10}});
    const Bracket b = find(track, 3.0f);
    EXPECT_FLOAT_EQ(b.lower, 10);
    EXPECT_FLOAT_EQ(b.upper, 0);
    EXPECT_FLOAT_EQ(b.interval, 2);
    EXPECT_FLOAT_EQ(b.fraction, 0.5f);
}

TEST(KeyTrack, TinyLoopingRangeGivesTheFirstKeyOutsideIt) {
    auto track = loaded_track(2, 0.0f, 0.00001f, {{0, 1}, {0.00001f, 2}});
    for (float t : {-3.0f, 0.5f, 7.0f}) {
        const Bracket b = find(track, t);
        EXPECT_FLOAT_EQ(b.lower, 1) << t;
        EXPECT_FLOAT_EQ(b.fraction, 0) << t;
    }
    // Inside the range the search runs as usual.
    const Bracket inside = find(track, 0.000005f);
    EXPECT_FLOAT_EQ(inside.lower, 1);
    EXPECT_FLOAT_EQ(inside.upper, 2);
    EXPECT_NEAR(inside.fraction, 0.5f, 1e-3f);
}

TEST(KeyTrack, KeysSharingOneTime) {
    auto track = loaded_track(0, 5.0f, 5.0f, {{5, 1}, {5, 2}, {5, 3}});
    EXPECT_FLOAT_EQ(find(track, 4.0f).lower, 1);
    EXPECT_FLOAT_EQ(find(track, 5.0f).lower, 1);
    const Bracket after = find(track, 6.0f);
    EXPECT_FLOAT_EQ(after.lower, 3);
    EXPECT_FLOAT_EQ(after.upper, 3);
}

TEST(KeyTrack, TracksThatYieldNothingLeaveTheOutputs) {
    KeyTrack<FloatKey> fresh;
    auto flagged_empty = loaded_track(1, 0, 1, {{0, 4}, {1, 5}});
    // A record may clear the empty flag and still carry no keys.
    auto keyless = loaded_track(0, 0, 1, {});
    for (KeyTrack<FloatKey>* track : {&fresh, &flagged_empty, &keyless}) {
        const Bracket b = find(*track, 0.5f);
        EXPECT_FALSE(b.found);
        EXPECT_EQ(b.lower, -99.0f);
        EXPECT_EQ(b.upper, -99.0f);
        EXPECT_EQ(b.fraction, -99.0f);
        EXPECT_EQ(b.interval, -99.0f);
    }
}

TEST(KeyTrack, SetKeyInsertsReplacesAndWidensTheRange) {
    KeyTrack<FloatKey> track;
    EXPECT_TRUE(track.empty());
    track.set_key(3.0f, 30.0f);
    EXPECT_FALSE(track.empty());
    EXPECT_EQ(track.start, 3.0f);
    EXPECT_EQ(track.end, 3.0f);
    track.set_key(1.0f, 10.0f);
    track.set_key(5.0f, 50.0f);
    track.set_key(3.0f, 33.0f);
    track.set_key(2.0f, 20.0f);
    ASSERT_EQ(track.keys().size(), 4u);
    const float times[] = {1, 2, 3, 5};
    const float values[] = {10, 20, 33, 50};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(track.keys()[i].time, times[i]);
        EXPECT_EQ(track.keys()[i].value, values[i]);
    }
    EXPECT_EQ(track.start, 1.0f);
    EXPECT_EQ(track.end, 5.0f);
}

TEST(KeyTrack, CachedBracketIsReusedUpToItsEnds) {
    auto track = track_of({{0, 0}, {1, 10}, {2, 20}});
    find(track, 1.5f);
    // At the lower end of the cached bracket the cache answers (fraction 0)
    // where a fresh search would take the bracket below it (fraction 1).
    Bracket b = find(track, 1.0f);
    EXPECT_FLOAT_EQ(b.lower, 10);
    EXPECT_FLOAT_EQ(b.fraction, 0);
    b = find(track, 2.0f);
    EXPECT_FLOAT_EQ(b.upper, 20);
    EXPECT_FLOAT_EQ(b.fraction, 1);
}

TEST(KeyTrack, SetKeyAfterACachedLookUpGivesTheNewValue) {
    auto track = track_of({{0, 0}, {2, 20}});
    find(track, 1.0f);
    track.set_key(1.0f, 100.0f);
    Bracket b = find(track, 1.0f);
    EXPECT_FLOAT_EQ(b.upper, 100);
    EXPECT_FLOAT_EQ(b.fraction, 1);

    // The bracket cached past the last key (index 2) would name the key at 2
    // once a key goes in before it; the fresh search brackets 2 from below.
    auto clamped = track_of({{0, 0}, {2, 20}, {4, 40}});
    find(clamped, 9.0f);
    clamped.set_key(1.0f, 10.0f);
    b = find(clamped, 2.0f);
    EXPECT_FLOAT_EQ(b.lower, 10);
    EXPECT_FLOAT_EQ(b.upper, 20);
    EXPECT_FLOAT_EQ(b.fraction, 1);

    // Growing the vector far past its first block moves every key.
    auto moved = track_of({{0, 0}, {1, 10}});
    find(moved, 0.5f);
    for (int i = 2; i < 2000; ++i)
        moved.set_key(static_cast<float>(i), static_cast<float>(i * 10));
    moved.set_key(0.5f, -5.0f);
    b = find(moved, 0.5f);
    EXPECT_FLOAT_EQ(b.upper, -5);
}

TEST(KeyTrack, RecordRoundTripsAndLoadingDropsTheCache) {
    RecordBytes record;
    record.u32(2 | 4 | 8).f32(-1.0f).f32(3.0f).u32(2).floats({0, 1, 2, 3});
    kvl::Archive archive = kvl_test::archive_over(record.bytes);
    // A bracket cached past the last of three keys would point outside the two loaded ones.
    auto track = track_of({{0, 50}, {10, 60}, {20, 70}});
    find(track, 25.0f);
    track.load(archive);
    EXPECT_TRUE(track.loop);
    EXPECT_FALSE(track.empty());
    const Bracket b = find(track, 1.0f);
    EXPECT_FLOAT_EQ(b.lower, 1);
    EXPECT_FLOAT_EQ(b.upper, 3);

    kvl::Archive out = kvl_test::growing_archive();
    track.save(out);
    RecordBytes expected;
    expected.u32(2).f32(-1.0f).f32(3.0f).u32(2).floats({0, 1, 2, 3});
    EXPECT_EQ(kvl_test::bytes_of(out), expected.bytes);

    kvl::Archive empty_out = kvl_test::growing_archive();
    KeyTrack<kvl::BezierQuatKey>().save(empty_out);
    EXPECT_EQ(kvl_test::bytes_of(empty_out), RecordBytes().u32(1).f32(0).f32(0).u32(0).bytes);
}

TEST(KeyTrack, KeySizesMatchTheRecords) {
    EXPECT_EQ(KeyTrack<kvl::FloatKey>::KEY_BYTES, 8u);
    EXPECT_EQ(KeyTrack<kvl::Vector2Key>::KEY_BYTES, 12u);
    EXPECT_EQ(KeyTrack<kvl::Vector3Key>::KEY_BYTES, 16u);
    EXPECT_EQ(KeyTrack<kvl::QuatKey>::KEY_BYTES, 20u);
    EXPECT_EQ(KeyTrack<kvl::BezierFloatKey>::KEY_BYTES, 16u);
    EXPECT_EQ(KeyTrack<kvl::BezierVector3Key>::KEY_BYTES, 40u);
    EXPECT_EQ(KeyTrack<kvl::BezierQuatKey>::KEY_BYTES, 52u);
}

TEST(KeyTrack, CountsBeyondTheRecordFailBeforeAllocating) {
    struct Case {
        const char* what;
        uint32_t count;
        size_t key_bytes_present;
    };
    const Case cases[] = {
        {"one key short", 3, 16},
        {"a count that would need gigabytes", 0x7FFFFFFF, 0},
        {"the largest count", 0xFFFFFFFF, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordBytes record;
        record.u32(0).f32(0).f32(1).u32(c.count);
        record.bytes.append(c.key_bytes_present, '\0');
        kvl::Archive archive = kvl_test::archive_over(record.bytes);
        KeyTrack<FloatKey> track;
        EXPECT_ANY_THROW(track.load(archive));
        EXPECT_TRUE(track.keys().empty());
    }
    // A truncated header is the archive's own error.
    kvl::Archive short_header = kvl_test::archive_over(RecordBytes().u32(0).f32(0).bytes);
    KeyTrack<FloatKey> track;
    EXPECT_THROW(track.load(short_header), std::range_error);
}

} // namespace
