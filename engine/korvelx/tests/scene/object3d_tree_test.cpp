#include "korvelx/scene/object3d.h"
#include "korvelx/render/render_state_freezer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using kvl::Object3D;
using kvl::Vector3;

TEST(Object3DTree, PrintTreeIndentsChildrenInOrder) {
    Object3D root, first, second, grandchild;
    root.set_name("root");
    first.set_name("first");
    second.set_name("second");
    grandchild.set_name("leaf");
    first.link(&root);
    second.link(&root);
    grandchild.link(&first);
    std::ostringstream one_child;
    second.print_tree(one_child, 0);
    EXPECT_EQ(one_child.str(), "+ second\n");
    std::ostringstream tree;
    root.print_tree(tree, 0);
    EXPECT_EQ(tree.str(), "+ root\n|  + first\n|  |  + leaf\n|  + second\n");
    EXPECT_EQ(grandchild.root(), &root);
    EXPECT_TRUE(grandchild.is_descendant_of(&root));
    EXPECT_TRUE(grandchild.is_descendant_of(&grandchild));
    EXPECT_FALSE(grandchild.is_descendant_of(&second));
}

TEST(Object3DTree, WorldUpdatesReachTheRenderCopyAtTheFreeze) {
    kvl::RenderStateFreezer freezer(true);
    Object3D parent, child;
    child.link(&parent);
    parent.set_local_position({1, 0, 0});
    child.set_local_position({0, 2, 0});
    parent.update_world_transform();
    child.update_world_transform();
    child.update_world_transform();
    EXPECT_EQ(freezer.dynamic_queue().size(), 2u);
    EXPECT_EQ(child.render_world_version(), 0u);
    freezer.freeze(false);
    EXPECT_EQ(child.render_world_transform().translation(), Vector3(1, 2, 0));
    EXPECT_EQ(child.render_world_version(), 2u);
    EXPECT_EQ(parent.render_world_version(), 1u);

    // A node destroyed before the freeze leaves an entry the pass skips.
    {
        Object3D gone;
        gone.update_world_transform();
        EXPECT_EQ(gone.queue_index(), 0);
    }
    parent.update_world_transform();
    freezer.freeze(false);
    EXPECT_EQ(parent.render_world_version(), 2u);
    EXPECT_TRUE(freezer.dynamic_queue().empty());
}

} // namespace
