// A small skinned scene through an object file: a node driven by a position
// and a rotation track, a child node, and skin bones over the two.
#include "korvelx/controllers/animation_types.h"
#include "korvelx/controllers/controller_types.h"
#include "korvelx/controllers/keyed_controllers.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/geometry/skin_bones.h"

#include "object_file.h"
#include "record_bytes.h"
#include "failure_text.h"
#include "../scene/transform_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace kvl;
using kvl_test::RecordBytes;
using kvl::test::stream_of;
using kvl::test::translation;

const float h = std::sqrt(0.5f);

using kvl_test::failure_of;

void expect_matrix(const Matrix4& actual, std::initializer_list<float> rows) {
    const float* expected = rows.begin();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(actual.m[r][c], expected[r * 3 + c], 1e-5f) << "row " << r << " column " << c;
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(actual.m[r][3], r == 3 ? 1.0f : 0.0f);
}

struct SkinnedFile : ::testing::Test {
    SkinnedFile() {
        register_controller_types(factory);
        register_animation_types(factory);
        factory.register_type(Object3D::TYPE_ID, &create_persistent<Object3D>);

        move.set_name(idstring("move"));
        move.set_key(0.0f, {0, 0, 0});
        move.set_key(2.0f, {4, 0, 0});
        turn.set_name(idstring("turn"));
        turn.set_key(0.0f, GQuat());
        turn.set_key(2.0f, GQuat(0, 0, h, h));
        hips.set_name(idstring("hips"));
        hips.set_controllers({&move, &turn});
        spine.set_name(idstring("spine"));
        spine.link(&hips);
        spine.set_local_position({0, 2, 0});
        skin.set_name(idstring("skin"));
        skin.bones = {&hips, &spine};
        skin.bind_matrices = {Matrix4::identity(), translation(0, -2, 0)};
        skin.bone_sets = {{0, 1}, {1}};
        file = test::write_object_file({{&move, 1}, {&turn, 2}, {&hips, 3}, {&spine, 4}, {&skin, 5}});
    }

    ObjectFactory factory;
    LinearVector3Controller move;
    QuatLinearRotationController turn;
    Object3D hips, spine;
    SkinBones skin;
    std::string file;
};

TEST_F(SkinnedFile, ReadsResavesAndAnimatesAsWorkedOutByHand) {
    test::LoadedObjects loaded = test::read_object_file(file);
    ASSERT_EQ(loaded.size(), 5u);
    EXPECT_EQ(test::rewrite_object_file(loaded, {1, 2, 3, 4, 5}), file);

    auto* read_hips = dynamic_cast<Object3D*>(loaded[2].get());
    auto* read_spine = dynamic_cast<Object3D*>(loaded[3].get());
    auto* read_skin = dynamic_cast<SkinBones*>(loaded[4].get());
    ASSERT_TRUE(read_hips && read_spine && read_skin);
    EXPECT_EQ(read_hips->controllers(), (std::vector<Controller*>{static_cast<Controller*>(loaded[0].get()),
                                                                   static_cast<Controller*>(loaded[1].get())}));
    EXPECT_EQ(read_hips->active_mask(), 3u);
    EXPECT_EQ(read_spine->parent(), read_hips);
    EXPECT_EQ(read_hips->children(), std::vector<Object3D*>{read_spine});
    EXPECT_EQ(read_skin->bones, (std::vector<Object3D*>{read_hips, read_spine}));
    EXPECT_EQ(read_skin->root, nullptr);
    EXPECT_EQ(read_skin->palettes[0], (std::vector<Matrix4*>{read_skin->skin_matrix(0), read_skin->skin_matrix(1)}));
    // In the bind pose every skinning matrix is the identity.
    expect_matrix(*read_skin->skin_matrix(0), {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    expect_matrix(*read_skin->skin_matrix(1), {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});

    Timer clock;
    RampedValue time;
    time.clock.set(&clock);
    time.speed = 1.0f;
    read_hips->set_time_source(&time);

    // t = 1: the hips at (2, 0, 0) turned 45 degrees about z; the spine's
    // (0, 2, 0) turned to (-sqrt 2, sqrt 2, 0) and moved by (2, 0, 0).
    clock.advance(1.0f);
    read_hips->apply_controllers_to_subtree();
    expect_matrix(read_hips->world_transform(), {h, h, 0, -h, h, 0, 0, 0, 1, 2, 0, 0});
    expect_matrix(read_spine->world_transform(), {h, h, 0, -h, h, 0, 0, 0, 1, 2 - 2 * h, 2 * h, 0});
    read_skin->update();
    EXPECT_EQ(read_skin->version(), 1u);
    // The spine's bind matrix undoes its (0, 2, 0): both bones move the skin as the hips do.
    expect_matrix(*read_skin->skin_matrix(0), {h, h, 0, -h, h, 0, 0, 0, 1, 2, 0, 0});
    expect_matrix(*read_skin->skin_matrix(1), {h, h, 0, -h, h, 0, 0, 0, 1, 2, 0, 0});

    // t = 2: a right angle at (4, 0, 0); the spine's (0, 2, 0) turns to (-2, 0, 0).
    clock.advance(1.0f);
    read_hips->apply_controllers_to_subtree();
    expect_matrix(read_spine->world_transform(), {0, 1, 0, -1, 0, 0, 0, 0, 1, 2, 0, 0});
    read_skin->update();
    EXPECT_EQ(read_skin->version(), 2u);
    expect_matrix(*read_skin->skin_matrix(1), {0, 1, 0, -1, 0, 0, 0, 0, 1, 4, 0, 0});

    // Past the tracks' ends nothing moves any more.
    clock.advance(1.0f);
    const uint32_t hips_version = read_hips->world_version();
    read_hips->apply_controllers_to_subtree();
    read_skin->update();
    EXPECT_EQ(read_hips->world_version(), hips_version);
    EXPECT_EQ(read_skin->version(), 2u);
}

TEST_F(SkinnedFile, ABoneThatNoObjectCarriesFailsTheStream) {
    CloneMapping ids;
    ids.add_reference_id(&hips, 3);
    ids.add_reference_id(&spine, 99);
    const std::string stream = stream_of(SkinBones::TYPE_ID, test::record_of(skin, ids));
    const std::string failure = failure_of([&] { test::read_object_file(stream); });
    EXPECT_NE(failure.find("ReferenceMap::check_unresolved() The reference map contains unresolved references"),
              std::string::npos)
        << failure;
}

TEST_F(SkinnedFile, EveryTruncationOfTheFileFails) {
    for (size_t length = 0; length < file.size(); ++length)
        EXPECT_NE(failure_of([&] { test::read_object_file(file.substr(0, length)); }), "no failure") << length;
}

TEST_F(SkinnedFile, DamagedCountsAndIndicesFailCleanly) {
    const std::string identity = RecordBytes().floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}).bytes;
    const struct {
        const char* what;
        std::string stream;
        const char* failure;
    } cases[] = {
        {"key count beyond the record",
         stream_of(LinearVector3Controller::TYPE_ID,
                   RecordBytes().text("k").u32(0).floats({0, 1}).u32(0x10000000).floats({0, 1, 2, 3}).bytes),
         "Archive::check_count()"},
        {"Bezier key count one too many",
         stream_of(QuatBezRotationController::TYPE_ID,
                   RecordBytes().text("k").u32(0).floats({0, 1}).u32(2).bytes + std::string(52, '\0')),
         "Archive::check_count()"},
        {"bone-set count beyond the record",
         stream_of(SkinBones::TYPE_ID, RecordBytes().u32(0x20000000).u32(0).bytes),
         "Archive::check_count()"},
        {"bone count in a set beyond the record",
         stream_of(SkinBones::TYPE_ID, RecordBytes().u32(1).u32(0xFFFFFFFF).u32(0).bytes),
         "Archive::check_count()"},
        {"bone count beyond the record",
         stream_of(SkinBones::TYPE_ID, RecordBytes().u32(0).u32(0).u32(0x01000000).u32(0).bytes + identity),
         "Archive::check_count()"},
        {"bind matrices cut short",
         stream_of(SkinBones::TYPE_ID, RecordBytes().u32(0).u32(0).u32(1).u32(0).bytes + identity),
         "Attempt to read past end"},
        {"a bone-set index past the bones",
         stream_of(SkinBones::TYPE_ID,
                   RecordBytes().u32(1).u32(1).u32(1).u32(0).u32(1).u32(0).bytes + identity + identity),
         "[Bones] bone 1 of set 0 is not among the 1 skinning matrices"},
    };
    for (const auto& c : cases) {
        const std::string failure = failure_of([&] { test::read_object_file(c.stream); });
        EXPECT_NE(failure.find(c.failure), std::string::npos) << c.what << ": " << failure;
        // A damaged file is the reader's error, never a failed engine check.
        EXPECT_EQ(failure.find("index < matrices.size()"), std::string::npos) << c.what << ": " << failure;
    }
}

TEST(SkinRecord, ZeroGroupsAndZeroBonesReadTheFixedFieldsOnly) {
    const std::string shape = RecordBytes().floats({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}).bytes;
    // No name: the set count, the root id, the bone count and the shape matrix.
    const std::string record = RecordBytes().u32(0).u32(0).u32(0).bytes + shape;
    Archive archive = test::archive_of(record);
    ReferenceMap references;
    SkinBones skin;
    skin.load(archive, references);
    EXPECT_EQ(archive.position(), record.size());
    skin.post_load();
    EXPECT_TRUE(skin.bone_sets.empty());
    EXPECT_TRUE(skin.palettes.empty());
    EXPECT_EQ(skin.bone_count(), 0);
    EXPECT_TRUE(skin.skin_matrices().empty());
    expect_matrix(skin.offset_matrix, {2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 2, 3});

    Bones& bones = skin;
    CloneMapping ids;
    EXPECT_EQ(test::record_of(bones, ids), record);
}

TEST(SkinRecord, ABoneStoredWithoutANodeKeepsTheIdentity) {
    const std::string shift = RecordBytes().floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}).bytes;
    // One set of bone 0, no root, one bone of reference id 0.
    const std::string stream =
        stream_of(SkinBones::TYPE_ID, RecordBytes().u32(1).u32(1).u32(0).u32(0).u32(1).u32(0).bytes + shift + shift);
    ObjectFactory factory;
    register_animation_types(factory);
    test::LoadedObjects loaded = test::read_object_file(stream);
    ASSERT_EQ(loaded.size(), 1u);
    auto& skin = dynamic_cast<SkinBones&>(*loaded[0]);
    EXPECT_EQ(skin.bones, std::vector<Object3D*>{nullptr});
    expect_matrix(*skin.skin_matrix(0), {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    EXPECT_EQ(skin.palettes[0], std::vector<Matrix4*>{skin.skin_matrix(0)});
}

} // namespace
