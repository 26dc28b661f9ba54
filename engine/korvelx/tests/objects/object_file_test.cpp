#include "korvelx/controllers/animation.h"
#include "korvelx/objects/object_factory.h"

#include "object_file.h"
#include "../scene/scene_test_objects.h"
#include "failure_text.h"
#include "record_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using kvl::test::HeldVector3Controller;

using kvl_test::failure_of;
using kvl_test::words;

struct ObjectFile : ::testing::Test {
    ObjectFile() {
        factory.register_type(kvl::Animatable::TYPE_ID, &kvl::create_persistent<kvl::Animatable>);
        factory.register_type(HeldVector3Controller::TYPE_ID, &kvl::create_persistent<HeldVector3Controller>);
    }
    kvl::ObjectFactory factory;
};

TEST_F(ObjectFile, ReferencesForwardAndBackResolveAndResaveByteForByte) {
    // The animatable refers to one controller before it and one after it.
    HeldVector3Controller before, after;
    before.set_name("before");
    before.value = {1, 2, 3};
    after.set_name("after");
    after.value = {4, 5, 6};
    kvl::Animatable animatable;
    animatable.set_name("walk");
    animatable.set_controllers({&before, nullptr, &after});

    const std::string file = kvl::test::write_object_file({{&before, 3}, {&animatable, 9}, {&after, 4}});
    EXPECT_EQ(file.substr(0, 4), words({3}));

    kvl::test::LoadedObjects loaded = kvl::test::read_object_file(file);
    ASSERT_EQ(loaded.size(), 3u);
    auto* read = dynamic_cast<kvl::Animatable*>(loaded[1].get());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->controllers().size(), 3u);
    EXPECT_EQ(read->controllers()[0], loaded[0].get());
    EXPECT_EQ(read->controllers()[1], nullptr);
    EXPECT_EQ(read->controllers()[2], loaded[2].get());
    EXPECT_EQ(read->active_mask(), 0b101u);
    EXPECT_EQ(static_cast<HeldVector3Controller*>(loaded[2].get())->value, kvl::Vector3(4, 5, 6));

    EXPECT_EQ(kvl::test::rewrite_object_file(loaded, {3, 9, 4}), file);
}

TEST_F(ObjectFile, UnknownTypeIsSkippedByItsSize) {
    HeldVector3Controller controller;
    const std::string one = kvl::test::write_object_file({{&controller, 1}});
    std::string file = words({2, 0x5EEDF00D, 2, 5}) + "abcde" + one.substr(4);
    kvl::test::LoadedObjects loaded = kvl::test::read_object_file(file);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->type_id(), HeldVector3Controller::TYPE_ID);
}

TEST_F(ObjectFile, UnresolvedIdFailsTheStream) {
    // One animatable whose single channel names id 7, which no object carries.
    const std::string record = std::string("a\0", 2) + words({1, 7, 0, 0});
    const std::string file = words({1, kvl::Animatable::TYPE_ID, 1, static_cast<uint32_t>(record.size())}) + record;
    const std::string failure = failure_of([&] { kvl::test::read_object_file(file); });
    EXPECT_NE(failure.find("ReferenceMap::check_unresolved() The reference map contains unresolved references"),
              std::string::npos)
        << failure;
}

struct DamagedCase {
    const char* what;
    std::string file;
    const char* failure;
};

// Every damaged stream fails with a clean error before anything is sized by
// the damaged count.
TEST_F(ObjectFile, TruncatedAndOversizedRecordsFailCleanly) {
    const std::string name = std::string("a\0", 2);
    auto animatable = [&](const std::string& body, uint32_t size) {
        return words({1, kvl::Animatable::TYPE_ID, 1, size}) + name + body;
    };
    const std::string channel = words({0, 0, 0});
    const DamagedCase cases[] = {
        {"object count beyond the stream", words({0x3FFFFFFF}), "Archive::check_count()"},
        {"escape without its words", words({0xFFFFFFFF}), "Attempt to read past end"},
        {"header cut short", words({1, kvl::Animatable::TYPE_ID}), "Archive::check_count()"},
        {"record longer than the file", animatable(words({1}) + channel, 100), "beyond limits"},
        {"channel count beyond the record", animatable(words({20}) + channel, 2 + 4 + 12), "Archive::check_count()"},
        {"channel count of 32", animatable(words({32}), 2 + 4), "Controller count of 32 exceeds 31"},
        {"channel count near 2^32", animatable(words({0xFFFFFFF0}), 2 + 4), "Controller count of 4294967280 exceeds 31"},
        {"channel entry cut short", animatable(words({1, 0}), 2 + 8), "Archive::check_count()"},
        {"record size beyond its fields", animatable(words({1}), 2 + 4) + channel, "Archive::check_count()"},
        {"name without its end", words({1, kvl::Animatable::TYPE_ID, 1, 1}) + "a", "Attempt to read past end"},
    };
    for (const DamagedCase& c : cases) {
        const std::string failure = failure_of([&] { kvl::test::read_object_file(c.file); });
        EXPECT_NE(failure.find(c.failure), std::string::npos) << c.what << ": " << failure;
    }
}

} // namespace
