// The 64-slot mask: its bits, its archive form, its text form and its
// script class.
#include "world/slot_mask.h"

#include "world_script_support.h"

#include "korvelx/script/binding/var.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using world_test::eval;
using world_test::script_error;

struct SlotBitCase {
    int slot;
    uint32_t word0;
    uint32_t word1;
};

const SlotBitCase slot_bit_cases[] = {
    {0, 0x00000001u, 0},
    {31, 0x80000000u, 0},
    {32, 0, 0x00000001u},
    {63, 0, 0x80000000u},
};

TEST(SlotMaskBits, SlotLivesInWordSlotOver32AtBitSlotMod32) {
    for (const SlotBitCase& c : slot_bit_cases) {
        const SlotMask mask(c.slot);
        EXPECT_EQ(mask.words[0], c.word0) << c.slot;
        EXPECT_EQ(mask.words[1], c.word1) << c.slot;
        for (int other = 0; other < SlotMask::NUM_SLOTS; ++other)
            EXPECT_EQ(mask.test(other), other == c.slot) << c.slot << " " << other;
    }
}

TEST(SlotMaskBits, SlotsOutsideTheRangeFailTheirCheck) {
    for (int slot : {-1, -33, 64, 1000}) {
        SlotMask mask;
        try {
            mask.set(slot);
            ADD_FAILURE() << slot << " was accepted";
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find("bit < NUM_SLOTS"), std::string::npos) << error.what();
        }
        EXPECT_THROW((void)mask.test(slot), kvl::ErrorWithCStack) << slot;
        EXPECT_EQ(mask, SlotMask()) << slot;
    }
}

TEST(SlotMaskBits, SetOperationsWorkWordWise) {
    const SlotMask a = SlotMask::from_words(0x0000FFFFu, 0xF0F0F0F0u);
    const SlotMask b = SlotMask::from_words(0x00FF00FFu, 0x0F0F0F0Fu);
    EXPECT_EQ(a.union_(b), SlotMask::from_words(0x00FFFFFFu, 0xFFFFFFFFu));
    EXPECT_EQ(a.intersection(b), SlotMask::from_words(0x000000FFu, 0));
    EXPECT_EQ(a.difference(b), SlotMask::from_words(0x0000FF00u, 0xF0F0F0F0u));
    EXPECT_EQ(a.difference(a), SlotMask());
    EXPECT_FALSE(a.difference(a).not_empty());
    EXPECT_TRUE(SlotMask::from_words(0, 1).not_empty());
    EXPECT_TRUE(SlotMask::from_words(1, 0).not_empty());
    SlotMask cleared = SlotMask::all();
    cleared.clear(40);
    EXPECT_EQ(cleared, SlotMask::from_words(0xFFFFFFFFu, 0xFFFFFEFFu));
}

TEST(SlotMaskArchive, WordZeroThenWordOneLittleEndianAndBack) {
    const SlotMask mask = SlotMask::from_words(0x80000001u, 0x00010203u);
    kvl::Archive archive("mask", new kvl::MemoryDataStore, 0, 0, true);
    mask.save(archive);
    ASSERT_EQ(archive.size(), 8u);
    std::vector<unsigned char> bytes(8);
    archive.set_position(0, 0);
    archive.checked_read(bytes.data(), 8);
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0x01, 0x00, 0x00, 0x80, 0x03, 0x02, 0x01, 0x00}));

    archive.set_position(0, 0);
    SlotMask loaded;
    loaded.load(archive);
    EXPECT_EQ(loaded, mask);
}

struct SlotTextCase {
    const char* text;
    uint32_t word0;
    uint32_t word1;
};

TEST(SlotMaskText, BlankSeparatedSlotNumbersOrTheDefaultWhenEmpty) {
    const SlotMaskWords fallback{{5, 6}};
    const SlotTextCase cases[] = {
        {"3 40", 0x00000008u, 0x00000100u},
        {"", 5, 6},
        {" 0\t63 \r\n", 0x00000001u, 0x80000000u},
        {"7 7", 0x00000080u, 0},
        {"   ", 0, 0},
    };
    for (const SlotTextCase& c : cases)
        EXPECT_EQ(SlotMask::from_string(c.text, fallback), SlotMask::from_words(c.word0, c.word1)) << '"' << c.text << '"';
}

TEST(SlotMaskText, OutOfRangeOrNonNumbersFailTheirCheck) {
    for (const char* text : {"64", "1 -1", "99999999999999999999", "3 x", "4five"})
        EXPECT_THROW(SlotMask::from_string(text, SlotMaskWords{{0, 0}}), kvl::ErrorWithCStack) << text;
    try {
        SlotMask::from_string("64", SlotMaskWords{{0, 0}});
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("bit < NUM_SLOTS"), std::string::npos) << error.what();
    }
}

TEST(SlotMaskText, ListsTheSetSlotsAscending) {
    EXPECT_EQ(SlotMask::from_words(0x00000009u, 0x80000100u).script_text(), "[SlotMask 0 3 40 63]");
    EXPECT_EQ(SlotMask().script_text(), "[SlotMask ]");
}

class SlotMaskScript : public ::testing::Test {
protected:
    SlotMaskScript() { SlotMask::bind(L); }

    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(SlotMaskScript, ConstructorsOperatorsAndText) {
    const std::pair<const char*, const char*> cases[] = {
        {"tostring(SlotMask())", "[SlotMask ]"},
        {"tostring(SlotMask(31, 32))", "[SlotMask 31 32]"},
        {"tostring(SlotMask(1, SlotMask(3, 40)))", "[SlotMask 1 3 40]"},
        {"SlotMask(40, 3):tostring()", "[SlotMask 3 40]"},
        {"tostring(SlotMask(1, 2) + SlotMask(2, 60))", "[SlotMask 1 2 60]"},
        {"tostring(SlotMask(1, 2, 60) - SlotMask(2))", "[SlotMask 1 60]"},
        {"tostring(SlotMask(5, 9) - SlotMask(5, 9))", "[SlotMask ]"},
        // "__call" on a mask makes a mask of the call's arguments.
        {"tostring(SlotMask(5)(6, 7))", "[SlotMask 6 7]"},
        {"SlotMask.type_name", "SlotMask"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(eval(L, code), expected) << code;
}

TEST_F(SlotMaskScript, ValueHoldsItsTwoWords) {
    kvl::script::StackGuard guard(L);
    kvl::script::State(L).run_string("return SlotMask(31, 32)");
    // The two words, then the value class's type id.
    ASSERT_EQ(lua_objlen(L, -1), 12u);
    const uint32_t* words = static_cast<const uint32_t*>(lua_touserdata(L, -1));
    EXPECT_EQ(words[0], 0x80000000u);
    EXPECT_EQ(words[1], 0x00000001u);
    EXPECT_EQ(words[2], 0x362752E8u);
}

TEST_F(SlotMaskScript, NegativeAndLargeSlotsAndOtherKindsAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"SlotMask(-1)", "[Lua] SlotMask argument 2 (slot) needs a finite number from 0 to 63, got -1"},
        {"SlotMask(64)", "[Lua] SlotMask argument 2 (slot) needs a finite number from 0 to 63, got 64"},
        {"SlotMask(0 / 0)", "[Lua] SlotMask argument 2 (slot) needs a finite number from 0 to 63, got nan"},
        {"SlotMask(3, 'x')", "is not a SlotMask"},
        {"SlotMask(3, {})", "is not a SlotMask"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_NE(script_error(L, code).find(expected), std::string::npos) << code << ": " << script_error(L, code);
}

TEST_F(SlotMaskScript, ArgumentsOfSlotsAndMasksOrEveryoneWithNone) {
    kvl::script::StackGuard guard(L);
    kvl::script::State(L).run_string("return 2, SlotMask(33, 63), 0");
    const int top = lua_gettop(L);
    EXPECT_EQ(SlotMask::from_script_arguments(L, top - 2, top), SlotMask::from_words(0x00000005u, 0x80000002u));
    EXPECT_EQ(SlotMask::from_script_arguments(L, top + 1, top), SlotMask::all());
    EXPECT_EQ(SlotMask::from_script_arguments(L, top, top - 1), SlotMask::from_words(0xFFFFFFFFu, 0xFFFFFFFFu));
}

// A script hands a mask to engine code, which changes it and hands it back.
int add_slot_ten(lua_State* L) {
    SlotMask mask = kvl::script::value_argument<SlotMask>(L, 1);
    mask.set(10);
    mask.push(L);
    return 1;
}

TEST_F(SlotMaskScript, MaskThroughEngineCodeAndBack) {
    lua_pushcfunction(L, kvl::lua_guarded<add_slot_ten>);
    lua_setglobal(L, "add_slot_ten");
    EXPECT_EQ(eval(L, "tostring(add_slot_ten(SlotMask(3, 40)))"), "[SlotMask 3 10 40]");
    EXPECT_EQ(eval(L, "getmetatable(add_slot_ten(SlotMask())) == SlotMask"), "true");
    // The argument is a copy: the script's mask keeps its slots.
    EXPECT_EQ(eval(L, "(function() local m = SlotMask(1); add_slot_ten(m); return tostring(m) end)()"),
              "[SlotMask 1]");
}

} // namespace
