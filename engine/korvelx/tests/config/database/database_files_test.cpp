// "info.xml", "index.xml" and "local.xml" as read and written, load and save,
// and the replay of local changes.
#include "database_test_support.h"

#include <gmock/gmock.h>

#include <set>
#include <tuple>

namespace {

using kvl::Database;
using kvl::DatabaseEntry;
using kvl::idstring;
using kvl_test::changes;
using kvl_test::DatabaseCopy;
using kvl_test::error_of;
using kvl_test::props;
using testing::ElementsAre;
using testing::EndsWith;

std::set<std::tuple<std::string, std::string, std::string>> keys_with_files(const Database& db) {
    std::set<std::tuple<std::string, std::string, std::string>> out;
    for (const Database::Key& key : db.key_index())
        out.emplace(key.type.to_string(), key.name.to_string(), db.entries()[key.position].file_name());
    return out;
}

std::string local_with(const std::string& ops) { return "<local>" + ops + "</local>"; }
std::string op(const char* operation, const char* entry) {
    return std::string("<op operation=\"") + operation + "\">" + entry + "</op>";
}
const char* const tank_entry = R"(<entry type="unit" name="tank" extension="xml" path="unit/tank.xml"/>)";
const char* const newbie_entry = R"(<entry type="unit" name="newbie" extension="xml" path="unit/n/newbie.xml"/>)";
const char* const rookie_entry = R"(<entry type="unit" name="rookie" extension="xml" path="unit/r/rookie.xml"/>)";

TEST(DatabaseFiles, InfoFileCases) {
    const std::string declare = R"(<declare_property name="platform" values=",win32,,ps3,"/>)"
                                R"(<declare_property name="localization" values="en"/>)";
    DatabaseCopy copy;
    Database& db = copy.db();
    copy.write("index.xml", "<database/>");

    // A gap in the indexes and an empty property both end the order.
    for (const char* order : {R"(<resolution_order property0="platform" property2="localization"/>)",
                              R"(<resolution_order property0="platform" property1="" property2="localization"/>)"}) {
        copy.write("info.xml", "<info name=\"x\">" + declare + order + "</info>");
        ASSERT_TRUE(db.load());
        EXPECT_EQ(db.property_order(), std::vector<idstring>{idstring("platform")}) << order;
    }
    EXPECT_EQ(db.name(), idstring("x"));
    EXPECT_EQ(db.declared_properties().at(idstring("platform")),
              (std::set<idstring>{idstring("win32"), idstring("ps3")}));

    // A type read before "default" copies the defaults as they were then.
    copy.write("info.xml", "<info>" + declare +
                               R"(<type name="string" uses_properties="localization"/>)"
                               R"(<default uses_properties="platform,"/>)"
                               R"(<type name="unit" uses_properties=""/></info>)");
    ASSERT_TRUE(db.load());
    EXPECT_EQ(db.used_properties().at(idstring("string")), std::set<idstring>{idstring("localization")});
    EXPECT_EQ(db.used_properties().at(idstring("unit")), std::set<idstring>{idstring("platform")});
    EXPECT_EQ(db.default_used_properties(), std::set<idstring>{idstring("platform")});

    copy.write("info.xml", "<info>" + declare + R"(<resolution_order property0="quality"/></info>)");
    EXPECT_THAT(error_of([&] { db.load(); }), EndsWith("Undeclared property quality referenced in resolution order"));
    copy.write("info.xml", "<info>" + declare + R"(<resolution_order property0="platform"/>)" +
                               R"(<resolution_order property0="platform"/></info>)");
    EXPECT_THAT(error_of([&] { db.load(); }), EndsWith("Property platform referenced twice in resolution order"));

    std::filesystem::remove(std::filesystem::path(copy.folder.path()) / "project/index.xml");
    EXPECT_FALSE(db.load());
    EXPECT_TRUE(db.key_index().empty());
}

struct LocalCase {
    const char* what;
    std::string local_xml;
    const char* changes;
};

TEST(DatabaseFiles, LocalChangesReplay) {
    const LocalCase cases[] = {
        {"an ADD of an indexed entry", local_with(op("ADD", tank_entry)), "MODIFY unit/tank.xml;"},
        {"an ADD", local_with(op("ADD", newbie_entry)), "ADD unit/n/newbie.xml;"},
        {"a MODIFY of an unknown entry", local_with(op("MODIFY", newbie_entry)),
         "ADD unit/n/newbie.xml;MODIFY unit/n/newbie.xml;"},
        {"a REMOVE", local_with(op("REMOVE", tank_entry) + op("REMOVE", newbie_entry)), "REMOVE unit/tank.xml;"},
        {"SET_METADATA", local_with(R"(<op operation="SET_METADATA" key="k" value="v">)" + std::string(tank_entry) +
                                    "</op>"),
         ""},
    };
    for (const LocalCase& c : cases) {
        DatabaseCopy copy;
        copy.write("local.xml", c.local_xml);
        ASSERT_TRUE(copy.db().load()) << c.what;
        EXPECT_EQ(changes(copy.db()), c.changes) << c.what;
    }

    DatabaseCopy copy;
    copy.write("local.xml", local_with(op("ADD", newbie_entry)));
    ASSERT_TRUE(copy.db().load());
    EXPECT_TRUE(copy.db().find(idstring("unit"), idstring("newbie"), {}).valid());
    copy.write("local.xml", local_with(op("REMOVE", tank_entry)));
    ASSERT_TRUE(copy.db().load());
    EXPECT_FALSE(copy.db().find(idstring("unit"), idstring("tank"), {}).valid());

    copy.write("local.xml", local_with(op("BOGUS", tank_entry)));
    EXPECT_EQ(error_of([&] { copy.db().load(); }), "Unable to resolve enum BOGUS");
    copy.write("local.xml", local_with("<op operation=\"ADD\"/>"));
    EXPECT_EQ(error_of([&] { copy.db().load(); }), "Error in local changes");
}

TEST(DatabaseFiles, SelectionsListOutsideChangesWithoutApplyingThem) {
    DatabaseCopy copy;
    copy.write("local.xml", local_with(op("ADD", newbie_entry) + op("ADD", rookie_entry) + op("REMOVE", tank_entry)));
    Database& db = copy.db();
    const DatabaseEntry newbie(idstring("unit"), idstring("newbie"), {}, idstring("xml"), "unit/n/newbie.xml");
    ASSERT_TRUE(db.load(Database::EntrySet{newbie}));
    EXPECT_TRUE(db.find(idstring("unit"), idstring("newbie"), {}).valid());
    EXPECT_FALSE(db.find(idstring("unit"), idstring("rookie"), {}).valid());
    EXPECT_TRUE(db.find(idstring("unit"), idstring("tank"), {}).valid());
    EXPECT_EQ(changes(db), "ADD unit/n/newbie.xml;ADD unit/r/rookie.xml;REMOVE unit/tank.xml;");

    // Writing the index drops the selected changes only.
    db.save(true, Database::EntrySet{newbie});
    EXPECT_EQ(copy.local_xml(), "local: ADD unit/r/rookie.xml; REMOVE unit/tank.xml;");
    db.save(true);
    EXPECT_EQ(copy.read("local.xml"), "<local/>\n");
}

TEST(DatabaseFiles, IndexRoundTripKeepsKeysAndMetadata) {
    kvl_test::register_test_metadata();
    DatabaseCopy copy;
    Database& db = copy.db();
    ASSERT_TRUE(db.load());
    const auto before = keys_with_files(db);
    db.create_entry(idstring("unit"), idstring("newbie"), props({{"platform", "win32"}}), idstring("xml"));
    db.remove_entry(idstring("unit"), idstring("tank"), {});
    db.save(true);
    ASSERT_TRUE(db.load());
    auto expected = before;
    expected.erase({"unit", "tank", "unit/tank.xml"});
    expected.insert({"unit", "newbie", "unit/n/newbie_win32.xml"});
    EXPECT_EQ(keys_with_files(db), expected);
    EXPECT_TRUE(db.local_changes().empty());

    // The custom-data children are written back after the properties.
    const DatabaseEntry& grass = db.find(idstring("texture"), idstring("grass"), {});
    ASSERT_NE(kvl_test::metadata_of(grass), nullptr);
    EXPECT_THAT(kvl_test::metadata_of(grass)->items, ElementsAre("mips=4", "format=dxt5"));
    EXPECT_THAT(copy.read("index.xml"),
                testing::HasSubstr("    <entry type=\"texture\" name=\"grass\" extension=\"dds\" path=\"texture/g/grass.dds\">\n"
                                   "        <metadata key=\"mips\" value=\"4\"/>\n"
                                   "        <metadata key=\"format\" value=\"dxt5\"/>\n"
                                   "    </entry>\n"));
    // Saving again writes the same text.
    const std::string first = copy.read("index.xml");
    db.save(true);
    EXPECT_EQ(copy.read("index.xml"), first);
}

TEST(DatabaseFiles, ReadOnlyDatabasesRefuseChanges) {
    DatabaseCopy copy;
    Database& db = copy.db();
    ASSERT_TRUE(db.load());
    const DatabaseEntry tank = db.find(idstring("unit"), idstring("tank"), {});
    db.set_readonly(true);
    const std::string open_refused =
        "!(_readonly && flags != \"r\") Opening files with mode other than read not possible for read-only databases";
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { db.load(); }, "!_readonly Load only possible for writeable databases"},
        {[&] { db.save(false); }, "!_readonly Saving not possible for read-only databases"},
        {[&] { db.add_entry(tank); }, "!_readonly Add only possible for writeable databases"},
        {[&] { db.create_entry(idstring("unit"), idstring("x"), {}, idstring("xml")); },
         "!_readonly Add only possible for writeable databases"},
        {[&] { db.remove_entry(idstring("unit"), idstring("tank"), {}); },
         "!_readonly Remove only possible for writeable databases"},
        {[&] { db.rename(tank, idstring("unit"), idstring("x"), {}); },
         "!_readonly Rename only possible for writeable databases"},
        {[&] { db.record_local_change(Database::LocalChange(Database::LocalChange::MODIFY, tank)); },
         "!_readonly Local changes only possible for writeable databases"},
        {[&] { db.save_node(kvl::Node(), tank); }, "!_readonly Save node not possible for read-only databases"},
        {[&] { db.open_file(tank, "rb"); }, open_refused},
        {[&] { db.open_file(tank, "w"); }, open_refused},
        {[&] { db.open(tank, "r+"); }, open_refused},
    };
    for (const auto& [operation, expected] : cases)
        EXPECT_THAT(error_of(operation), EndsWith(expected));
    EXPECT_TRUE(db.local_changes().empty());
    EXPECT_EQ(db.key_index().size(), 20u);
    EXPECT_TRUE(kvl::is_valid_archive(db.open_file(tank, "r")));
    EXPECT_EQ(db.load_node(tank)->parameter(idstring("name")), "tank");
}

} // namespace
