// Animations built in an arena: every track encoding through the stored
// image (native and byte-swapped), track cloning by type id, and what save
// preparation changes.
#include "../blob_bytes.h"

#include "animation/data/animation_blob.h"
#include "animation/data/animation_file.h"
#include "animation/data/blob_image.h"
#include "animation/data/track_packing.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using animation_test::ImageBytes;
using kvl::GQuat;
using kvl::Vector3;

// Two bones: a Hermite position with a packed rotation, and a packed position
// with a Hermite rotation; one beat.
struct MixedAnimation {
    MixedAnimation() : arena(ANIMATION_ARENA_BLOCK_SIZE) {
        root = AnimationBlob::create(arena);
        root->length = 2.0f;
        root->bones.allocate(2, arena);
        root->bones[0] = arena.intern_string("root");
        root->bones[1] = arena.intern_string("tail");
        root->beats.allocate(1, arena);
        root->beats[0] = {0.5f, arena.intern_string("beat")};
        root->triggers.allocate(0, arena);
        hermite_position = create_track<HermitePositionData>(arena);
        hermite_position->keys.allocate(3, arena);
        hermite_position->keys[0] = {0.0f, {0, 0, 0}};
        hermite_position->keys[1] = {1.0f, {10, -20, 30}};
        hermite_position->keys[2] = {2.0f, {40, 0, -500}};
        hermite_rotation = create_track<HermiteRotationData>(arena);
        hermite_rotation->keys.allocate(2, arena);
        hermite_rotation->keys[0] = {0.0f, GQuat(0, 0, 0, 1)};
        hermite_rotation->keys[1] = {2.0f, GQuat(0, std::sqrt(0.5f), 0, std::sqrt(0.5f))};
        root->_positions.allocate(2, arena);
        root->_rotations.allocate(2, arena);
        root->_positions[0].set(hermite_position);
        root->_rotations[0].set(static_cast<RotationData*>(pack_rotation_track(*hermite_rotation, arena)));
        root->_positions[1].set(pack_position_track(*hermite_position, arena));
        root->_rotations[1].set(hermite_rotation);
    }

    kvl::BlockArena arena;
    AnimationBlob* root;
    HermitePositionData* hermite_position;
    HermiteRotationData* hermite_rotation;
};

TEST(AnimationBlobImage, EveryEncodingEvaluatesInTheImageAsInTheArena) {
    MixedAnimation animation;
    const auto blob = make_blob_image(*animation.root, animation.arena);
    const BlobImage image(*blob);
    ASSERT_EQ(image.bone_count(), 2u);
    EXPECT_EQ(image.position_track(0).type_id, HermitePositionData::TYPE_ID);
    EXPECT_EQ(image.rotation_track(0).type_id, PackedHermiteRotationData::TYPE_ID);
    EXPECT_EQ(image.position_track(1).type_id, PackedHermitePositionData::TYPE_ID);
    EXPECT_EQ(image.rotation_track(1).type_id, HermiteRotationData::TYPE_ID);
    for (uint32_t bone = 0; bone < 2; ++bone) {
        for (float t : {-1.0f, 0.3f, 1.0f, 1.7f, 3.0f}) {
            Vector3 from_image, from_arena;
            image.position_track(bone).evaluate(from_image, t);
            animation.root->_positions[bone].position()->evaluate(from_arena, t);
            EXPECT_EQ(from_image, from_arena) << bone << " at " << t;
            GQuat q_image, q_arena;
            image.rotation_track(bone).evaluate(q_image, t);
            animation.root->_rotations[bone].rotation()->evaluate(q_arena, t);
            EXPECT_EQ(q_image, q_arena) << bone << " at " << t;
        }
    }
    // The packed position stays within a quantisation step of the Hermite one.
    Vector3 exact, packed;
    image.position_track(0).evaluate(exact, 1.5f);
    image.position_track(1).evaluate(packed, 1.5f);
    EXPECT_NEAR(exact.z, packed.z, 0.05f);
}

TEST(AnimationBlobImage, SwappedSavesReverseEveryWordAndHalfWordButNotPadding) {
    MixedAnimation animation;
    const auto blob = make_blob_image(*animation.root, animation.arena);
    const std::string little_image = animation_test::inflate_blb(animation_test::saved_blb(*blob, false));
    const std::string big_image = animation_test::inflate_blb(animation_test::saved_blb(*blob, true));
    const ImageBytes little{little_image, false};
    const ImageBytes big{big_image, true};
    const animation_test::ReadImage a = animation_test::read_image(little);
    const animation_test::ReadImage b = animation_test::read_image(big);
    ASSERT_EQ(b.positions.size(), 2u);
    EXPECT_EQ(b.beats[0].name, "beat");
    EXPECT_EQ(b.beats[0].time, 0.5f);
    // Packed positions: time word, three 16-bit values, 2 bytes padding.
    const animation_test::ReadTrack& packed = b.positions[1];
    EXPECT_EQ(packed.type_id, PackedHermitePositionData::TYPE_ID);
    ASSERT_EQ(packed.count, 3);
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t at = packed.keys_offset + 12 * k;
        EXPECT_EQ(big.f32(at), little.f32(at));
        for (uint32_t h = 0; h < 3; ++h)
            EXPECT_EQ(big.u16(at + 4 + 2 * h), little.u16(at + 4 + 2 * h)) << k << " " << h;
        EXPECT_EQ(big_image.substr(at + 10, 2), little_image.substr(at + 10, 2));
    }
    // 1000 is not reached: -500 packs to (500 * 32.766998) = 16383.
    EXPECT_EQ(little.u16(packed.keys_offset + 24 + 8), 16383);
    // Packed rotations: time and packed word.
    const animation_test::ReadTrack& rotation = b.rotations[0];
    EXPECT_EQ(rotation.type_id, PackedHermiteRotationData::TYPE_ID);
    EXPECT_EQ(big.u32(rotation.keys_offset + 4), 3u | 512u << 2 | 512u << 12 | 512u << 22);
    EXPECT_EQ(a.rotations[0].keys_offset, rotation.keys_offset);
}

TEST(AnimationBlobImage, NativeSavePreparationClearsOnlyTheBaseAndReservedWords) {
    MixedAnimation animation;
    const auto blob = make_blob_image(*animation.root, animation.arena);
    std::string loaded(static_cast<const char*>(blob->data()), blob->size());
    const ImageBytes before{loaded, false};
    const uint32_t track = animation_test::read_image(before).positions[1].track_offset;
    // A reserved word left set by some other writer.
    const uint32_t marker = 0x12345678;
    std::memcpy(loaded.data() + track, &marker, 4);
    const auto marked = load_blob_or_image(loaded.data(), static_cast<uint32_t>(loaded.size()), "marked");
    const std::string prepared = animation_test::inflate_blb(animation_test::saved_blb(*marked, false));
    std::string expected = loaded;
    std::memset(expected.data() + 8, 0, 4);
    std::memset(expected.data() + track, 0, 4);
    EXPECT_EQ(prepared, expected);
}

TEST(AnimationBlobImage, ATrackWithoutKeysLeavesTheValueAsItWas) {
    MixedAnimation animation;
    auto* empty = create_track<SampledRotationData>(animation.arena);
    empty->keys.allocate(0, animation.arena);
    animation.root->_rotations[1].set(empty);
    const auto blob = make_blob_image(*animation.root, animation.arena);
    const BlobImage image(*blob);
    EXPECT_EQ(image.rotation_track(1).count, 0);
    GQuat q(0.5f, 0.5f, 0.5f, 0.5f);
    image.rotation_track(1).evaluate(q, 1.0f);
    EXPECT_EQ(q, GQuat(0.5f, 0.5f, 0.5f, 0.5f));
}

TEST(AnimationBlobTracks, CloningFollowsTheTypeIdAndRefusesOthers) {
    MixedAnimation animation;
    kvl::BlockArena target(ANIMATION_ARENA_BLOCK_SIZE);
    PositionData* copy = clone_position_track(*animation.hermite_position, HermitePositionData::TYPE_ID, target);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type_id(), HermitePositionData::TYPE_ID);
    EXPECT_NE(static_cast<HermitePositionData*>(copy)->keys.data(), animation.hermite_position->keys.data());
    EXPECT_EQ(static_cast<HermitePositionData*>(copy)->keys[2].value, Vector3(40, 0, -500));
    EXPECT_EQ(clone_position_track(*animation.hermite_position, 0x12345678, target), nullptr);
    EXPECT_EQ(clone_position_track(*animation.hermite_position, SampledPositionData::TYPE_ID, target), nullptr);
    EXPECT_EQ(clone_rotation_track(*animation.hermite_rotation, PositionData::TYPE_ID, target), nullptr);

    // An unknown id copies as no track, which the image checks refuse.
    animation.root->_rotations[1].type_id = 0x12345678;
    kvl::BlockArena second(ANIMATION_ARENA_BLOCK_SIZE);
    AnimationBlob* root = AnimationBlob::create(second);
    root->copy(*animation.root, second);
    EXPECT_EQ(root->_rotations[1].track, nullptr);
    EXPECT_EQ(root->_rotations[1].type_id, 0x12345678u);
    const auto blob = make_blob_image(*root, second);
    EXPECT_THROW(BlobImage(*blob, "unknown"), kvl::ErrorWithCStack);
}

TEST(AnimationBlobTracks, ArraysAllocateOnce) {
    kvl::BlockArena arena(ANIMATION_ARENA_BLOCK_SIZE);
    AnimationBlob* root = AnimationBlob::create(arena);
    root->bones.allocate(1, arena);
    try {
        root->bones.allocate(2, arena);
        ADD_FAILURE() << "allocated twice";
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find(" _data == 0 "), std::string::npos) << e.what();
    }
}

} // namespace
