// Entry file names, new-entry names and the operations on entry files.
#include "korvelx/config/database/main_database.h"
#include "korvelx/script/classes/script_file.h"

#include "database_test_support.h"

#include <gmock/gmock.h>

namespace {

using kvl::DatabaseEntry;
using kvl::idstring;
using kvl_test::DatabaseCopy;
using kvl_test::error_of;
using kvl_test::props;
using testing::EndsWith;
using testing::HasSubstr;

TEST(DatabaseEntryFiles, FileNamesOfTheLayouts) {
    const kvl::KeyValuePairs xa = props({{"x", "1"}, {"a", "2"}});
    struct Case {
        const char* path;
        const char* extension;
        DatabaseEntry::StorageKind kind;
    } const cases[] = {
        {"t/b_2_1.xml", "xml", DatabaseEntry::STANDARD_LAYOUT},
        {"t/b/b_2_1.xml", "xml", DatabaseEntry::INITIAL_LETTER_LAYOUT},
        {"t/b_2_1.", "", DatabaseEntry::STANDARD_LAYOUT},
        {"elsewhere/b.xml", "xml", DatabaseEntry::EXPLICIT_PATH},
    };
    for (const Case& c : cases) {
        DatabaseEntry entry(idstring("t"), idstring("b"), xa, idstring(c.extension), c.path);
        EXPECT_EQ(entry.storage_kind(), c.kind) << c.path;
        EXPECT_EQ(entry.file_name(), c.path);
        entry.set_directory(idstring("core"));
        EXPECT_EQ(entry.file_name(), std::string("core/") + c.path);
    }
    // The directory is not part of the comparison: a prefixed path is explicit.
    const DatabaseEntry prefixed(idstring("t"), idstring("b"), xa, idstring("xml"), "core/t/b_2_1.xml");
    EXPECT_EQ(prefixed.storage_kind(), DatabaseEntry::EXPLICIT_PATH);

    EXPECT_THAT(error_of([] { (void)DatabaseEntry::invalid().file_name(); }), HasSubstr("unhandled enum"));
    EXPECT_THAT(error_of([] { DatabaseEntry(idstring("t"), idstring(), {}, idstring("x"), "other"); }),
                HasSubstr("attempt to construct path on empty name"));
}

TEST(DatabaseEntryFiles, NewEntryPathsStayWithin42Characters) {
    DatabaseCopy copy;
    kvl::Database& db = copy.db();
    ASSERT_TRUE(db.load());
    EXPECT_EQ(db.new_entry_path(idstring("t"), idstring("b"), props({{"x", "1"}, {"a", "2"}}), idstring("xml")),
              "t/b/b_2_1.xml");
    EXPECT_EQ(db.new_entry_path(idstring("t"), idstring(), props({{"x", "1"}}), idstring("xml")), "t/_1.xml");

    // A 46-character name and ".xml": 50 characters, cut to 35 + counter + ".xml".
    const std::string name(46, 'n');
    const std::string first = db.new_entry_path(idstring("t"), idstring::from_string(name), {}, idstring("xml"));
    EXPECT_EQ(first, "t/n/" + std::string(35, 'n') + "000.xml");
    EXPECT_EQ(first.size() - 4, 42u);
    copy.write(first, "taken");
    EXPECT_EQ(db.new_entry_path(idstring("t"), idstring::from_string(name), {}, idstring("xml")),
              "t/n/" + std::string(35, 'n') + "001.xml");

    // An extension longer than 39 characters is cut to 39 with its dot.
    const std::string extension(45, 'e');
    EXPECT_EQ(db.new_entry_path(idstring("t"), idstring("b"), {}, idstring::from_string(extension)),
              "t/b/000." + std::string(38, 'e'));
}

TEST(DatabaseEntryFiles, OpenFileOfTheInvalidEntryRecordsAndOpensNothing) {
    DatabaseCopy copy;
    kvl::Database& db = copy.db();
    ASSERT_TRUE(db.load());
    const kvl::Archive archive = db.open_file(DatabaseEntry::invalid(), "w");
    EXPECT_FALSE(kvl::is_valid_archive(archive));
    EXPECT_TRUE(db.local_changes().empty());
    EXPECT_FALSE(db.entry_file_exists(DatabaseEntry::invalid()));
    // The script-facing open fails before it records anything.
    EXPECT_THAT(error_of([&] { db.open(DatabaseEntry::invalid(), "w"); }), HasSubstr("unhandled enum"));
    EXPECT_TRUE(db.local_changes().empty());
}

TEST(DatabaseEntryFiles, NodesRoundTripThroughEntryFiles) {
    DatabaseCopy copy;
    kvl::Database& db = copy.db();
    ASSERT_TRUE(db.load());
    const DatabaseEntry& tank = db.find(idstring("unit"), idstring("tank"), {});
    kvl::Node node;
    db.read_entry_node(tank, node);
    EXPECT_EQ(node.parameter(idstring("name")), "tank");

    node.set_parameter(idstring("speed"), "12");
    db.save_node(node, tank);
    EXPECT_EQ(db.load_node(tank)->parameter(idstring("speed")), "12");
    ASSERT_EQ(db.local_changes().size(), 1u);
    EXPECT_EQ(db.local_changes()[0].operation, kvl::Database::LocalChange::MODIFY);

    const DatabaseEntry& missing = db.find(idstring("unit"), idstring("jeep"), {});
    EXPECT_FALSE(db.entry_file_exists(missing));
    EXPECT_TRUE(db.entry_file_exists(tank));
    EXPECT_THAT(error_of([&] { db.load_node(missing); }),
                EndsWith("Failure opening entry unit/j/jeep_high.xml for reading node"));
}

// An entry file cut short (a gui left unclosed, say) is named and called
// damaged, not only "reading past end of file".
TEST(DatabaseEntryFiles, AnEntryFileCutShortIsNamedDamaged) {
    DatabaseCopy copy;
    kvl::Database& db = copy.db();
    ASSERT_TRUE(db.load());
    const DatabaseEntry& tank = db.find(idstring("unit"), idstring("tank"), {});
    const std::string file = tank.file_name();
    copy.write(file, "<unit name=\"tank\"><body name=\"hull\">");
    kvl::Node node;
    const std::string error = error_of([&] { db.read_entry_node(tank, node); });
    EXPECT_THAT(error, HasSubstr(" is damaged: "));
    EXPECT_THAT(error, HasSubstr(file.substr(file.rfind('/') + 1)));
    EXPECT_THAT(error, HasSubstr("reading past end of file."));
}

TEST(DatabaseEntryFiles, ScriptOpenRecordsAModifyAndOpensTheFile) {
    DatabaseCopy copy;
    kvl::Database& db = copy.db();
    ASSERT_TRUE(db.load());
    const DatabaseEntry scout = db.find(idstring("unit"), idstring("scout"), {});
    const std::unique_ptr<kvl::ScriptFile> reading(db.open(scout, "r"));
    ASSERT_TRUE(reading->valid());
    EXPECT_EQ(reading->read(), "<unit name=\"scout\"/>\n");
    EXPECT_TRUE(db.local_changes().empty());
    {
        const std::unique_ptr<kvl::ScriptFile> writing(db.open(scout, "w"));
        ASSERT_TRUE(writing->valid());
        writing->write("new");
    }
    EXPECT_EQ(copy.read("unit/s/scout.xml"), "new");
    ASSERT_EQ(db.local_changes().size(), 1u);
    EXPECT_EQ(db.local_changes()[0].operation, kvl::Database::LocalChange::MODIFY);
}

TEST(DatabaseEntryFiles, EntryReadsTheMainDatabase) {
    DatabaseCopy copy;
    kvl::Node node;
    EXPECT_THAT(error_of([&] { kvl::Database::entry(idstring("unit"), idstring("tank"), node); }),
                HasSubstr("main database does not exist"));
    kvl::MainDatabase main(false, copy.files.get(), "project");
    ASSERT_EQ(kvl::MainDatabase::instance(), &main);
    ASSERT_TRUE(main.load());
    main.set_readonly(true);
    main.set_global(idstring("platform"), idstring("win32"));
    kvl::Database::entry(idstring("unit"), idstring("tank"), node);
    EXPECT_EQ(node.parameter(idstring("platform")), "win32");
    EXPECT_THAT(error_of([&] { kvl::Database::entry(idstring("unit"), idstring("nobody"), node); }),
                EndsWith("entry.valid() Entry nobody of type unit doesn't exist"));

    const kvl::DatabaseEntryRef ref = kvl::MainDatabase::lookup_entry(idstring("unit"), idstring("soldier"));
    EXPECT_EQ(ref.database, &main);
    EXPECT_EQ(ref.entry.file_name(), "unit/s/soldier_win32.xml");
}

} // namespace
