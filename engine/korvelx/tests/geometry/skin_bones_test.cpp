#include "korvelx/objects/clone_mapping.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/geometry/skin_bones.h"

#include "record_bytes.h"
#include "../scene/transform_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace kvl;
using kvl_test::RecordBytes;
using kvl::test::translation;

// A turn about z by a right angle (x goes to y) or by half of one, at a place.
Matrix4 turned(float degrees, const Vector3& at) {
    return Matrix4::from_rotation_position(GQuat::from_axis_angle({0, 0, 1}, degrees * 3.14159265f / 180.0f), at);
}

void expect_matrix(const Matrix4& actual, const Matrix4& expected) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-5f) << "row " << r << " column " << c;
}

// A root at the origin with two bones under it: bone 0 at (0, 5, 0), bone 1
// turned a right angle about z at (0, 0, 3). The bind matrices undo those
// poses, so every skinning matrix starts as the identity.
struct Skin : ::testing::Test {
    Skin() {
        bone0.link(&root);
        bone1.link(&root);
        bone0.set_local_position({0, 5, 0});
        bone1.set_local_rotation(GQuat::from_axis_angle({0, 0, 1}, 3.14159265f / 2.0f));
        bone1.set_local_position({0, 0, 3});
        update_tree();
        skin.root = &root;
        skin.bones = {&bone0, &bone1};
        skin.bind_matrices = {translation(0, -5, 0), turned(-90, {0, 0, -3})};
        skin.bone_sets = {{1, 0}, {1}};
        skin.post_load();
    }
    void update_tree() { root.apply_controllers_to_subtree(); }

    Object3D root, bone0, bone1;
    SkinBones skin;
};

TEST_F(Skin, PostLoadComputesEveryMatrixAndBuildsThePalettes) {
    expect_matrix(skin.skin_matrices()[0], Matrix4::identity());
    expect_matrix(skin.skin_matrices()[1], Matrix4::identity());
    EXPECT_EQ(skin.bone_versions()[0], bone0.world_version());
    EXPECT_EQ(skin.bone_versions()[1], bone1.world_version());
    EXPECT_EQ(skin.root_version(), root.world_version());
    ASSERT_EQ(skin.palettes.size(), 2u);
    EXPECT_EQ(skin.palettes[0], (std::vector<Matrix4*>{skin.skin_matrix(1), skin.skin_matrix(0)}));
    EXPECT_EQ(skin.palettes[1], std::vector<Matrix4*>{skin.skin_matrix(1)});
    EXPECT_EQ(skin.version(), 0u);
}

TEST_F(Skin, NothingMovedLeavesMatricesAndVersion) {
    // A changed bind matrix shows only when its bone is recomputed.
    skin.bind_matrices[1] = translation(1, 2, 3);
    skin.update();
    expect_matrix(skin.skin_matrices()[1], Matrix4::identity());
    EXPECT_EQ(skin.version(), 0u);
    skin.set_weight(1.0f);
    skin.update();
    EXPECT_EQ(skin.version(), 0u);
}

TEST_F(Skin, AMovedBoneIsRecomputedAlone) {
    skin.bind_matrices[1] = translation(1, 2, 3);
    bone0.set_local_position({0, 7, 0});
    update_tree();
    skin.update();
    expect_matrix(skin.skin_matrices()[0], translation(0, 2, 0));
    expect_matrix(skin.skin_matrices()[1], Matrix4::identity());
    EXPECT_EQ(skin.version(), 1u);
    EXPECT_EQ(skin.bone_versions()[0], bone0.world_version());
}

TEST_F(Skin, MovingOnlyTheRootRecomputesEveryBoneInTheRootsSpace) {
    skin.bind_matrices[1] = translation(1, 2, 3);
    root.set_local_position({10, 0, 0});
    update_tree();
    skin.update();
    // Bone 0 moved with the root: relative to it nothing changed.
    expect_matrix(skin.skin_matrices()[0], Matrix4::identity());
    // (p + (1, 2, 3)) turned, put at (10, 0, 3), taken back by (-10, 0, 0):
    // the turn with (1, 2, 3) turned, (-2, 1, 3), plus (0, 0, 3).
    expect_matrix(skin.skin_matrices()[1], turned(90, {-2, 1, 6}));
    EXPECT_EQ(skin.version(), 1u);
    EXPECT_EQ(skin.root_version(), root.world_version());
}

TEST_F(Skin, WeightsTurnPartOfTheWayFromTheBindPose) {
    struct Case {
        float weight;
        Matrix4 bone1;
    };
    const Case cases[] = {
        {0.5f, turned(45, {0, 0, 1.5f})},
        {0.0f, Matrix4::identity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        // Bone 1 without its bind matrix: its skinning matrix is its own pose.
        skin.bind_matrices[1] = Matrix4::identity();
        const uint32_t version = skin.version();
        skin.set_weight(c.weight);
        EXPECT_TRUE(skin.weight_changed());
        skin.update();
        EXPECT_FALSE(skin.weight_changed());
        expect_matrix(skin.skin_matrices()[0], Matrix4::identity());
        expect_matrix(skin.skin_matrices()[1], c.bone1);
        EXPECT_EQ(skin.version(), version + 1);
        // Once applied, the weight recomputes nothing further.
        skin.update();
        EXPECT_EQ(skin.version(), version + 1);
    }
}

TEST_F(Skin, ClonesShareNothingUntilPatched) {
    CloneMapping mapping;
    Object3D root_copy, bone0_copy, bone1_copy;
    mapping.add(&root, &root_copy, true);
    mapping.add(&bone0, &bone0_copy, true);
    mapping.add(&bone1, &bone1_copy, true);
    std::unique_ptr<PersistentObject> copy(skin.clone());
    auto* cloned = dynamic_cast<SkinBones*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    cloned->patch_references(mapping);
    EXPECT_EQ(cloned->root, &root_copy);
    EXPECT_EQ(cloned->bones, (std::vector<Object3D*>{&bone0_copy, &bone1_copy}));
    EXPECT_EQ(cloned->bone_versions(), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(cloned->bone_sets, skin.bone_sets);
    EXPECT_EQ(cloned->palettes[0][0], cloned->skin_matrix(1));
    expect_matrix(*cloned->skin_matrix(1), Matrix4::identity());
}

TEST(SkinBones, TypeIds) {
    SkinBones skin;
    EXPECT_EQ(skin.type_id(), 0x65CC1825u);
    for (uint32_t id : {0x65CC1825u, 0x57892A08u, 0x2EB43C77u, 0x63BE3013u})
        EXPECT_TRUE(skin.is_a(id));
    EXPECT_FALSE(skin.is_a(0x0FFCD100u));
}

TEST(SkinBones, ABoneIndexOutsideTheMatricesFailsThePaletteBuild) {
    Object3D bone;
    SkinBones skin;
    skin.bones = {&bone, &bone};
    skin.bone_sets = {{0, 1}, {2}};
    std::string failure;
    try {
        skin.post_load();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    EXPECT_NE(failure.find("index < matrices.size()"), std::string::npos) << failure;
    EXPECT_TRUE(skin.palettes.empty());
}

} // namespace
