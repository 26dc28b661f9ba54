// Entries held by value and by scripts, and the custom-data registry.
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include "../../script/script_test_support.h"
#include "database_test_support.h"

#include <gmock/gmock.h>

namespace {

using kvl::Database;
using kvl::DatabaseEntry;
using kvl::idstring;
using kvl_test::DatabaseCopy;
using kvl_test::metadata_of;
using testing::ElementsAre;

TEST(DatabaseDataModel, CopiedEntryOwnsAnIndependentCustomData) {
    kvl_test::register_test_metadata();
    DatabaseCopy copy;
    ASSERT_TRUE(copy.db().load());
    const DatabaseEntry& grass = copy.db().find(idstring("texture"), idstring("grass"), {});
    auto* kept = new DatabaseEntry(grass);
    ASSERT_NE(metadata_of(*kept), nullptr);
    EXPECT_NE(metadata_of(*kept), metadata_of(grass));
    const_cast<kvl_test::TestMetadata*>(metadata_of(*kept))->items.push_back("extra=1");
    delete kept;
    EXPECT_THAT(metadata_of(grass)->items, ElementsAre("mips=4", "format=dxt5"));

    DatabaseEntry assigned;
    assigned = grass;
    EXPECT_EQ(assigned.file_name(), "texture/g/grass.dds");
    EXPECT_THAT(metadata_of(assigned)->items, ElementsAre("mips=4", "format=dxt5"));
    // Types without a factory get none.
    EXPECT_EQ(copy.db().find(idstring("unit"), idstring("tank"), {}).custom_data(), nullptr);
}

TEST(DatabaseDataModel, ScriptCopyOutlivesItsDatabase) {
    kvl_test::register_test_metadata();
    kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    auto copy = std::make_unique<DatabaseCopy>();
    ASSERT_TRUE(copy->db().load());
    DatabaseEntry* script_copy = copy->db().find(idstring("texture"), idstring("grass"), {}).new_script_copy();
    ASSERT_NE(script_copy, nullptr);
    EXPECT_TRUE(script_copy->script_owned());
    kvl::WeakPointer<DatabaseEntry> watch(script_copy);
    script_copy->push(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "entry");

    copy.reset();
    EXPECT_EQ(kvl::script_test::eval(L, "entry:alive()"), "true");
    ASSERT_NE(watch.get(), nullptr);
    EXPECT_EQ(watch.get()->file_name(), "texture/g/grass.dds");
    EXPECT_THAT(metadata_of(*watch.get())->items, ElementsAre("mips=4", "format=dxt5"));
    EXPECT_FALSE(DatabaseEntry(*script_copy).script_owned());

    // The script letting go of the last handle deletes the copy and its custom data.
    watch.reset();
    const int destroyed = kvl_test::TestMetadata::destroyed;
    kvl::script_test::run(L, "entry = nil collectgarbage()");
    EXPECT_EQ(kvl_test::TestMetadata::destroyed, destroyed + 1);
}

TEST(DatabaseDataModel, RegisteringATypeAgainReplacesItsFactory) {
    kvl::CustomDataRegistry registry;
    int made = 0;
    registry.add(idstring("texture"), [&] {
        ++made;
        return std::make_unique<kvl_test::TestMetadata>();
    });
    registry.add(idstring("texture"), [] { return nullptr; });
    EXPECT_TRUE(registry.has(idstring("texture")));
    EXPECT_EQ(registry.make(idstring("texture")), nullptr);
    EXPECT_EQ(registry.make(idstring("unit")), nullptr);
    EXPECT_EQ(made, 0);
}

} // namespace
