// Script values as the tagged stream of saved games: exact bytes, round trips
// through files with and without a string table, and the values and streams
// that cannot be written or read.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/values/script_serializer.h"
#include "korvelx/script/classes/xml_node_iterator.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/xml/xml_string_table.h"

#include "../script_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvl::ScriptSerializer;
using kvl::script_test::eval;
using kvl::script_test::run;
using Bytes = std::vector<unsigned char>;

// A reference class that the saved game would register a writer and reader for.
class Saved : public kvl::ScriptReference<Saved> {
public:
    static constexpr uint32_t TYPE_ID = 0x5A7ED001;
    static constexpr const char* TYPE_NAME = "Saved";
    explicit Saved(int32_t number = 0) : number(number) {}
    int32_t number;
};

// Lua's deep comparison of two plain values, tables and script values.
const char* const DEEP_EQUAL = R"lua(
function deep_equal(a, b)
    if type(a) ~= type(b) then return false end
    if type(a) ~= "table" then return a == b end
    for k, v in pairs(a) do if not deep_equal(v, b[k]) then return false end end
    for k in pairs(b) do if a[k] == nil then return false end end
    return true
end
)lua";

class Serializer : public ::testing::Test {
protected:
    Serializer() {
        kvl::script::bind_value_classes(L);
        run(L, DEEP_EQUAL);
    }

    static kvl::Archive memory_archive() { return kvl::Archive("stream", new kvl::MemoryDataStore, 0, 0, true); }

    static Bytes bytes_of(kvl::Archive& archive) {
        Bytes bytes(archive.size());
        archive.set_position(0, 0);
        archive.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return bytes;
    }

    // An unbounded archive over the bytes, as a file reads.
    static kvl::Archive archive_over(const Bytes& bytes) {
        kvl::Archive archive = memory_archive();
        if (!bytes.empty())
            archive.checked_write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        archive.set_position(0, 0);
        return archive;
    }

    // Writes the value of the Lua expression; the result and the bytes.
    bool write(const std::string& expression, Bytes& bytes) {
        run(L, "subject = " + expression);
        lua_getglobal(L, "subject");
        kvl::Archive archive = memory_archive();
        const bool whole = serializer.write_value(archive, L, -1);
        lua_pop(L, 1);
        bytes = bytes_of(archive);
        return whole;
    }

    // Reads bytes into the global "back".
    void read(const Bytes& bytes) {
        kvl::Archive archive = archive_over(bytes);
        const int top = lua_gettop(L);
        const int slot = serializer.read_value(archive, L);
        EXPECT_EQ(slot, top + 1);
        lua_setglobal(L, "back");
        EXPECT_EQ(lua_gettop(L), top);
    }

    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    ScriptSerializer serializer;
};

TEST_F(Serializer, WritesTheTaggedLittleEndianForm) {
    const struct {
        const char* expression;
        Bytes bytes;
    } cases[] = {
        {"true", {0x4F, 0xC6, 0xE2, 0x84, 0x01}},
        {"false", {0x4F, 0xC6, 0xE2, 0x84, 0x00}},
        {"nil", {0xD0, 0x38, 0x24, 0x85}},
        {"-2", {0x8A, 0x24, 0xBC, 0xB1, 0x00, 0x00, 0x00, 0xC0}},
        {"'ab'", {0xE0, 0xFF, 0x5C, 0xB4, 0x61, 0x62, 0x00}},
        {"{}", {0xDE, 0xE1, 0xB9, 0xAA, 0x00, 0x00, 0x00, 0x00}},
        {"Vector3(1, 2, -0.5)",
         {0x60, 0xC1, 0x63, 0x20, 0xB5, 0xDA, 0xB4, 0x02, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00,
          0x00, 0xBF}},
        {"{[1] = true}",
         {0xDE, 0xE1, 0xB9, 0xAA, 0x01, 0x00, 0x00, 0x00, 0x8A, 0x24, 0xBC, 0xB1, 0x00, 0x00, 0x80, 0x3F, 0x4F, 0xC6,
          0xE2, 0x84, 0x01}},
    };
    for (const auto& c : cases) {
        Bytes bytes;
        EXPECT_TRUE(write(c.expression, bytes)) << c.expression;
        EXPECT_EQ(bytes, c.bytes) << c.expression;
        read(bytes);
        EXPECT_EQ(eval(L, std::string("deep_equal(back, ") + c.expression + ")"), "true") << c.expression;
    }
}

const char* const SAVE_LIKE =
    "{ name = 'hero', level = 7, alive = true, [3] = 'three', [true] = 'yes',"
    "  position = Vector3(1, 2.5, -3), facing = Rotation(10, 20, 30), camera = Polar(500, 30, 45),"
    "  tint = Color(0.5, 1, 0.25, 0), inventory = { 'sword', 'shield', { gold = 120, gems = { 1, 2, 3 } } },"
    "  again = 'hero', quests = { done = { 'a', 'b' }, open = {} } }";

TEST_F(Serializer, NestedTableRoundTripsThroughFilesWithAndWithoutStringTable) {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "kvl_serializer_round_trip";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    kvl::DiskFileSystem files(folder.string());
    run(L, std::string("original = ") + SAVE_LIKE);

    for (const bool with_table : {false, true}) {
        SCOPED_TRACE(with_table ? "with string table" : "inline texts");
        {
            kvl::StringTable strings(2);
            serializer.set_string_table(with_table ? &strings : nullptr);
            kvl::Archive out = files.open("save.sav", "w", "", 0);
            ASSERT_TRUE(kvl::is_valid_archive(out));
            lua_getglobal(L, "original");
            EXPECT_TRUE(serializer.write_value(out, L, -1));
            lua_pop(L, 1);
            serializer.set_string_table(nullptr);
            if (with_table) {
                // The owner writes the table itself; "hero" went in once.
                EXPECT_EQ(strings.size(), 21u);
                kvl::Archive table_out = files.open("save.strings", "w", "", 0);
                strings.write(table_out);
            }
        }
        kvl::StringTable strings(2);
        if (with_table) {
            kvl::Archive table_in = files.open("save.strings", "r", "", 0);
            strings.read(table_in);
            serializer.set_string_table(&strings);
        }
        kvl::Archive in = files.open("save.sav", "r", "", 0);
        ASSERT_TRUE(kvl::is_valid_archive(in));
        serializer.read_value(in, L);
        serializer.set_string_table(nullptr);
        lua_setglobal(L, "back");
        EXPECT_EQ(in.position(), in.size());
        EXPECT_EQ(eval(L, "deep_equal(original, back)"), "true");
        EXPECT_EQ(eval(L, "rawequal(original.position, back.position)"), "false");
    }
    std::filesystem::remove_all(folder);
}

TEST_F(Serializer, FunctionBecomesNilAndTheResultIsFalse) {
    kvl::LogCapture log;
    Bytes bytes;
    EXPECT_FALSE(write("{ keep = 1, drop = print }", bytes));
    EXPECT_TRUE(log.contains("ERR", "Cannot serialize function."));
    EXPECT_TRUE(log.contains("ERR", "Context: "));
    read(bytes);
    EXPECT_EQ(eval(L, "deep_equal(back, { keep = 1 })"), "true");
}

TEST_F(Serializer, TableInsideItselfIsWrittenAsNilButSharedTablesTwice) {
    kvl::LogCapture log;
    Bytes bytes;
    run(L, "cycle = { a = 1, inner = { b = 2 } } cycle.inner.up = cycle");
    EXPECT_FALSE(write("cycle", bytes));
    read(bytes);
    EXPECT_EQ(eval(L, "deep_equal(back, { a = 1, inner = { b = 2 } })"), "true");

    run(L, "shared = { 1, 2 }");
    EXPECT_TRUE(write("{ left = shared, right = shared, deeper = { shared } }", bytes));
    read(bytes);
    EXPECT_EQ(eval(L, "deep_equal(back.left, shared) and deep_equal(back.deeper[1], shared)"), "true");
    EXPECT_EQ(eval(L, "rawequal(back.left, back.right)"), "false");
}

TEST_F(Serializer, DeeplyNestedTablesFailWithoutACrash) {
    run(L, "deep = {} local t = deep for i = 1, 5000 do t.next = {} t = t.next end");
    Bytes bytes;
    EXPECT_FALSE(write("deep", bytes));
    read(bytes);

    Bytes nested;
    for (int i = 0; i < 5000; ++i)
        nested.insert(nested.end(), {0xDE, 0xE1, 0xB9, 0xAA, 0x01, 0x00, 0x00, 0x00, 0x8A, 0x24, 0xBC, 0xB1, 0, 0, 0, 0});
    kvl::Archive archive = archive_over(nested);
    const int top = lua_gettop(L);
    EXPECT_THROW(serializer.read_value(archive, L), std::exception);
    lua_settop(L, top);
}

TEST_F(Serializer, ReferencesGoThroughTheRegisteredWriterAndReader) {
    auto live = std::make_unique<Saved>(42);
    serializer.register_writer(Saved::TYPE_ID, [](ScriptSerializer&, kvl::Archive& archive, lua_State* L, int index) {
        const int32_t number = kvl::script::reference_cast<Saved>(L, index)->number;
        archive.checked_write(&number, 4);
    });
    Saved* restored = nullptr;
    serializer.register_reader(Saved::TYPE_ID, [&restored](ScriptSerializer&, kvl::Archive& archive, lua_State* L) {
        int32_t number = 0;
        archive.checked_read(&number, 4);
        restored = new Saved(number);
        restored->push(L);
        return lua_gettop(L);
    });
    live->push(L);
    lua_setglobal(L, "object");
    Bytes bytes;
    EXPECT_TRUE(write("{ who = object }", bytes));
    read(bytes);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->number, 42);
    EXPECT_EQ(eval(L, "back.who:alive()"), "true");
    delete restored;

    // Without a writer the reference is written as nil; its id is logged.
    kvl::LogCapture log;
    ScriptSerializer without;
    lua_getglobal(L, "object");
    kvl::Archive archive = memory_archive();
    EXPECT_FALSE(without.write_value(archive, L, -1));
    lua_pop(L, 1);
    EXPECT_TRUE(log.contains("ERR", "Cannot serialize object of type " + std::to_string(Saved::TYPE_ID)));
    EXPECT_EQ(bytes_of(archive), (Bytes{0xD0, 0x38, 0x24, 0x85}));
}

TEST_F(Serializer, DeadReferenceIsWrittenAsNilAndLogged) {
    auto object = std::make_unique<Saved>(1);
    serializer.register_writer(Saved::TYPE_ID, [](ScriptSerializer&, kvl::Archive&, lua_State*, int) {});
    object->push(L);
    lua_setglobal(L, "object");
    object.reset();
    kvl::LogCapture log;
    Bytes bytes;
    EXPECT_FALSE(write("{ 1, object, 3 }", bytes));
    EXPECT_TRUE(log.contains("ERR", "dead object"));
    read(bytes);
    EXPECT_EQ(eval(L, "back[1] == 1 and back[2] == nil and back[3] == 3"), "true");
}

TEST_F(Serializer, ReferenceWriterMayWriteValuesThatContinueThePath) {
    Saved object(5);
    // The writer saves the table that holds the object: inside itself.
    serializer.register_writer(Saved::TYPE_ID, [](ScriptSerializer& self, kvl::Archive& archive, lua_State* L, int) {
        lua_getglobal(L, "holder");
        EXPECT_FALSE(self.write_value(archive, L, -1));
        lua_pop(L, 1);
    });
    serializer.register_reader(Saved::TYPE_ID, [&object](ScriptSerializer& self, kvl::Archive& archive, lua_State* L) {
        self.read_value(archive, L);
        lua_pop(L, 1);
        object.push(L);
        return lua_gettop(L);
    });
    object.push(L);
    lua_setglobal(L, "object");
    run(L, "holder = { who = object }");
    kvl::LogCapture log;
    Bytes bytes;
    EXPECT_TRUE(write("holder", bytes));
    read(bytes);
    EXPECT_EQ(eval(L, "back.who == object"), "true");
}

TEST_F(Serializer, ArchiveFullPartWayLeavesTheSerializerUsable) {
    run(L, "subject = { inner = { 1, 2, 3 } }");
    lua_getglobal(L, "subject");
    kvl::Archive small("small", new kvl::MemoryDataStore, 0, 20, false);
    EXPECT_THROW(serializer.write_value(small, L, -1), std::range_error);
    kvl::Archive archive = memory_archive();
    EXPECT_TRUE(serializer.write_value(archive, L, -1));
    lua_pop(L, 1);
}

TEST_F(Serializer, TextWithAZeroByteIsCutThereSoTheStreamStaysReadable) {
    kvl::LogCapture log;
    Bytes bytes;
    EXPECT_FALSE(write("{ 'a\\0b', 'next' }", bytes));
    read(bytes);
    EXPECT_EQ(eval(L, "back[1] == 'a' and back[2] == 'next'"), "true");
}

TEST_F(Serializer, TruncatedStreamFailsAtEveryLength) {
    Bytes bytes;
    ASSERT_TRUE(write("{ name = 'ab', v = Vector3(1, 2, 3), yes = true, n = 5, c = Color() }", bytes));
    for (size_t length = 0; length < bytes.size(); ++length) {
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        kvl::Archive archive = archive_over(cut);
        const int top = lua_gettop(L);
        EXPECT_THROW(serializer.read_value(archive, L), std::exception) << length;
        lua_settop(L, top);
    }
}

TEST_F(Serializer, UnknownIdsFailTheReadNamingTheId) {
    const struct {
        const char* what;
        Bytes bytes;
        const char* id;
    } cases[] = {
        {"value", {0x60, 0xC1, 0x63, 0x20, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}, "0x12345678"},
        {"reference", {0xEA, 0x13, 0xAF, 0xB8, 0x01, 0xD0, 0x7E, 0x5A, 0, 0, 0, 0}, "0x5A7ED001"},
    };
    for (const auto& c : cases) {
        kvl::Archive archive = archive_over(c.bytes);
        const int top = lua_gettop(L);
        try {
            serializer.read_value(archive, L);
            ADD_FAILURE() << c.what << " read without an error";
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find(c.id), std::string::npos) << error.what();
        }
        lua_settop(L, top);
    }
    // An unknown tag stays a nil, as the stream format says.
    read({0x01, 0x02, 0x03, 0x04});
    EXPECT_EQ(eval(L, "back == nil"), "true");
}

// An iterator is a loop's state: its class makes no object from bytes, so a
// stored one reads back as nil rather than through a missing object.
TEST_F(Serializer, ValueWhoseFactoryMakesNoObjectReadsAsNil) {
    kvl::XMLNodeIterator::bind(L);
    read({0x60, 0xC1, 0x63, 0x20, 0x9D, 0x02, 0x9B, 0xD6, 0, 0, 0, 0});
    EXPECT_EQ(eval(L, "back == nil"), "true");
}

TEST_F(Serializer, TextIndexOutsideTheStringTableFails) {
    kvl::StringTable strings(2);
    strings.index_of("only");
    serializer.set_string_table(&strings);
    kvl::Archive archive = archive_over({0xE0, 0xFF, 0x5C, 0xB4, 0x05, 0x00});
    const int top = lua_gettop(L);
    EXPECT_THROW(serializer.read_value(archive, L), std::range_error);
    lua_settop(L, top);
    serializer.set_string_table(nullptr);
}

// A table entry whose key reads as nil (an unknown tag) or NaN is damage:
// refused with an error of the reader, not a Lua error outside any call.
TEST_F(Serializer, NilAndNaNTableKeysFailTheRead) {
    const Bytes table_of_one = {0xDE, 0xE1, 0xB9, 0xAA, 0x01, 0x00, 0x00, 0x00};
    const Bytes number_one = {0x8A, 0x24, 0xBC, 0xB1, 0x00, 0x00, 0x80, 0x3F};
    const Bytes keys[] = {
        {0x01, 0x02, 0x03, 0x04},                         // unknown tag: nil
        {0xD0, 0x38, 0x24, 0x85},                         // the nil tag
        {0x8A, 0x24, 0xBC, 0xB1, 0x00, 0x00, 0xC0, 0x7F}, // NaN
    };
    for (const Bytes& key : keys) {
        Bytes bytes = table_of_one;
        bytes.insert(bytes.end(), key.begin(), key.end());
        bytes.insert(bytes.end(), number_one.begin(), number_one.end());
        kvl::Archive archive = archive_over(bytes);
        const int top = lua_gettop(L);
        EXPECT_THROW(serializer.read_value(archive, L), std::range_error);
        lua_settop(L, top);
    }
    // A good key reads.
    Bytes good = table_of_one;
    good.insert(good.end(), number_one.begin(), number_one.end());
    good.insert(good.end(), number_one.begin(), number_one.end());
    read(good);
    EXPECT_EQ(eval(L, "back[1]"), "1");
}

} // namespace
