#include "korvelx/objects/clone_manager.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/objects/object_factory.h"

#include "../maths/maths_expect.h"
#include "transform_test_support.h"
#include "object_file.h"
#include "scene_test_objects.h"
#include "failure_text.h"
#include "record_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

using kvl::Matrix4;
using kvl::Object3D;
using kvl::Vector3;
using kvl::test::HeldVector3Controller;
using kvl::test::translation;
using kvl_test::near;

using kvl_test::failure_of;
using kvl_test::words;

std::string floats(const float* values, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        uint32_t word;
        std::memcpy(&word, &values[i], 4);
        out += words({word});
    }
    return out;
}

std::string matrix_bytes(const Matrix4& m) { return floats(&m.m[0][0], 16); }

// A node record: name, channel entries as given (last channel first), pivot,
// local transform, position, text and parent id.
std::string node_record(const std::string& name, const std::vector<uint32_t>& channels_last_first,
                        const Matrix4& pivot, const Matrix4& local, uint32_t parent) {
    std::string out = name + '\0';
    out += words({static_cast<uint32_t>(channels_last_first.size())});
    for (uint32_t id : channels_last_first)
        out += words({id, 0, 0});
    out += matrix_bytes(pivot) + matrix_bytes(local) + floats(local.m[3], 3) + '\0' + words({parent});
    return out;
}

std::string stream_of(const std::vector<std::pair<uint32_t, std::string>>& objects) {
    std::string out = words({static_cast<uint32_t>(objects.size())});
    uint32_t id = 1;
    for (const auto& [type, record] : objects)
        out += words({type, id++, static_cast<uint32_t>(record.size())}) + record;
    return out;
}

struct NodeFiles : ::testing::Test {
    NodeFiles() {
        factory.register_type(Object3D::TYPE_ID, &kvl::create_persistent<Object3D>);
        factory.register_type(HeldVector3Controller::TYPE_ID, &kvl::create_persistent<HeldVector3Controller>);
    }
    kvl::ObjectFactory factory;
};

TEST_F(NodeFiles, RecordWritesChannelsLastFirstThenPivotTransformAndParent) {
    HeldVector3Controller c0, c1, c2;
    Object3D parent, node;
    node.set_name("arm");
    node.set_controllers({&c0, &c1, &c2});
    node.set_local_position({1, 2, 3});
    node.link(&parent);
    kvl::CloneMapping ids;
    ids.add_reference_id(&c0, 10);
    ids.add_reference_id(&c1, 11);
    ids.add_reference_id(&c2, 12);
    ids.add_reference_id(&parent, 4);
    EXPECT_EQ(kvl::test::record_of(node, ids), node_record("arm", {12, 11, 10}, Matrix4::identity(),
                                                            translation(1, 2, 3), 4));

    kvl::CloneMapping without_parent;
    try {
        kvl::test::record_of(parent, without_parent);
        SUCCEED();
        kvl::test::record_of(node, without_parent);
        FAIL() << "a controller outside the map was written";
    } catch (const kvl::UnkownReferenceError& e) {
        EXPECT_STREQ(e.what(), "Unkown reference target!");
    }
}

TEST_F(NodeFiles, StreamLinksNodesComputesWorldsAndResavesByteForByte) {
    HeldVector3Controller mover;
    mover.set_name("mover");
    mover.value = {0, 0, 7};
    Object3D root, child;
    root.set_name("root");
    root.set_local_rotation(kvl::GQuat::from_axis_angle({0, 0, 1}, std::numbers::pi_v<float> / 2));
    root.set_local_position({10, 0, 0});
    root.set_controllers({nullptr, nullptr});
    child.set_name("child");
    child.set_local_position({1, 0, 0});
    child.set_controllers({&mover});
    child.link(&root);

    const std::string file = kvl::test::write_object_file({{&root, 1}, {&child, 2}, {&mover, 3}});
    kvl::test::LoadedObjects loaded = kvl::test::read_object_file(file);
    ASSERT_EQ(loaded.size(), 3u);
    auto* read_root = dynamic_cast<Object3D*>(loaded[0].get());
    auto* read_child = dynamic_cast<Object3D*>(loaded[1].get());
    ASSERT_TRUE(read_root && read_child);
    EXPECT_EQ(read_child->parent(), read_root);
    ASSERT_EQ(read_root->children().size(), 1u);
    EXPECT_EQ(read_root->children()[0], read_child);
    EXPECT_EQ(read_child->controllers()[0], loaded[2].get());
    EXPECT_EQ(read_child->active_mask(), 1u);
    EXPECT_EQ(read_root->controllers().size(), 1u) << "set_controllers kept one empty channel";
    EXPECT_EQ(read_root->active_mask(), 0u);
    // Parent first in the stream: the child's world is (1,0,0) turned into y, plus (10,0,0).
    EXPECT_TRUE(near(read_child->position(), {10, 1, 0}));
    EXPECT_EQ(kvl::test::rewrite_object_file(loaded, {1, 2, 3}), file);

    // The controller's value (0,0,7) is the child's local position from now.
    read_root->apply_controllers_to_subtree();
    EXPECT_TRUE(near(read_child->position(), {10, 0, 7}));
}

TEST_F(NodeFiles, ChannelEntriesAreReadLastChannelFirst) {
    // The node's first entry (channel 1) names the controller, id 2.
    HeldVector3Controller controller;
    kvl::CloneMapping ids;
    const std::string file =
        stream_of({{Object3D::TYPE_ID, node_record("n", {2, 0}, Matrix4::identity(), Matrix4::identity(), 0)},
                   {HeldVector3Controller::TYPE_ID, kvl::test::record_of(controller, ids)}});
    kvl::test::LoadedObjects loaded = kvl::test::read_object_file(file);
    auto* node = dynamic_cast<Object3D*>(loaded.at(0).get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->controllers()[1], loaded.at(1).get());
    EXPECT_EQ(node->controllers()[0], nullptr);
    EXPECT_EQ(node->active_mask(), 2u);
}

TEST_F(NodeFiles, NonIdentityPivotFailsNamingTheObject) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float odd : {2.0f, -0.5f, nan}) {
        Matrix4 pivot = Matrix4::identity();
        pivot.m[2][1] = odd;
        const std::string file = stream_of({{Object3D::TYPE_ID, node_record("hinge", {}, pivot, Matrix4::identity(), 0)}});
        const std::string failure = failure_of([&] { kvl::test::read_object_file(file); });
        EXPECT_NE(failure.find("Non-identity pivot in object hinge"), std::string::npos) << odd << ": " << failure;
    }
}

TEST_F(NodeFiles, ParentLoopsInAStreamFailInsteadOfHanging) {
    const Matrix4& id = Matrix4::identity();
    const std::string two_loop = stream_of({{Object3D::TYPE_ID, node_record("a", {}, id, id, 2)},
                                            {Object3D::TYPE_ID, node_record("b", {}, id, id, 1)}});
    const std::string self_loop = stream_of({{Object3D::TYPE_ID, node_record("a", {}, id, id, 1)}});
    // A loop above a node that is not itself in it.
    const std::string loop_above = stream_of({{Object3D::TYPE_ID, node_record("leaf", {}, id, id, 2)},
                                              {Object3D::TYPE_ID, node_record("b", {}, id, id, 3)},
                                              {Object3D::TYPE_ID, node_record("c", {}, id, id, 2)}});
    for (const std::string& file : {two_loop, self_loop, loop_above}) {
        const std::string failure = failure_of([&] { kvl::test::read_object_file(file); });
        EXPECT_NE(failure.find("form a loop"), std::string::npos) << failure;
    }
}

// A stream that fails after a child named its parent must not leave a link
// that the destructors follow into a deleted parent (visible under ASan).
TEST_F(NodeFiles, FailedStreamAfterLinkedRecordsFreesCleanly) {
    const Matrix4& id = Matrix4::identity();
    const std::string file = stream_of({{Object3D::TYPE_ID, node_record("parent", {}, id, id, 0)},
                                        {Object3D::TYPE_ID, node_record("child", {}, id, id, 1)},
                                        {Object3D::TYPE_ID, node_record("bad", {}, translation(1, 0, 0), id, 0)}});
    EXPECT_NE(failure_of([&] { kvl::test::read_object_file(file); }).find("Non-identity pivot"), std::string::npos);

    // Damaged counts in a node record.
    std::string huge_channels = node_record("n", {}, id, id, 0);
    huge_channels.replace(2, 4, words({31}));
    std::string many_channels = node_record("n", {}, id, id, 0);
    many_channels.replace(2, 4, words({32}));
    EXPECT_NE(failure_of([&] { kvl::test::read_object_file(stream_of({{Object3D::TYPE_ID, huge_channels}})); })
                  .find("Archive::check_count()"),
              std::string::npos);
    EXPECT_NE(failure_of([&] { kvl::test::read_object_file(stream_of({{Object3D::TYPE_ID, many_channels}})); })
                  .find("Controller count of 32 exceeds 31"),
              std::string::npos);
    const std::string cut = node_record("n", {}, id, id, 0).substr(0, 80);
    EXPECT_NE(failure_of([&] { kvl::test::read_object_file(stream_of({{Object3D::TYPE_ID, cut}})); })
                  .find("Attempt to read past end"),
              std::string::npos);
}

TEST(Object3DCloning, CloneCopiesTheSubtreeAndSharesControllers) {
    HeldVector3Controller shared;
    Object3D root, first, second;
    root.set_name("root");
    root.set_controllers({&shared});
    first.link(&root);
    second.link(&root);
    root.apply_controllers_to_subtree();

    kvl::CloneManager manager;
    const uint32_t group = manager.clone({&root});
    std::vector<kvl::PersistentObject*> nodes;
    manager.objects_of_type(group, Object3D::TYPE_ID, nodes);
    ASSERT_EQ(nodes.size(), 3u);
    auto* copy = static_cast<Object3D*>(nodes[0]);
    EXPECT_NE(copy, &root);
    EXPECT_EQ(copy->name(), root.name());
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(copy->controllers()[0], &shared) << "controllers are shared";
    EXPECT_EQ(copy->active_mask(), 1u);
    EXPECT_EQ(copy->world_version(), root.world_version());
    ASSERT_EQ(copy->children().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(copy->children()[i], root.children()[i]);
        EXPECT_EQ(copy->children()[i]->parent(), copy);
    }
    EXPECT_EQ(root.children()[0], &first) << "the source tree is untouched";
    EXPECT_EQ(first.parent(), &root);

    std::vector<kvl::PersistentObject*> controllers;
    manager.objects_of_type(group, kvl::Controller::TYPE_ID, controllers);
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0], &shared);
    manager.release(group);
    EXPECT_EQ(root.children().size(), 2u);

    // Patching with a mapping that lacks a child fails.
    Object3D lone(root);
    kvl::CloneMapping partial;
    const std::string failure = failure_of([&] { lone.patch_references(partial); });
    EXPECT_NE(failure.find("[Korvel:CloneMapping] Reference patching failed."), std::string::npos);
}

TEST(Object3DCloning, TakePlaceOfMovesIntoTheTree) {
    Object3D parent, old_node, first, second, replacement;
    old_node.set_name("spot");
    old_node.set_local_position({1, 2, 3});
    old_node.link(&parent);
    first.link(&old_node);
    second.link(&old_node);
    parent.apply_controllers_to_subtree();

    replacement.take_place_of(old_node);
    EXPECT_EQ(replacement.name(), old_node.name());
    EXPECT_EQ(replacement.parent(), &parent);
    EXPECT_EQ(old_node.parent(), nullptr);
    ASSERT_EQ(parent.children().size(), 1u);
    EXPECT_EQ(parent.children()[0], &replacement);
    EXPECT_TRUE(old_node.children().empty());
    ASSERT_EQ(replacement.children().size(), 2u);
    EXPECT_EQ(first.parent(), &replacement);
    EXPECT_EQ(second.parent(), &replacement);
    EXPECT_EQ(replacement.local_position(), Vector3(1, 2, 3));
    EXPECT_EQ(replacement.world_version(), old_node.world_version());
}

TEST(Object3DRenderCopy, ThreadedRenderingSeesTransformsOnlyAfterFreeze) {
    {
        kvl::RenderStateFreezer freezer(true);
        Object3D node;
        node.set_local_position({5, 0, 0});
        node.update_world_transform();
        EXPECT_EQ(node.render_world_transform().translation(), Vector3(0, 0, 0));
        EXPECT_EQ(node.render_world_version(), 0u);
        ASSERT_EQ(freezer.dynamic_queue().size(), 1u);
        EXPECT_EQ(freezer.dynamic_queue()[0].flags, Object3D::FREEZE_TRANSFORM);
        freezer.freeze(false);
        EXPECT_EQ(node.render_world_transform().translation(), Vector3(5, 0, 0));
        EXPECT_EQ(node.render_world_version(), 1u);
        EXPECT_TRUE(freezer.dynamic_queue().empty());
    }
    kvl::RenderStateFreezer inactive(false);
    Object3D direct;
    direct.set_local_position({5, 0, 0});
    direct.update_world_transform();
    EXPECT_EQ(direct.render_world_transform().translation(), Vector3(5, 0, 0));
    EXPECT_EQ(direct.render_world_version(), 1u);
    EXPECT_TRUE(inactive.dynamic_queue().empty());
}

TEST(Object3DDependencies, ChannelsThenParent) {
    Object3D parent, node;
    node.link(&parent);
    std::vector<Object3D*> dependencies;
    node.collect_dependencies(dependencies);
    ASSERT_EQ(dependencies.size(), 1u);
    EXPECT_EQ(dependencies[0], &parent);
}

} // namespace
