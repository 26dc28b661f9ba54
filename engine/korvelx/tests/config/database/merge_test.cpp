// Merging read-only databases: adoption of the first database's tables,
// first wins, refused merges, names, and entries keeping their folders.
#include "database_test_support.h"

#include <gmock/gmock.h>

namespace {

using kvl::Database;
using kvl::DatabaseEntry;
using kvl::idstring;
using kvl_test::DatabaseCopy;
using kvl_test::error_of;
using kvl_test::props;
using testing::EndsWith;
using testing::HasSubstr;

const char* const core_info = R"(<database name="core">)"
                              R"(<declare_property name="platform" values="win32"/>)"
                              R"(<declare_property name="localization" values="en"/>)"
                              R"(<resolution_order property0="platform" property1="localization"/></database>)";
// "tank" is in the project database too; "crate" only here.
const char* const core_index = "<database>"
                               R"(<entry type="unit" name="tank" extension="xml" path="unit/t/tank.xml"/>)"
                               R"(<entry type="unit" name="crate" extension="xml" path="unit/crate.xml"/>)"
                               "</database>";

// The fixture database "project" and a second database "core" beside it,
// both loaded, with globals as the start-up would set them.
struct TwoDatabases {
    explicit TwoDatabases(const kvl::KeyValuePairs& core_globals = props({{"platform", "win32"}}),
                          const char* info = core_info) {
        copy.folder.write("core/info.xml", info);
        copy.folder.write("core/index.xml", core_index);
        copy.folder.write("core/unit/crate.xml", "<crate/>");
        EXPECT_TRUE(project().load());
        EXPECT_TRUE(core.load());
        project().set_global(idstring("platform"), idstring("win32"));
        for (const auto& [property, value] : core_globals.pairs())
            core.set_global(property, value);
    }
    Database& project() { return copy.db(); }
    std::unique_ptr<Database> read_only_target() {
        auto db = std::make_unique<Database>(false, copy.files.get(), "");
        db->set_readonly(true);
        return db;
    }

    DatabaseCopy copy;
    Database core{false, copy.files.get(), "core"};
};

TEST(DatabaseMerge, MergeDatabaseAdoptsTheFirstAndTheFirstWins) {
    TwoDatabases dbs;
    Database merged(false, dbs.copy.files.get(), dbs.project(), dbs.core);
    EXPECT_TRUE(merged.readonly());
    EXPECT_EQ(merged.root(), "");
    EXPECT_EQ(merged.name(), idstring("project+core"));
    EXPECT_EQ(merged.globals().to_string(), "{platform=win32}");
    EXPECT_EQ(merged.property_order(), dbs.project().property_order());
    EXPECT_EQ(merged.declared_properties(), dbs.project().declared_properties());
    EXPECT_EQ(merged.default_used_properties(), dbs.project().default_used_properties());
    EXPECT_EQ(merged.used_properties(), dbs.project().used_properties());
    EXPECT_EQ(merged.key_index().size(), dbs.project().key_index().size() + 1);

    // Every entry names its file under the root it came from.
    for (const Database::Key& key : merged.key_index()) {
        const DatabaseEntry& entry = merged.entries()[key.position];
        const std::string root = key.name == idstring("crate") ? "core/" : "project/";
        EXPECT_THAT(entry.file_name(), testing::StartsWith(root)) << entry.file_name();
    }
    EXPECT_EQ(merged.find(idstring("unit"), idstring("tank"), {}).file_name(), "project/unit/tank.xml");
    EXPECT_EQ(merged.lookup(idstring("unit"), idstring("tank")).file_name(), "project/unit/tank_win32.xml");
    const DatabaseEntry& crate = merged.lookup(idstring("unit"), idstring("crate"));
    EXPECT_EQ(crate.file_name(), "core/unit/crate.xml");
    EXPECT_TRUE(merged.entry_file_exists(crate));
    EXPECT_TRUE(merged.entry_file_exists(merged.lookup(idstring("unit"), idstring("soldier"))));
    // The sources keep their own entries.
    EXPECT_EQ(dbs.core.find(idstring("unit"), idstring("crate"), {}).file_name(), "unit/crate.xml");
}

TEST(DatabaseMerge, MergeOfAMergeKeepsEachEntrysFolder) {
    TwoDatabases dbs;
    Database merged(false, dbs.copy.files.get(), dbs.project(), dbs.core);
    Database again(false, dbs.copy.files.get(), merged, dbs.core);
    EXPECT_EQ(again.name(), idstring("project+core+core"));
    EXPECT_EQ(again.key_index().size(), merged.key_index().size());
    const DatabaseEntry& crate = again.lookup(idstring("unit"), idstring("crate"));
    EXPECT_EQ(crate.file_name(), "core/unit/crate.xml");
    EXPECT_TRUE(again.entry_file_exists(crate));
    EXPECT_EQ(again.lookup(idstring("unit"), idstring("soldier")).file_name(), "project/unit/s/soldier_win32.xml");
}

TEST(DatabaseMerge, DifferingGlobalsOrOrdersAreRefused) {
    const char* const globals_message = "Merge between databases with differing globals";
    const char* const platform_order = R"(<database><declare_property name="platform" values="win32"/>)"
                                       R"(<resolution_order property0="platform"/></database>)";
    struct Case {
        const char* what;
        kvl::KeyValuePairs core_globals;
        const char* core_info;
        const char* expression;
        const char* message;
    };
    const Case cases[] = {
        {"another platform", props({{"platform", "ps3"}}), core_info, "_globals == db->_globals", globals_message},
        {"another property", props({{"localization", "en"}}), core_info, "_globals == db->_globals", globals_message},
        {"one more global", props({{"platform", "win32"}, {"localization", "en"}}), core_info,
         "_globals == db->_globals", globals_message},
        {"another order", props({{"platform", "win32"}}), platform_order, "_property_order == db->_property_order",
         "Merge between databases with differing property orders"},
    };
    for (const Case& c : cases) {
        TwoDatabases dbs(c.core_globals, c.core_info);
        std::unique_ptr<Database> target = dbs.read_only_target();
        target->merge(dbs.project());
        const size_t before = target->entries().size();
        const std::string error = error_of([&] { target->merge(dbs.core); });
        EXPECT_THAT(error, EndsWith(c.message)) << c.what;
        EXPECT_THAT(error, HasSubstr(c.expression)) << c.what;
        EXPECT_EQ(target->entries().size(), before) << c.what;
        EXPECT_EQ(target->name(), idstring("project")) << c.what;
    }
}

TEST(DatabaseMerge, WriteableTargetIsRefusedAtOnce) {
    TwoDatabases dbs;
    Database target(false, dbs.copy.files.get(), "");
    EXPECT_THAT(error_of([&] { target.merge(dbs.project()); }), EndsWith("Merge only possible for read-only databases"));
    EXPECT_TRUE(target.globals().empty());
    EXPECT_TRUE(target.property_order().empty());
    EXPECT_TRUE(target.entries().empty());
}

TEST(DatabaseMerge, UnnamedTargetJoinsTheNamesInOrder) {
    TwoDatabases dbs;
    std::unique_ptr<Database> target = dbs.read_only_target();
    target->merge(dbs.core);
    target->merge(dbs.project());
    EXPECT_EQ(target->name(), idstring("core+project"));
    // Here the core database came first, and its tank wins.
    EXPECT_EQ(target->find(idstring("unit"), idstring("tank"), {}).file_name(), "core/unit/t/tank.xml");
}

} // namespace
