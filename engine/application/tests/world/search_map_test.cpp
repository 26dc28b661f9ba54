// Search maps by name, their registrations and bounds, and the registry of
// frustum-freeze pools.
#include "world/frustum_freeze_pools.h"
#include "world/script_search.h"
#include "world/unit.h"

#include "korvelx/scene/object3d.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kvl::idstring;

TEST(ScriptSearchMaps, MapsAreMadeOnFirstUseAndKeptByName) {
    ScriptSearch search;
    EXPECT_EQ(search.find_search_map(idstring("cover")), nullptr);
    SearchMap& cover = search.search_map(idstring("cover"));
    EXPECT_EQ(&search.search_map(idstring("cover")), &cover);
    EXPECT_EQ(search.find_search_map(idstring("cover")), &cover);
    EXPECT_NE(&search.search_map(idstring("spawn_points")), &cover);
    EXPECT_EQ(search.num_search_maps(), 2u);
    search.reset();
    search.update(kvl::Vector3(0, 0, 0));
    EXPECT_EQ(search.find_search_map(idstring("cover")), &cover);
}

TEST(ScriptSearchMaps, AddAndRemoveObjectsWithTheirOwnersAndBounds) {
    SearchMap map;
    Unit unit(idstring("crate"), 3);
    kvl::Object3D a, b, c;
    a.set_position(kvl::Vector3(1, 5, -2));
    b.set_position(kvl::Vector3(-3, 2, 4));
    c.set_position(kvl::Vector3(0, 9, 0));
    for (kvl::Object3D* object : {&a, &b, &c})
        object->update_world_transform();

    EXPECT_FALSE(map.has_bounds());
    const int32_t ia = SearchMap::add_object(map, &a, &unit, -2, 0, -1, 0);
    const int32_t ib = SearchMap::add_object(map, &b, &unit, -2, 0, -1, 0);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(map.size(), 2u);
    const SearchMapObject* entry = map.find(ia);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->object.get(), &a);
    EXPECT_EQ(entry->unit.get(), &unit);
    EXPECT_EQ(entry->kind, -2);
    EXPECT_EQ(entry->flags, 0);
    EXPECT_EQ(entry->group, -1);
    EXPECT_EQ(entry->value, 0);
    EXPECT_EQ(map.bounds_min(), kvl::Vector3(-3, 2, -2));
    EXPECT_EQ(map.bounds_max(), kvl::Vector3(1, 5, 4));

    SearchMap::remove_object(map, ia);
    EXPECT_EQ(map.find(ia), nullptr);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_NE(map.find(ib), nullptr);
    // Unknown or removed indices change nothing.
    SearchMap::remove_object(map, ia);
    SearchMap::remove_object(map, 999);
    SearchMap::remove_object(map, -1);
    EXPECT_EQ(map.size(), 1u);
    // A freed index is given again, and each registration is its own.
    const int32_t ic = SearchMap::add_object(map, &c, nullptr, 1, 2, 3, 4);
    EXPECT_EQ(ic, ia);
    EXPECT_EQ(map.find(ic)->object.get(), &c);
    EXPECT_EQ(map.find(ic)->unit.get(), nullptr);
    EXPECT_EQ(map.find(ib)->object.get(), &b);
    EXPECT_EQ(map.bounds_max(), kvl::Vector3(1, 9, 4));
}

TEST(ScriptSearchMaps, RegistrationReadsNullOnceItsObjectIsGone) {
    SearchMap map;
    auto object = std::make_unique<kvl::Object3D>();
    const int32_t index = SearchMap::add_object(map, object.get(), nullptr, -2, 0, -1, 0);
    object.reset();
    ASSERT_NE(map.find(index), nullptr);
    EXPECT_EQ(map.find(index)->object.get(), nullptr);
}

TEST(FrustumFreezePoolRegistry, RegisterFindReplaceAndClear) {
    FrustumFreezePools& pools = FrustumFreezePools::instance();
    EXPECT_EQ(&FrustumFreezePools::instance(), &pools);
    pools.clear();
    pools.register_pool(idstring("default"), 15, 15, 15, true);
    pools.register_pool(idstring("debris"), 40, 20, 60, false);
    EXPECT_EQ(pools.size(), 2u);
    const FrustumFreezePool* debris = pools.find(idstring("debris"));
    ASSERT_NE(debris, nullptr);
    EXPECT_EQ(debris->size, 40);
    EXPECT_EQ(debris->low_size, 20);
    EXPECT_EQ(debris->high_size, 60);
    EXPECT_FALSE(debris->keep_awake);
    pools.register_pool(idstring("debris"), 5, 1, 9, true);
    EXPECT_EQ(pools.find(idstring("debris"))->size, 5);
    EXPECT_EQ(pools.size(), 2u);
    EXPECT_EQ(pools.find(idstring("ragdoll")), nullptr);
    pools.clear();
    EXPECT_EQ(pools.size(), 0u);
    EXPECT_EQ(pools.find(idstring("default")), nullptr);
}

} // namespace
