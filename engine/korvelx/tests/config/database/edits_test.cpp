// Adding, removing and renaming entries, and the local-change list they
// leave behind, as "local.xml" shows it after a save.
#include "database_test_support.h"

#include <gmock/gmock.h>

#include <functional>

namespace {

using kvl::Database;
using kvl::DatabaseEntry;
using kvl::idstring;
using kvl_test::DatabaseCopy;
using kvl_test::error_of;
using kvl_test::props;
using testing::EndsWith;

const DatabaseEntry& unit(Database& db, const char* name, const kvl::KeyValuePairs& properties = {}) {
    return db.find(idstring("unit"), idstring(name), properties);
}

void write_file(Database& db, const DatabaseEntry& entry) {
    kvl::Archive file = db.open_file(entry, "w");
    ASSERT_TRUE(kvl::is_valid_archive(file));
    file.checked_write("x", 1);
    file.close();
}

struct EditCase {
    const char* what;
    std::function<void(Database&)> edits;
    const char* local_xml;
};

TEST(DatabaseEdits, SequencesLeaveTheFewestChanges) {
    const EditCase cases[] = {
        {"add then remove",
         [](Database& db) {
             const DatabaseEntry& added = db.create_entry(idstring("unit"), idstring("newbie"), {}, idstring("xml"));
             write_file(db, added);
             db.remove_entry(idstring("unit"), idstring("newbie"), {});
         },
         "local:"},
        {"remove then re-add with the same extension",
         [](Database& db) {
             db.remove_entry(idstring("unit"), idstring("scout"), {});
             db.create_entry(idstring("unit"), idstring("scout"), {}, idstring("xml"));
         },
         "local:"},
        {"remove then re-add with another extension",
         [](Database& db) {
             db.remove_entry(idstring("unit"), idstring("scout"), {});
             db.create_entry(idstring("unit"), idstring("scout"), {}, idstring("lua"));
         },
         "local: REMOVE unit/s/scout.xml; ADD unit/s/scout.lua;"},
        {"two writes",
         [](Database& db) {
             write_file(db, unit(db, "tank"));
             write_file(db, unit(db, "tank"));
         },
         "local: MODIFY unit/tank.xml;"},
        {"remove after a modify",
         [](Database& db) {
             write_file(db, unit(db, "tank"));
             db.remove_entry(idstring("unit"), idstring("tank"), {});
         },
         "local: MODIFY unit/tank.xml; REMOVE unit/tank.xml;"},
        {"rename",
         [](Database& db) {
             db.rename(unit(db, "scout"), idstring("unit"), idstring("ranger"), props({{"platform", "win32"}}));
         },
         "local: ADD unit/r/ranger_win32.xml; MODIFY unit/r/ranger_win32.xml; REMOVE unit/s/scout.xml;"},
    };
    for (const EditCase& c : cases) {
        DatabaseCopy copy;
        ASSERT_TRUE(copy.db().load());
        c.edits(copy.db());
        copy.db().save(false);
        EXPECT_EQ(copy.local_xml(), c.local_xml) << c.what;
    }
}

TEST(DatabaseEdits, AddMakesTheFoldersAndIsFoundAtOnce) {
    DatabaseCopy copy;
    Database& db = copy.db();
    ASSERT_TRUE(db.load());
    const DatabaseEntry& added =
        db.create_entry(idstring("effect"), idstring("blast"), props({{"platform", "win32"}}), idstring("effect"));
    EXPECT_EQ(added.file_name(), "effect/b/blast_win32.effect");
    EXPECT_TRUE(copy.exists("effect/b"));
    EXPECT_FALSE(copy.exists("effect/b/blast_win32.effect"));
    EXPECT_EQ(db.find(idstring("effect"), idstring("blast"), props({{"platform", "win32"}})).file_name(),
              "effect/b/blast_win32.effect");
}

TEST(DatabaseEdits, RenameCopiesTheFileAndKeepsTheOldOne) {
    DatabaseCopy copy;
    Database& db = copy.db();
    ASSERT_TRUE(db.load());
    const DatabaseEntry& renamed = db.rename(unit(db, "scout"), idstring("unit"), idstring("ranger"), {});
    EXPECT_EQ(renamed.extension(), idstring("xml"));
    EXPECT_EQ(renamed.file_name(), "unit/r/ranger.xml");
    EXPECT_EQ(copy.read("unit/r/ranger.xml"), "<unit name=\"scout\"/>\n");
    EXPECT_TRUE(copy.exists("unit/s/scout.xml"));
    EXPECT_FALSE(unit(db, "scout").valid());
    EXPECT_TRUE(unit(db, "ranger").valid());

    EXPECT_THAT(error_of([&] { db.rename(unit(db, "jeep"), idstring("unit"), idstring("car"), {}); }),
                EndsWith("Unable to open source when doing rename"));
}

TEST(DatabaseEdits, DuplicatesAndMissingKeysAreRefused) {
    DatabaseCopy copy;
    Database& db = copy.db();
    ASSERT_TRUE(db.load());
    // quality is not in the resolution order, so this is jeep's key again.
    const DatabaseEntry other_jeep(idstring("unit"), idstring("jeep"), props({{"quality", "low"}}), idstring("xml"),
                                   "unit/j/jeep_low.xml");
    EXPECT_EQ(error_of([&] { db.add_entry(other_jeep); }), "Unable to add duplicate entry unit/j/jeep_low.xml");
    EXPECT_EQ(error_of([&] { db.remove_entry(idstring("unit"), idstring("scout"), props({{"platform", "win32"}})); }),
              "Unable to remove non-existant entry unit, scout, {platform=win32}");
    EXPECT_EQ(error_of([&] { db.remove_entry(idstring("unit"), idstring("nobody"), {}); }),
              "Unable to remove non-existant entry unit, nobody, {}");
    EXPECT_TRUE(db.local_changes().empty());
    EXPECT_EQ(db.key_index().size(), 20u);
}

class CountingObserver : public Database::Observer {
public:
    void database_changed(Database&) override { ++calls; }
    int calls = 0;
};

TEST(DatabaseEdits, ObserversHearLoadsAndLoudEdits) {
    DatabaseCopy copy;
    Database& db = copy.db();
    CountingObserver observer;
    db.add_observer(&observer);
    ASSERT_TRUE(db.load());
    EXPECT_EQ(observer.calls, 1);
    db.create_entry(idstring("unit"), idstring("newbie"), {}, idstring("xml"));
    db.remove(idstring("unit"), idstring("tank"), {}, true, true);
    db.remove_entry(idstring("unit"), idstring("scout"), {});
    EXPECT_EQ(observer.calls, 3);
    db.remove_observer(&observer);
    db.remove_entry(idstring("unit"), idstring("newbie"), {});
    EXPECT_EQ(observer.calls, 3);
}

} // namespace
