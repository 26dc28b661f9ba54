#include "korvelx/scene/object3d.h"
#include "korvelx/objects/object_database.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/objects/object_file_error.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/utility/log.h"

#include "failure_text.h"
#include "object_file.h"
#include "record_bytes.h"
#include "../scene/scene_test_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvl::test::CountedObject;
using kvl::test::HeldVector3Controller;
using kvl_test::words;

// A record of its name and one reference to a held controller; notes what
// the slot held at the end of its own load and at its post_load.
class DatabaseReferrer : public kvl::PersistentObject {
public:
    static constexpr uint32_t TYPE_ID = 0x0C0FFEE9;
    static inline std::vector<std::string> post_loads;
    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    void load(kvl::Archive& archive, kvl::ReferenceMap& references) override {
        PersistentObject::load(archive, references);
        references.request_ref(kvl::read_u32(archive), &target);
        target_during_load = target;
    }
    void post_load() override {
        target_at_post_load = target;
        post_loads.push_back(name().c_str());
    }
    HeldVector3Controller* target = nullptr;
    HeldVector3Controller* target_during_load = reinterpret_cast<HeldVector3Controller*>(1);
    HeldVector3Controller* target_at_post_load = nullptr;
};

// Makes an object of another class than its id names.
kvl::PersistentObject* create_counted_for_other_id() { return new CountedObject; }

std::string named(const std::string& name) { return name + std::string(1, '\0'); }

// One entry: type id, reference id, size and the record.
std::string entry(uint32_t type_id, uint32_t reference_id, const std::string& record) {
    return words({type_id, reference_id, static_cast<uint32_t>(record.size())}) + record;
}

std::string controller_record(const std::string& name) { return named(name) + words({0, 0, 0}); }

struct ObjectDatabaseLoad : ::testing::Test {
    ObjectDatabaseLoad() {
        factory.register_type(DatabaseReferrer::TYPE_ID, &kvl::create_persistent<DatabaseReferrer>);
        factory.register_type(HeldVector3Controller::TYPE_ID, &kvl::create_persistent<HeldVector3Controller>);
        factory.register_type(CountedObject::TYPE_ID, &kvl::create_persistent<CountedObject>);
        factory.register_type(kvl::Object3D::TYPE_ID, &kvl::create_persistent<kvl::Object3D>);
        DatabaseReferrer::post_loads.clear();
    }
    void load(const std::string& bytes, const std::string& name = "objects.korvel") {
        kvl::Archive archive = kvl_test::archive_over(bytes, name);
        database.load_content(archive);
    }
    kvl::ObjectFactory factory;
    kvl::ObjectDatabase database;
};

TEST_F(ObjectDatabaseLoad, CountsAndEscape) {
    load(words({0}));
    EXPECT_TRUE(database.objects.empty());
    EXPECT_TRUE(DatabaseReferrer::post_loads.empty());

    // The word after the escape means nothing; the next one is the count.
    kvl::ObjectDatabase escaped;
    const std::string two = words({0xFFFFFFFF, 0xDEADBEEF, 2}) + entry(CountedObject::TYPE_ID, 1, named("a")) +
                            entry(CountedObject::TYPE_ID, 2, named("b"));
    kvl::Archive archive = kvl_test::archive_over(two);
    escaped.load_content(archive);
    ASSERT_EQ(escaped.objects.size(), 2u);
    EXPECT_STREQ(escaped.objects[1]->name().c_str(), "b");
    EXPECT_EQ(archive.position(), two.size());
}

TEST_F(ObjectDatabaseLoad, UnknownTypeIsReportedAndSkippedByItsSize) {
    kvl::LogCapture log;
    load(words({3}) + entry(CountedObject::TYPE_ID, 1, named("first")) + entry(0x00ABCDEF, 2, std::string(12, 'x')) +
             entry(CountedObject::TYPE_ID, 3, named("last")),
         "levels\\props.korvel");
    ASSERT_EQ(database.objects.size(), 2u);
    EXPECT_STREQ(database.objects[1]->name().c_str(), "last");
    EXPECT_TRUE(log.contains("ERR", "[ObjectDatabase::load_content()] Unknown object type, type_id: abcdef in file: "
                                    "levels\\props.korvel skipping object."));
}

TEST_F(ObjectDatabaseLoad, ShortReadRecordIsSkippedToItsEnd) {
    // The counted object reads only its name of a 40-byte record.
    std::string record = named("short");
    record.resize(40, '\x7F');
    load(words({2}) + entry(CountedObject::TYPE_ID, 1, record) + entry(CountedObject::TYPE_ID, 2, named("next")));
    ASSERT_EQ(database.objects.size(), 2u);
    EXPECT_STREQ(database.objects[0]->name().c_str(), "short");
    EXPECT_STREQ(database.objects[1]->name().c_str(), "next");
}

TEST_F(ObjectDatabaseLoad, ForwardReferenceIsFilledBeforePostLoad) {
    load(words({3}) + entry(DatabaseReferrer::TYPE_ID, 5, named("A") + words({9})) +
         entry(HeldVector3Controller::TYPE_ID, 9, controller_record("B")) +
         entry(DatabaseReferrer::TYPE_ID, 6, named("C") + words({9})));
    ASSERT_EQ(database.objects.size(), 3u);
    auto* a = static_cast<DatabaseReferrer*>(database.objects[0]);
    auto* c = static_cast<DatabaseReferrer*>(database.objects[2]);
    EXPECT_EQ(a->target_during_load, nullptr);
    EXPECT_EQ(a->target_at_post_load, database.objects[1]);
    // A backward reference is already there while the record loads.
    EXPECT_EQ(c->target_during_load, database.objects[1]);
    EXPECT_EQ(DatabaseReferrer::post_loads, (std::vector<std::string>{"A", "C"}));
}

TEST_F(ObjectDatabaseLoad, WrongClassReferenceStoresNull) {
    load(words({2}) + entry(CountedObject::TYPE_ID, 4, named("not a controller")) +
         entry(DatabaseReferrer::TYPE_ID, 5, named("A") + words({4})));
    auto* a = static_cast<DatabaseReferrer*>(database.objects[1]);
    EXPECT_EQ(a->target, nullptr);
}

TEST_F(ObjectDatabaseLoad, FailuresEndTheStreamAndKeepWhatWasRead) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* failure;
        size_t kept;
    };
    const Case cases[] = {
        {"id 7 unresolved", words({1}) + entry(DatabaseReferrer::TYPE_ID, 5, named("A") + words({7})),
         "ReferenceMap::check_unresolved() The reference map contains unresolved references", 1},
        {"duplicate id 3",
         words({2}) + entry(CountedObject::TYPE_ID, 3, named("a")) + entry(CountedObject::TYPE_ID, 3, named("b")),
         "ReferenceMap::register_ref() a reference is already registered with a different object", 1},
        {"duplicate id 0",
         words({2}) + entry(CountedObject::TYPE_ID, 0, named("a")) + entry(CountedObject::TYPE_ID, 0, named("b")),
         "ReferenceMap::register_ref() a reference is already registered with a different object", 1},
        // Fails before anything is reserved: twelve bytes an entry at least.
        {"largest count in 20 bytes", words({0x3FFFFFFF, 0, 0, 0, 0}), "exceeds the rest of archive 'objects.korvel'",
         0},
        {"escaped count beyond the largest", words({0xFFFFFFFF, 0, 0x40000000}),
         "Object count of 1073741824 exceeds 1073741823", 0},
        {"count beyond the largest", words({0x80000000}), "Object count of 2147483648 exceeds 1073741823", 0},
        // One bit of the active mask per controller channel.
        {"32 controllers", words({1}) + entry(kvl::Object3D::TYPE_ID, 1, named("a") + words({32})),
         "Controller count of 32 exceeds 31", 0},
        {"escape without its words", words({0xFFFFFFFF}), "Attempt to read past end", 0},
        {"record past the end", words({1, CountedObject::TYPE_ID, 1, 50}) + named("a"), "beyond limits", 0},
        {"unknown record past the end", words({1, 0x1234, 1, 50}) + named("a"), "Attempt to seek past end", 0},
    };
    for (const Case& c : cases) {
        const int live_before = CountedObject::live;
        {
            kvl::ObjectDatabase failing;
            kvl::Archive archive = kvl_test::archive_over(c.bytes, "objects.korvel");
            // Every refusal is the reader's own error and names the archive.
            std::string failure;
            try {
                failing.load_content(archive);
            } catch (const kvl::ObjectFileError& error) {
                failure = error.what();
            }
            EXPECT_NE(failure.find(c.failure), std::string::npos) << c.what << ": " << failure;
            EXPECT_NE(failure.find("objects.korvel"), std::string::npos) << c.what << ": " << failure;
            EXPECT_EQ(failing.objects.size(), c.kept) << c.what;
        }
        EXPECT_EQ(CountedObject::live, live_before) << c.what;
    }
}

TEST_F(ObjectDatabaseLoad, ObjectOfAnotherTypeIsWarnedAndKept) {
    factory.register_type(0x0C0FFEEA, &create_counted_for_other_id);
    kvl::LogCapture log;
    load(words({1}) + entry(0x0C0FFEEA, 1, named("odd")));
    ASSERT_EQ(database.objects.size(), 1u);
    EXPECT_TRUE(log.contains("WRN", "[kvl:ObjectDataBase:load_content]Object created of different type id then "
                                    "trying to load"));
}

TEST(ObjectDatabase, FindAnswersTheIndexedObject) {
    kvl::ObjectDatabase database;
    kvl::Object3D* node = new kvl::Object3D;
    database.objects.push_back(node);
    database.by_name[kvl::idstring("door")] = node;
    EXPECT_EQ(database.find(kvl::idstring("door")), node);
    EXPECT_EQ(database.find(kvl::idstring("window")), nullptr);
}

} // namespace
