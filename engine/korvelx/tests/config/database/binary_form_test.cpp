// The binary database index: written from a database, read back with
// "info.xml", its record layout, custom data through the string table, and
// damaged files.
#include "korvelx/utility/xml/xml_string_table.h"

#include "database_test_support.h"
#include "record_bytes.h"

#include <gmock/gmock.h>

#include <set>
#include <tuple>

namespace {

using kvl::Database;
using kvl::DatabaseEntry;
using kvl::idstring;
using kvl_test::DatabaseCopy;
using kvl_test::error_of;
using kvl_test::metadata_of;
using kvl_test::u32;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;

// The test metadata, saved as a count and one string index per item.
class BinaryMetadata : public kvl_test::TestMetadata {
public:
    std::unique_ptr<kvl::EntryCustomData> clone() const override { return std::make_unique<BinaryMetadata>(*this); }
    void collect_strings(kvl::StringTable& strings) const override {
        for (const std::string& item : items)
            strings.index_of(item);
    }
    void save(kvl::Archive& archive, kvl::StringTable& strings) const override {
        strings.write_index(archive, static_cast<uint32_t>(items.size()));
        for (const std::string& item : items)
            strings.write_index(archive, strings.index_of(item));
    }
    void load(kvl::Archive& archive, kvl::StringTable& strings) override {
        const uint32_t count = strings.read_index(archive);
        for (uint32_t i = 0; i < count; ++i)
            items.push_back(strings.idstring_at(strings.read_index(archive)).to_string());
    }
};

// Names a text in save that collect_strings never added.
class LateStringMetadata : public BinaryMetadata {
public:
    std::unique_ptr<kvl::EntryCustomData> clone() const override { return std::make_unique<LateStringMetadata>(*this); }
    void collect_strings(kvl::StringTable&) const override {}
    void save(kvl::Archive& archive, kvl::StringTable& strings) const override {
        strings.write_index(archive, 1);
        strings.write_index(archive, strings.index_of("late text"));
    }
};

void register_metadata(kvl::CustomDataFactory factory) {
    DatabaseEntry::register_custom_data(idstring("texture"), std::move(factory));
}

void save_binary(DatabaseCopy& copy, const Database& db, const std::string& path) {
    kvl::Archive out = copy.files->open(path, "w", "", 0);
    ASSERT_TRUE(kvl::is_valid_archive(out));
    db.save_binary(out);
    out.close();
}

// A fresh read-only database, as the start-up builds the main one, loaded
// from the copy's "info.xml" and the given index.
std::unique_ptr<Database> load_binary(DatabaseCopy& copy, const std::string& path) {
    auto db = std::make_unique<Database>(false, copy.files.get(), "");
    db->set_readonly(true);
    kvl::Archive info = copy.files->open("project/info.xml", "r", "", 0);
    kvl::Archive index = copy.files->open(path, "r", "", 0);
    db->load_binary(info, index);
    return db;
}

using KeyText = std::tuple<std::string, std::string, std::string, std::string>;
std::set<KeyText> keys_with_properties(const Database& db) {
    std::set<KeyText> out;
    for (const Database::Key& key : db.key_index()) {
        const DatabaseEntry& entry = db.entries()[key.position];
        out.emplace(key.type.to_string(), key.name.to_string(), entry.file_name(), entry.properties().to_string());
    }
    return out;
}

std::string text(const char* value) { return std::string(value) + '\0'; }

const char* const small_index =
    "<database>"
    R"(<entry type="unit" name="tank" extension="xml" path="unit/tank.xml"/>)"
    R"(<entry type="unit" name="tank" extension="xml" path="unit/tank_win32.xml">)"
    R"(<property key="platform" value="win32"/></entry>)"
    R"(<entry type="unit" name="jeep" extension="xml" path="a/b.xyz"/>)"
    "</database>";

// The binary index of small_index: records in text order, texts indexed as first met.
std::string small_index_bytes() {
    return u32(7) + text("unit") + text("jeep") + text("xml") + text("") + text("tank") + text("platform") +
           text("win32") + u32(3) +
           // unit jeep, an explicit path of seven characters
           u32(0) + u32(1) + u32(2) + u32(3) + '\x02' + u32(8) + text("a/b.xyz") + u32(0) +
           // unit tank: four indexes, the kind and the property count, 21 bytes
           u32(0) + u32(4) + u32(2) + u32(3) + '\x00' + u32(0) +
           // unit tank {platform=win32}
           u32(0) + u32(4) + u32(2) + u32(3) + '\x00' + u32(1) + u32(5) + u32(6);
}

TEST(DatabaseBinary, ProjectDatabaseReadsBackWithItsInfo) {
    register_metadata([] { return std::make_unique<BinaryMetadata>(); });
    DatabaseCopy copy;
    ASSERT_TRUE(copy.db().load());
    save_binary(copy, copy.db(), "project/db.bin");

    std::unique_ptr<Database> db = load_binary(copy, "project/db.bin");
    EXPECT_EQ(keys_with_properties(*db), keys_with_properties(copy.db()));
    EXPECT_EQ(db->key_index().size(), 20u);
    EXPECT_EQ(db->name(), idstring("project"));
    EXPECT_EQ(db->property_order(), copy.db().property_order());
    EXPECT_EQ(db->used_properties(), copy.db().used_properties());
    EXPECT_TRUE(db->local_changes().empty());

    const DatabaseEntry& grass = db->find(idstring("texture"), idstring("grass"), {});
    ASSERT_NE(metadata_of(grass), nullptr);
    EXPECT_THAT(metadata_of(grass)->items, ElementsAre("mips=4", "format=dxt5"));
    EXPECT_NE(metadata_of(db->find(idstring("texture"), idstring("sky"), {})), nullptr);
    EXPECT_EQ(db->find(idstring("material"), idstring("stone"), {}).storage_kind(), DatabaseEntry::EXPLICIT_PATH);

    db->set_global(idstring("platform"), idstring("win32"));
    EXPECT_EQ(db->lookup(idstring("unit"), idstring("soldier")).file_name(), "unit/s/soldier_win32.xml");
}

TEST(DatabaseBinary, RecordLayoutAndSharedStrings) {
    DatabaseCopy copy;
    copy.write("index.xml", small_index);
    ASSERT_TRUE(copy.db().load());
    save_binary(copy, copy.db(), "project/db.bin");
    EXPECT_EQ(copy.read("db.bin"), small_index_bytes());

    // Removed entries stay in the array but are not written, nor are their texts.
    copy.db().remove_entry(idstring("unit"), idstring("tank"), kvl_test::props({{"platform", "win32"}}));
    ASSERT_EQ(copy.db().entries().size(), 3u);
    save_binary(copy, copy.db(), "project/db.bin");
    const std::string bytes = copy.read("db.bin");
    const std::string strings = u32(5) + text("unit") + text("jeep") + text("xml") + text("") + text("tank");
    EXPECT_EQ(bytes.substr(0, strings.size() + 4), strings + u32(2));
    EXPECT_EQ(bytes.size(), strings.size() + 4 + (21 + 4 + 8) + 21);

    std::unique_ptr<Database> db = load_binary(copy, "project/db.bin");
    EXPECT_EQ(keys_with_properties(*db), keys_with_properties(copy.db()));
    EXPECT_EQ(db->find(idstring("unit"), idstring("jeep"), {}).file_name(), "a/b.xyz");
}

TEST(DatabaseBinary, SaveThatAddsStringsFailsAfterWritingTheFile) {
    register_metadata([] { return std::make_unique<LateStringMetadata>(); });
    DatabaseCopy copy;
    ASSERT_TRUE(copy.db().load());
    std::string error;
    {
        kvl::Archive out = copy.files->open("project/db.bin", "w", "", 0);
        error = error_of([&] { copy.db().save_binary(out); });
    }
    register_metadata([] { return std::make_unique<BinaryMetadata>(); });
    EXPECT_THAT(error, EndsWith("Added strings during save"));
    EXPECT_THAT(error, HasSubstr("before_save == string_table.size()"));
    // The whole file is there, naming a text its table lacks.
    EXPECT_THAT(error_of([&] { load_binary(copy, "project/db.bin"); }),
                HasSubstr("Damaged binary database index project\\db.bin"));
}

TEST(DatabaseBinary, DamagedIndexFailsNamingTheFile) {
    const std::string good = small_index_bytes();
    // The first record follows the seven strings and the entry count.
    const size_t records = 43;
    ASSERT_EQ(good.substr(records - 4, 8), u32(3) + u32(0));
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    auto patched = [&](size_t at, const std::string& replacement) {
        return good.substr(0, at) + replacement + good.substr(at + replacement.size());
    };
    const Case cases[] = {
        {"cut in the string table", good.substr(0, 10), "String table"},
        {"cut in a record", good.substr(0, good.size() - 14), "past end"},
        {"cut after the strings", good.substr(0, records - 4), "past end"},
        {"string index beyond the table", patched(records, u32(7)), "string index 7 beyond the table of 7 strings"},
        {"property value beyond the table", patched(good.size() - 4, u32(1000)), "string index 1000"},
        {"storage kind 3", patched(records + 16, "\x03"), "storage kind 3"},
        {"string count beyond the file", patched(0, u32(0x7FFFFFFF)), "String table"},
        {"entry count beyond the file", patched(records - 4, u32(0x10000000)), "268435456 entries"},
        {"path length beyond the file", patched(records + 17, u32(0xFFFFFF00)), "path length"},
        {"path without its zero byte", patched(records + 21 + 7, "x"), "zero byte"},
        {"property count beyond the file", patched(good.size() - 12, u32(0x20000000)), "properties"},
    };
    DatabaseCopy copy;
    for (const Case& c : cases) {
        copy.write("bad.bin", c.bytes);
        Database db(false, copy.files.get(), "");
        db.set_readonly(true);
        kvl::Archive index = copy.files->open("project/bad.bin", "r", "", 0);
        try {
            db.read_binary_index(index);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_THAT(error.what(), HasSubstr("Damaged binary database index project\\bad.bin")) << c.what;
            EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.what;
        }
        EXPECT_TRUE(db.key_index().empty()) << c.what;
        EXPECT_TRUE(db.entries().empty()) << c.what;
    }
}

TEST(DatabaseBinary, RefusedForMetadataDatabases) {
    DatabaseCopy copy;
    copy.write("index.xml", small_index);
    ASSERT_TRUE(copy.db().load());
    save_binary(copy, copy.db(), "project/db.bin");
    Database db(true, copy.files.get(), "");
    kvl::Archive info = copy.files->open("project/info.xml", "r", "", 0);
    kvl::Archive index = copy.files->open("project/db.bin", "r", "", 0);
    EXPECT_THAT(error_of([&] { db.load_binary(info, index); }),
                EndsWith("Load binary not possible for databases using metadata"));
    EXPECT_TRUE(db.property_order().empty());
}

} // namespace
