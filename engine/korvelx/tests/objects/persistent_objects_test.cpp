#include "korvelx/controllers/animation.h"
#include "korvelx/objects/clone_manager.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/image/general_image_parser.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/objects/reference_map.h"

#include "object_file.h"
#include "../scene/scene_test_objects.h"
#include "failure_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using kvl::test::CountedObject;
using kvl::test::HeldVector3Controller;

using kvl_test::failure_of;

kvl::PersistentObject* make_counted() { return new CountedObject; }
kvl::PersistentObject* make_named_counted() {
    auto* object = new CountedObject;
    object->set_name("second");
    return object;
}

TEST(ObjectFactory, FirstRegistrationStaysAndUnknownIdsAreHarmless) {
    kvl::ObjectFactory factory;
    EXPECT_EQ(kvl::ObjectFactory::instance(), &factory);
    EXPECT_EQ(factory.create(CountedObject::TYPE_ID), nullptr);

    factory.register_type(CountedObject::TYPE_ID, &make_counted);
    factory.register_type(CountedObject::TYPE_ID, &make_named_counted);
    std::unique_ptr<kvl::PersistentObject> made(factory.create(CountedObject::TYPE_ID));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->name().empty()) << "the second creator replaced the first";

    factory.unregister_type(0x12345678);
    EXPECT_NE(std::unique_ptr<kvl::PersistentObject>(factory.create(CountedObject::TYPE_ID)), nullptr);
    factory.unregister_type(CountedObject::TYPE_ID);
    EXPECT_EQ(factory.create(CountedObject::TYPE_ID), nullptr);
}

TEST(ObjectFactory, DestructionReleasesOnlyItsOwnInstance) {
    auto first = std::make_unique<kvl::ObjectFactory>();
    auto second = std::make_unique<kvl::ObjectFactory>();
    first.reset();
    EXPECT_EQ(kvl::ObjectFactory::instance(), second.get());
    second.reset();
    EXPECT_EQ(kvl::ObjectFactory::instance(), nullptr);
}

TEST(PersistentObject, TypeIdsAndBaseRecord) {
    CountedObject object;
    object.set_name("node_7");
    EXPECT_TRUE(object.is_a(0x2EB43C77));
    EXPECT_TRUE(object.is_a(0x63BE3013));
    EXPECT_FALSE(object.is_a(kvl::Animatable::TYPE_ID));
    kvl::PersistentObject base;
    EXPECT_EQ(base.type_id(), 0x2EB43C77u);
    EXPECT_EQ(base.clone(), nullptr);

    kvl::CloneMapping ids;
    EXPECT_EQ(kvl::test::record_of(object, ids), std::string("node_7\0", 7));
    EXPECT_EQ(kvl::test::record_of(base, ids), std::string("\0", 1));

    kvl::ReferenceMap references;
    kvl::Archive in = kvl::test::archive_of(std::string("node_7\0tail", 11));
    CountedObject loaded;
    loaded.load(in, references);
    EXPECT_EQ(loaded.name(), kvl::idstring("node_7"));
    EXPECT_EQ(in.position(), 7u);
}

TEST(ReferencePatcher, AnotherClassStoresNullAndAnswersFalse) {
    HeldVector3Controller controller;
    CountedObject counted;
    kvl::Controller* slot = &controller;
    kvl::reference_patcher<kvl::Controller> patcher(&slot);
    EXPECT_FALSE(patcher.patch(&counted));
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(patcher.patch(&controller));
    EXPECT_EQ(slot, &controller);

    // The interface classes are told apart the same way.
    kvl::RotationController* rotation = nullptr;
    kvl::reference_patcher<kvl::RotationController> rotation_patcher(&rotation);
    EXPECT_FALSE(rotation_patcher.patch(&controller));
    EXPECT_EQ(rotation, nullptr);
}

// An image producer is persistent through another base: the slot and the
// mapping still find it.
TEST(ReferencePatcher, InterfaceSlotTakesAnObjectPersistentByAnotherBase) {
    kvl::GeneralImageParser parser(2, 2);
    CountedObject counted;
    kvl::ImageProducer* producer = nullptr;
    kvl::reference_patcher<kvl::ImageProducer> patcher(&producer);
    EXPECT_TRUE(patcher.patch(&parser));
    EXPECT_EQ(producer, static_cast<kvl::ImageProducer*>(&parser));
    EXPECT_FALSE(patcher.patch(&counted));
    EXPECT_EQ(producer, nullptr);

    kvl::CloneMapping mapping;
    mapping.map(&parser, true);
    kvl::ImageProducer* as_producer = &parser;
    EXPECT_EQ(mapping.lookup(as_producer), as_producer);
}

TEST(ReferenceMap, PatchersRunInRequestOrderOnRegistration) {
    kvl::ReferenceMap references;
    CountedObject a, b;
    CountedObject* early = &b;
    CountedObject* also_early = nullptr;
    CountedObject* none = &b;
    references.request_ref(5, &early);
    references.request_ref(5, &also_early);
    references.request_ref(0, &none);
    EXPECT_EQ(none, nullptr) << "id 0 is the null reference";
    EXPECT_EQ(early, &b) << "filled only on registration";

    references.register_ref(5, &a);
    EXPECT_EQ(early, &a);
    EXPECT_EQ(also_early, &a);

    CountedObject* late = nullptr;
    references.request_ref(5, &late);
    EXPECT_EQ(late, &a) << "a request after the registration runs at once";

    references.register_ref(5, &a);
    EXPECT_NE(failure_of([&] { references.register_ref(5, &b); })
                  .find("ReferenceMap::register_ref() a reference is already registered with a different object"),
              std::string::npos);
    EXPECT_EQ(references.check_unresolved(), 0u);
}

TEST(ReferenceMap, CheckUnresolvedCountsAndDropsWaitingPatchers) {
    kvl::ReferenceMap references;
    CountedObject* slots[3] = {};
    references.request_ref(7, &slots[0]);
    references.request_ref(7, &slots[1]);
    references.request_ref(8, &slots[2]);
    EXPECT_EQ(references.check_unresolved(), 3u);
    EXPECT_EQ(references.check_unresolved(), 0u);
    CountedObject late;
    references.register_ref(7, &late);
    EXPECT_EQ(slots[0], nullptr) << "a dropped patcher never runs";
}

TEST(CloneMapping, LookupIsStrict) {
    kvl::CloneMapping mapping;
    CountedObject source, copy, stranger;
    mapping.add(&source, &copy, true);
    EXPECT_EQ(mapping.lookup(&source), &copy);
    EXPECT_EQ(mapping.lookup(static_cast<CountedObject*>(nullptr)), nullptr);
    const std::string failure = failure_of([&] { mapping.lookup(&stranger); });
    EXPECT_NE(failure.find("[Korvel:CloneMapping] Reference patching failed."), std::string::npos) << failure;
}

TEST(CloneMapping, MapEntersIdentityOnceOrRefuses) {
    kvl::CloneMapping mapping;
    CountedObject object;
    EXPECT_EQ(mapping.map(nullptr, false), 0u);
    EXPECT_EQ(mapping.map(nullptr, true), 0u);
    EXPECT_TRUE(mapping.entries().empty());

    try {
        mapping.map(&object, false);
        FAIL() << "an unmapped object was given a value";
    } catch (const kvl::UnkownReferenceError& e) {
        EXPECT_STREQ(e.what(), "Unkown reference target!");
    }

    const uintptr_t self = reinterpret_cast<uintptr_t>(static_cast<kvl::PersistentObject*>(&object));
    EXPECT_EQ(mapping.map(&object, true), self);
    EXPECT_EQ(mapping.map(&object, true), self);
    EXPECT_EQ(mapping.map(&object, false), self) << "the identity entry is found afterwards";
    EXPECT_EQ(mapping.entries().size(), 1u);

    mapping.add_reference_id(&object, 42);
    EXPECT_EQ(mapping.reference_id(&object), 42u);
    EXPECT_EQ(mapping.reference_id(nullptr), 0u);
}

TEST(CloneManager, ReleaseDeletesCopiesKeepsSharedAndIgnoresRepeats) {
    CountedObject::live = 0;
    {
        CountedObject root, texture_like;
        texture_like.shared = true;
        root.other = &texture_like;
        kvl::CloneManager manager;
        const uint32_t first = manager.clone({&root});
        const uint32_t second = manager.clone({&root, &root});
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(second, 1u);
        EXPECT_EQ(CountedObject::live, 2 + 2);

        std::vector<kvl::PersistentObject*> group;
        manager.objects_of_type(first, CountedObject::TYPE_ID, group);
        ASSERT_EQ(group.size(), 2u) << "a root listed twice appears once";
        auto* copy = static_cast<CountedObject*>(group[0]);
        EXPECT_NE(copy, &root) << "the root's copy comes first";
        EXPECT_EQ(copy->other, &texture_like) << "a shared object maps to itself";
        EXPECT_EQ(group[1], &texture_like);

        manager.release(first);
        EXPECT_EQ(CountedObject::live, 2 + 1);
        manager.release(first);
        manager.release(99);
        EXPECT_EQ(CountedObject::live, 2 + 1);
        group.clear();
        manager.objects_of_type(first, CountedObject::TYPE_ID, group);
        EXPECT_TRUE(group.empty());
    }
    EXPECT_EQ(CountedObject::live, 0) << "the manager's destructor releases what is left";
}

TEST(GeneralImageParser, IsAPersistentObjectThatRefusesRecords) {
    kvl::GeneralImageParser parser(4, 4);
    EXPECT_TRUE(parser.is_a(0x03532976));
    EXPECT_TRUE(parser.is_a(0x2CB20689));
    EXPECT_TRUE(parser.is_a(0x3E134044));

    kvl::ReferenceMap references;
    kvl::CloneMapping ids;
    kvl::Archive in = kvl::test::archive_of(std::string("tex\0", 4));
    const std::string load_failure = failure_of([&] { parser.load(in, references); });
    EXPECT_NE(load_failure.find("GeneralImageParser is no longer serializable"), std::string::npos) << load_failure;
    const std::string save_failure = failure_of([&] { kvl::test::record_of(parser, ids); });
    EXPECT_NE(save_failure.find("GeneralImageParser is no longer serializable"), std::string::npos);

    // In a stream it fails the whole read.
    kvl::ObjectFactory factory;
    factory.register_type(kvl::GeneralImageParser::TYPE_ID,
                          [] () -> kvl::PersistentObject* { return new kvl::GeneralImageParser(0, 0); });
    std::string stream;
    for (uint32_t word : {1u, 0x03532976u, 1u, 4u})
        stream.append(reinterpret_cast<const char*>(&word), 4);
    stream.append("tex\0", 4);
    EXPECT_NE(failure_of([&] { kvl::test::read_object_file(stream); }).find("no longer serializable"), std::string::npos);
}

} // namespace
