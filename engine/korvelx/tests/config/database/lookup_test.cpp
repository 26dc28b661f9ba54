// Lookup in a fixture database: best variants under the resolution order,
// globals, exact keys and the entries of a type.
#include "database_test_support.h"

#include <gmock/gmock.h>

namespace {

using kvl::idstring;
using kvl_test::DatabaseCopy;
using kvl_test::props;

class DatabaseLookup : public ::testing::Test {
protected:
    void SetUp() override {
        kvl_test::register_test_metadata();
        ASSERT_TRUE(copy.db().load());
    }
    std::string found(const char* type, const char* name, const kvl::KeyValuePairs& query) {
        const kvl::DatabaseEntry& entry = copy.db().find(idstring(type), idstring(name), query);
        return entry.valid() ? entry.file_name() : "invalid";
    }
    DatabaseCopy copy;
};

TEST_F(DatabaseLookup, FixtureLoadsWithItsInfo) {
    kvl::Database& db = copy.db();
    EXPECT_EQ(db.name(), idstring("project"));
    EXPECT_EQ(db.property_order(), (std::vector<idstring>{idstring("platform"), idstring("localization")}));
    EXPECT_EQ(db.key_index().size(), 20u);
    EXPECT_TRUE(db.local_changes().empty());
}

struct FindCase {
    const char* type;
    const char* name;
    kvl::KeyValuePairs query;
    const char* expected;
};

TEST_F(DatabaseLookup, FindPicksTheBestVariant) {
    const FindCase cases[] = {
        {"unit", "soldier", props({{"platform", "win32"}}), "unit/s/soldier_win32.xml"},
        {"unit", "soldier", props({{"platform", "ps3"}}), "unit/s/soldier.xml"},
        {"unit", "soldier", props({}), "unit/s/soldier.xml"},
        // Platform outweighs localization.
        {"unit", "tank", props({{"platform", "win32"}, {"localization", "en"}}), "unit/tank_win32.xml"},
        {"unit", "tank", props({{"localization", "en"}}), "unit/tank_en.xml"},
        {"unit", "tank", props({{"localization", "fr"}}), "unit/tank.xml"},
        // A localized entry is never chosen for a query without localization.
        {"string", "menu", props({}), "invalid"},
        {"string", "menu", props({{"platform", "win32"}}), "invalid"},
        {"string", "menu", props({{"localization", "de"}}), "string/m/menu_de.strings"},
        // Properties outside the order take no part, in the query or in the entry.
        {"unit", "jeep", props({{"quality", "low"}}), "unit/j/jeep_high.xml"},
        {"unit", "soldier", props({{"quality", "low"}, {"platform", "win32"}}), "unit/s/soldier_win32.xml"},
        {"unit", "nobody", props({}), "invalid"},
        {"material", "metal", props({{"platform", "win32"}, {"localization", "en"}}),
         "material/metal_win32_en.material"},
        {"material", "metal", props({{"platform", "win32"}}), "invalid"},
    };
    for (const FindCase& c : cases)
        EXPECT_EQ(found(c.type, c.name, c.query), c.expected) << c.type << "/" << c.name << " " << c.query;
}

TEST_F(DatabaseLookup, LookupUsesTheGlobalsAlsoAfterClearAndReload) {
    kvl::Database& db = copy.db();
    db.set_global(idstring("platform"), idstring("ps3"));
    db.set_global(idstring("platform"), idstring("win32"));
    db.set_global(idstring("localization"), idstring("en"));
    EXPECT_EQ(db.globals().size(), 2);
    EXPECT_EQ(db.lookup(idstring("unit"), idstring("tank")).file_name(), "unit/tank_win32.xml");
    EXPECT_EQ(db.lookup(idstring("string"), idstring("menu")).file_name(), "string/m/menu_en.strings");

    db.clear();
    EXPECT_FALSE(db.lookup(idstring("unit"), idstring("tank")).valid());
    ASSERT_TRUE(db.load());
    EXPECT_EQ(db.lookup(idstring("unit"), idstring("tank")).file_name(), "unit/tank_win32.xml");
    EXPECT_EQ(db.lookup(idstring("string"), idstring("menu")).file_name(), "string/m/menu_en.strings");
}

TEST_F(DatabaseLookup, ContainsIsAnExactKeyTest) {
    kvl::Database& db = copy.db();
    EXPECT_TRUE(db.contains(idstring("unit"), idstring("tank"), props({{"platform", "win32"}})));
    EXPECT_FALSE(db.contains(idstring("unit"), idstring("tank"), props({{"platform", "ps3"}})));
    EXPECT_FALSE(db.contains(idstring("material"), idstring("metal"), props({{"platform", "win32"}})));
    // Only ordered properties make the key.
    EXPECT_TRUE(db.contains(idstring("unit"), idstring("jeep"), props({})));
}

TEST_F(DatabaseLookup, FindEntriesListsATypeOrItsBestVariants) {
    kvl::Database& db = copy.db();
    db.set_global(idstring("platform"), idstring("win32"));
    std::vector<const kvl::DatabaseEntry*> all, best;
    db.find_entries(idstring("unit"), all, false);
    db.find_entries(idstring("unit"), best, true);
    EXPECT_EQ(all.size(), 7u);
    std::vector<std::string> names;
    for (const kvl::DatabaseEntry* entry : best)
        names.push_back(entry->file_name());
    // tank's localized variant loses to the platform one; jeep and scout have one each.
    EXPECT_THAT(names, testing::UnorderedElementsAre("unit/s/soldier_win32.xml", "unit/tank_win32.xml",
                                                     "unit/j/jeep_high.xml", "unit/s/scout.xml"));
    std::vector<const kvl::DatabaseEntry*> strings;
    db.find_entries(idstring("string"), strings, true);
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0]->name(), idstring("credits"));
}

TEST_F(DatabaseLookup, StorageKindsFollowThePaths) {
    kvl::Database& db = copy.db();
    using K = kvl::DatabaseEntry::StorageKind;
    const std::pair<const char*, K> cases[] = {
        {"tank", K::STANDARD_LAYOUT}, {"soldier", K::INITIAL_LETTER_LAYOUT}, {"stone", K::EXPLICIT_PATH},
        {"metal", K::EXPLICIT_PATH},  {"intro", K::INITIAL_LETTER_LAYOUT},
    };
    for (const auto& [name, kind] : cases) {
        const kvl::DatabaseEntry* match = nullptr;
        for (const kvl::DatabaseEntry& entry : db.entries())
            if (entry.name() == idstring(name))
                match = &entry;
        ASSERT_NE(match, nullptr) << name;
        EXPECT_EQ(match->storage_kind(), kind) << name;
    }
}

} // namespace
