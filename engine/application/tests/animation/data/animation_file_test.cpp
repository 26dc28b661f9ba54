// Object files converted into blob images, checked by the test-side reader of
// the stored tables; ".blb" saves checked through plain zlib.
#include "../blob_bytes.h"
#include "animation_object_file.h"

#include "animation/data/animation_blob.h"
#include "animation/data/animation_file.h"
#include "animation/data/blob_image.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using animation_test::ImageBytes;
using animation_test::ReadImage;
using kvl::GQuat;
using kvl::Vector3;

std::string animation_image_string(const kvl::inplace::Blob& blob) {
    return std::string(static_cast<const char*>(blob.data()), blob.size());
}

class AnimationObjectFileTest : public ::testing::Test {
protected:
    std::unique_ptr<kvl::inplace::Blob> convert() {
        kvl::Archive archive = kvl::test::archive_of(file.bytes(), "walk.korvel");
        auto blob = AnimationFile::from_object_file(archive);
        EXPECT_TRUE(archive.closed());
        return blob;
    }

    animation_test::AnimationObjectFile file;
};

TEST_F(AnimationObjectFileTest, RecordsLieInTheWritersOrderWithSharedNames) {
    const auto blob = convert();
    const ReadImage r = animation_test::read_image({animation_image_string(*blob), false});
    EXPECT_EQ(r.tag1, 0x0883cc85u);
    EXPECT_EQ(r.tag2, 0u);
    EXPECT_EQ(r.size, blob->size());
    EXPECT_EQ(r.length, 2.5f); // the later animation record
    EXPECT_EQ(r.bones, (std::vector<std::string>{"hips", "spine", "arm", "arm", "hand"}));
    // Bone table at 60, then the four distinct names from 80.
    EXPECT_EQ(r.bone_name_offsets, (std::vector<uint32_t>{80, 85, 91, 91, 95}));
    ASSERT_EQ(r.beats.size(), 2u);
    EXPECT_EQ(r.beats[0].name, "left");
    EXPECT_EQ(r.beats[0].time, 0.25f);
    EXPECT_EQ(r.beats[0].name_offset, 116u); // beat table at 100
    EXPECT_EQ(r.beats[1].name, "right");
    ASSERT_EQ(r.triggers.size(), 1u);
    EXPECT_EQ(r.triggers[0].time, 0.5f);
    EXPECT_EQ(r.triggers[0].name_offset, 80u); // the bone's "hips"
    ASSERT_EQ(r.positions.size(), 5u);
    ASSERT_EQ(r.rotations.size(), 5u);
    // Trigger table at 128, position table at 136, then each track and its keys.
    EXPECT_EQ(r.positions[0].track_offset, 176u);
    EXPECT_EQ(r.positions[0].keys_offset, 188u);
    EXPECT_EQ(r.positions[1].track_offset, 228u);
    for (const auto& track : r.positions) {
        EXPECT_EQ(track.type_id, SampledPositionData::TYPE_ID);
        EXPECT_EQ(track.reserved, 0u);
    }
    for (const auto& track : r.rotations)
        EXPECT_EQ(track.type_id, SampledRotationData::TYPE_ID);
    EXPECT_EQ(r.rotations[0].track_offset, r.positions[4].keys_offset + 20 + 40);
}

struct KeyExpectation {
    float time;
    float value[4];
    uint8_t step;
};

// A rest-pose rotation is compared up to its sign (q and -q are one rotation).
void expect_keys(const ImageBytes& image, const animation_test::ReadTrack& track, bool rotation,
                 const std::vector<KeyExpectation>& keys, const char* what, bool either_sign = false) {
    ASSERT_EQ(track.count, static_cast<int32_t>(keys.size())) << what;
    const uint32_t size = rotation ? 24 : 20;
    for (size_t k = 0; k < keys.size(); ++k) {
        const uint32_t at = track.keys_offset + static_cast<uint32_t>(k) * size;
        EXPECT_EQ(image.f32(at), keys[k].time) << what << " key " << k;
        const float sign = either_sign && image.f32(at + 16) * keys[k].value[3] + image.f32(at + 12) * keys[k].value[2] < 0
                               ? -1.0f
                               : 1.0f;
        for (int c = 0; c < (rotation ? 4 : 3); ++c)
            EXPECT_NEAR(image.f32(at + 4 + 4 * c), sign * keys[k].value[c], 1e-6f) << what << " key " << k << " " << c;
        EXPECT_EQ(static_cast<uint8_t>(image.bytes[at + size - 4]), keys[k].step) << what << " key " << k;
    }
}

TEST_F(AnimationObjectFileTest, ControllersBecomeSampledKeysAndMissingOnesTheRestPose) {
    const auto blob = convert();
    const ImageBytes image{animation_image_string(*blob), false};
    const ReadImage r = animation_test::read_image(image);
    const float h = std::sqrt(0.5f);
    expect_keys(image, r.positions[0], false, {{0, {0, 0, 0}, 0}, {1, {10, 20, 30}, 0}}, "linear");
    expect_keys(image, r.rotations[0], true, {{0, {0, 0, 0, 1}, 1}, {2, {0, 0, h, h}, 1}}, "step");
    expect_keys(image, r.positions[1], false, {{0, {1, 2, 3}, 1}}, "const");
    expect_keys(image, r.rotations[1], true, {{0, {h, 0, 0, h}, 1}}, "const rotation");
    expect_keys(image, r.positions[2], false, {{0, {1, 0, 0}, 0}, {1, {2, 0, 0}, 0}, {1.5f, {5, 0, 0}, 1}},
                "composite");
    expect_keys(image, r.rotations[2], true, {{0, {0, h, 0, h}, 0}}, "composite rotation");
    expect_keys(image, r.positions[3], false, {{0, {4, 5, 6}, 1}}, "controller without keys");
    expect_keys(image, r.rotations[3], true, {{0, {0, 0, 0, 1}, 1}}, "no rotation controller", true);
    expect_keys(image, r.positions[4], false, {{0, {7, 8, 9}, 1}}, "no controllers");
    expect_keys(image, r.rotations[4], true, {{0, {0, 0, h, h}, 1}}, "rest rotation", true);
}

TEST_F(AnimationObjectFileTest, TheLoadedImageIsReadWhereItLies) {
    const auto blob = convert();
    const BlobImage image(*blob, "walk");
    EXPECT_EQ(image.find_bone("arm"), 2);
    EXPECT_EQ(image.find_bone("hand"), 4);
    EXPECT_EQ(image.find_bone("Hand"), -1);
    EXPECT_EQ(std::string(image.trigger(0).name), "hips");
    Vector3 p;
    image.position_track(0).evaluate(p, 0.5f);
    EXPECT_EQ(p, Vector3(5, 10, 15));
    image.position_track(2).evaluate(p, 1.25f);
    EXPECT_EQ(p, Vector3(2, 0, 0)); // the step member's key holds until 1.5
    EXPECT_TRUE(image.position_track(4).is_constant());
    GQuat q;
    image.rotation_track(0).evaluate(q, 1.0f);
    EXPECT_EQ(q, GQuat(0, 0, 0, 1));
}

TEST_F(AnimationObjectFileTest, NativeAndCrossCompiledSavesHoldTheSameImage) {
    const auto blob = convert();
    const std::string native = animation_test::saved_blb(*blob, false);
    const std::string swapped = animation_test::saved_blb(*blob, true);
    uint32_t native_size = 0, swapped_size = 0;
    const std::string native_image = animation_test::inflate_blb(native, &native_size);
    const std::string swapped_image = animation_test::inflate_blb(swapped, &swapped_size);
    EXPECT_EQ(native_size, blob->size());
    EXPECT_EQ(swapped_size, native_size);
    EXPECT_EQ(native.substr(native.size() - 4), swapped.substr(swapped.size() - 4));
    const ImageBytes little{native_image, false};
    const ImageBytes big{swapped_image, true};
    EXPECT_EQ(little.u32(0), 0x0883cc85u);
    EXPECT_EQ((ImageBytes{swapped_image, false}.u32(0)), 0x85cc8308u);
    EXPECT_EQ(little.u32(8), 0u);
    EXPECT_EQ(big.u32(8), 0u);

    // Every multi-byte field reversed: the big-endian reading of the swapped
    // image is the little-endian reading of the native one.
    const ReadImage a = animation_test::read_image(little);
    const ReadImage b = animation_test::read_image(big);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.bones, b.bones);
    for (size_t i = 0; i < a.positions.size(); ++i) {
        EXPECT_EQ(a.positions[i].type_id, b.positions[i].type_id);
        EXPECT_EQ(a.positions[i].count, b.positions[i].count);
        EXPECT_EQ(a.rotations[i].keys_offset, b.rotations[i].keys_offset);
        for (int32_t k = 0; k < a.rotations[i].count; ++k) {
            const uint32_t at = a.rotations[i].keys_offset + 24 * static_cast<uint32_t>(k);
            for (uint32_t w = 0; w < 20; w += 4)
                EXPECT_EQ(little.u32(at + w), big.u32(at + w));
            // The step byte and the padding are left as they are.
            EXPECT_EQ(native_image.substr(at + 20, 4), swapped_image.substr(at + 20, 4));
        }
    }
    // Names are bytes, not swapped.
    EXPECT_EQ(native_image.substr(80, 20), swapped_image.substr(80, 20));
    // Nothing here loads an image of the other byte order.
    EXPECT_THROW(load_compressed_blob(swapped.data(), static_cast<uint32_t>(swapped.size()), "swapped.blb"),
                 kvl::ErrorWithCStack);
}

TEST_F(AnimationObjectFileTest, LoadSaveLoadGivesIdenticalBytes) {
    const auto blob = convert();
    const std::string first = animation_test::saved_blb(*blob, false);
    const auto loaded = load_compressed_blob(first.data(), static_cast<uint32_t>(first.size()), "walk.blb");
    // The loaded image is the saved one, but for its base word.
    std::string expected = animation_image_string(*blob);
    std::string actual = animation_image_string(*loaded);
    std::memset(expected.data() + 8, 0, 4);
    std::memset(actual.data() + 8, 0, 4);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(animation_test::saved_blb(*loaded, false), first);
    const auto again = load_compressed_blob(first.data(), static_cast<uint32_t>(first.size()), "walk.blb");
    EXPECT_EQ(animation_test::saved_blb(*again, true), animation_test::saved_blb(*blob, true));
}

TEST_F(AnimationObjectFileTest, AnImageOrACompressedFileLoadsAlike) {
    const auto blob = convert();
    const std::string file = animation_test::saved_blb(*blob, false);
    const std::string raw = animation_test::inflate_blb(file);
    const auto from_raw = load_blob_or_image(raw.data(), static_cast<uint32_t>(raw.size()), "walk.image");
    const auto from_file = load_blob_or_image(file.data(), static_cast<uint32_t>(file.size()), "walk.blb");
    EXPECT_EQ(animation_test::saved_blb(*from_raw, false), file);
    EXPECT_EQ(animation_test::saved_blb(*from_file, false), file);
}

TEST_F(AnimationObjectFileTest, CopiesThroughAnArenaKeepTheImage) {
    const auto blob = convert();
    const BlobImage image(*blob);
    kvl::BlockArena arena(ANIMATION_ARENA_BLOCK_SIZE);
    AnimationBlob* editable = AnimationBlob::from_image(image, arena);
    EXPECT_EQ(editable->find_bone("arm"), 2);
    EXPECT_EQ(editable->find_bone("leg"), -1);
    // Shared names stay one text in the arena.
    EXPECT_EQ(editable->bones[2], editable->bones[3]);
    EXPECT_EQ(editable->triggers[0].name, editable->bones[0]);

    kvl::BlockArena second(ANIMATION_ARENA_BLOCK_SIZE);
    AnimationBlob* copy = AnimationBlob::create(second);
    copy->copy(*editable, second);
    EXPECT_NE(copy->_positions[2].track, editable->_positions[2].track);
    EXPECT_EQ(copy->bones[2], copy->bones[3]);
    EXPECT_NE(copy->bones[2], editable->bones[2]);
    const auto rebuilt = make_blob_image(*copy, second);
    EXPECT_EQ(animation_test::saved_blb(*rebuilt, false), animation_test::saved_blb(*blob, false));
}

TEST_F(AnimationObjectFileTest, AFileWithoutAnimationDataFailsNamingIt) {
    file.entries.erase(file.entries.begin()); // first
    file.entries.pop_back();                  // second
    kvl::Archive archive = kvl::test::archive_of(file.bytes(), "units/walk.korvel");
    try {
        AnimationFile::from_object_file(archive);
        ADD_FAILURE() << "converted";
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find(
                      " animation_data [AnimationFile] File units/walk.korvel did not contain animation data."),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(archive.closed());
}

TEST(AnimationObjectFileComposite, AMemberOfAnotherKindNamesTheComposite) {
    for (const bool rotation : {false, true}) {
        animation_test::AnimationObjectFile file;
        kvl::ConstVector3Controller other_position;
        kvl::ConstRotationController other_rotation;
        if (rotation) {
            file.twist.track.add_key(2.0f, &other_rotation);
            file.entries.push_back({&other_rotation, 40});
        } else {
            file.reach.track.add_key(2.0f, &other_position);
            file.entries.push_back({&other_position, 40});
        }
        kvl::Archive archive = kvl::test::archive_of(file.bytes(), "walk.korvel");
        const std::string expected =
            rotation ? " false Unknown controller 2512062711" : " false Unknown controller 3712078633";
        try {
            AnimationFile::from_object_file(archive);
            ADD_FAILURE() << "converted";
        } catch (const kvl::ErrorWithCStack& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

} // namespace
