// Cloning loaded object trees: groups list the roots' copies first, share
// what declines to copy itself, and a failed clone leaves nothing behind.
#include "korvelx/objects/clone_manager.h"
#include "korvelx/materials/material.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/geometry/skin_bones.h"
#include "korvelx/materials/texture.h"

#include "object_file.h"
#include "failure_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace kvl;
using kvl_test::failure_of;

struct CountedTexture : SimpleTexture {
    CountedTexture() { ++live; }
    ~CountedTexture() override { --live; }
    static inline int live = 0;
};

// Declares a class of its own but copies itself through Object3D's clone.
struct InheritsClone : Object3D {
    static constexpr uint32_t TYPE_ID = 0x51A7E001;
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Object3D::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
};

std::vector<PersistentObject*> group_of(const CloneManager& manager, uint32_t group, uint32_t type_id) {
    std::vector<PersistentObject*> out;
    manager.objects_of_type(group, type_id, out);
    return out;
}

struct LoadedTree : ::testing::Test {
    LoadedTree() {
        factory.register_type(Object3D::TYPE_ID, &create_persistent<Object3D>);
        Object3D root, left, right;
        root.set_name(idstring("root"));
        left.set_name(idstring("left"));
        right.set_name(idstring("right"));
        left.link(&root);
        right.link(&root);
        loaded = test::read_object_file(test::write_object_file({{&right, 3}, {&root, 1}, {&left, 2}}));
        for (auto& object : loaded)
            if (object->name() == idstring("root"))
                source = static_cast<Object3D*>(object.get());
    }

    ObjectFactory factory;
    test::LoadedObjects loaded;
    Object3D* source = nullptr;
    CloneManager manager;
};

TEST_F(LoadedTree, ARootWithTwoChildrenGivesThreeOwnedCopiesRootFirst) {
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->children().size(), 2u);
    const uint32_t group = manager.clone({source});
    const std::vector<PersistentObject*> objects = group_of(manager, group, Object3D::TYPE_ID);
    ASSERT_EQ(objects.size(), 3u);
    for (PersistentObject* object : objects)
        for (auto& original : loaded)
            EXPECT_NE(object, original.get());
    auto* copy = static_cast<Object3D*>(objects[0]);
    EXPECT_EQ(copy->name(), idstring("root"));
    EXPECT_EQ(copy->parent(), nullptr);
    ASSERT_EQ(copy->children().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        Object3D* child = copy->children()[i];
        EXPECT_EQ(child->name(), source->children()[i]->name());
        EXPECT_EQ(child->parent(), copy);
        EXPECT_NE(std::find(objects.begin() + 1, objects.end(), child), objects.end());
    }
    // The sources keep their own links.
    EXPECT_EQ(source->children()[0]->parent(), source);
}

TEST_F(LoadedTree, TwoClonesOfOneRootGiveConsecutiveIndependentGroups) {
    const uint32_t first = manager.clone({source});
    const uint32_t second = manager.clone({source});
    EXPECT_EQ(second, first + 1);
    const auto a = group_of(manager, first, Object3D::TYPE_ID);
    const auto b = group_of(manager, second, Object3D::TYPE_ID);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    for (PersistentObject* object : a)
        EXPECT_EQ(std::find(b.begin(), b.end(), object), b.end());
    manager.release(first);
    EXPECT_EQ(static_cast<Object3D*>(b[0])->children().size(), 2u);
    manager.release_all();
    EXPECT_EQ(manager.clone({source}), 0u);
}

TEST_F(LoadedTree, AClassWithAnInheritedCloneRaisesAndKeepsNothing) {
    // Copies of the root and its children are made before or after the
    // failing one, by address: either way none may outlive the call (the
    // address sanitizer's leak check sees any that did).
    InheritsClone odd;
    odd.link(source);
    EXPECT_NE(failure_of([&] { manager.clone({source}); })
                  .find("[Korvel:CloneManager]Trying to clone a object which does not have cloning mechanism "
                        "implemented"),
              std::string::npos);
    EXPECT_TRUE(group_of(manager, 0, PersistentObject::TYPE_ID).empty());
    odd.unlink();
    // No group was opened.
    EXPECT_EQ(manager.clone({source}), 0u);
}

TEST(CloneManagerShared, ATextureIsListedUnownedAndOutlivesTheRelease) {
    CountedTexture::live = 0;
    {
        CountedTexture texture;
        Material material;
        material.set_name(idstring("stone"));
        material.set_texture_in(0, &texture);
        // Only a unique material is copied with its references.
        material.set_unique(true);
        CloneManager manager;
        const uint32_t group = manager.clone({&material});
        const auto materials = group_of(manager, group, Material::TYPE_ID);
        ASSERT_EQ(materials.size(), 1u);
        EXPECT_NE(materials[0], &material);
        EXPECT_EQ(group_of(manager, group, Texture::TYPE_ID), std::vector<PersistentObject*>{&texture});
        EXPECT_EQ(CountedTexture::live, 1);
        auto* copy = static_cast<Material*>(materials[0]);
        EXPECT_EQ(copy->texture_in(0), &texture);
        EXPECT_TRUE(group_of(manager, group + 1, Material::TYPE_ID).empty());
        manager.release(group);
        EXPECT_EQ(CountedTexture::live, 1);
    }
    EXPECT_EQ(CountedTexture::live, 0);
}

TEST(CloneManagerSkins, ACloneOfASkinFollowsItsClonedBones) {
    Object3D hips, spine;
    spine.link(&hips);
    SkinBones skin;
    skin.bones = {&hips, &spine};
    skin.bind_matrices = {Matrix4::identity(), Matrix4::identity()};
    skin.bone_sets = {{1, 0}};
    skin.post_load();
    CloneManager manager;
    const uint32_t group = manager.clone({&skin});
    const auto skins = group_of(manager, group, SkinBones::TYPE_ID);
    ASSERT_EQ(skins.size(), 1u);
    auto* copy = static_cast<SkinBones*>(skins[0]);
    ASSERT_NE(copy, &skin);
    const auto nodes = group_of(manager, group, Object3D::TYPE_ID);
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_EQ(copy->bones.size(), 2u);
    EXPECT_NE(copy->bones[0], &hips);
    EXPECT_NE(copy->bones[1], &spine);
    EXPECT_EQ(copy->bones[1]->parent(), copy->bones[0]);
    EXPECT_EQ(copy->palettes[0], (std::vector<Matrix4*>{copy->skin_matrix(1), copy->skin_matrix(0)}));
    EXPECT_EQ(copy->bone_versions(), (std::vector<uint32_t>{0, 0}));
}

} // namespace
