// Saved games from scripts in a world of units: what a save writes, what
// the next frame's load puts back, the info value, and the files refused.
#include "../../world/world_script_support.h"

#include "scene/saves/save.h"
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "../../../../korvelx/tests/files/temp_folder.h"

#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/script_serializer.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/layered/savedgames_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/weak_pointer.h"
#include "platform/files/whole_file.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using world_test::eval;
using world_test::run;
using world_test::script_error;

class SaveTest : public ::testing::Test {
protected:
    SaveTest() {
        // crate and barrel are saved ("save", "spawn"); rock is not
        // synchronised; marker (slot 1) neither, for nearest-unit references.
        folder.write("units/crate.xml",
                     R"(<unit slot="3"><network sync="save"/><extension name="keeper" class="Keeper"/></unit>)");
        folder.write("units/barrel.xml", R"(<unit slot="4"><network sync="spawn"/></unit>)");
        folder.write("units/rock.xml", R"(<unit slot="5"/>)");
        folder.write("units/marker.xml", R"(<unit slot="1"/>)");
        kvl::DiskFileSystem unit_files(folder.path());
        database.load(unit_files, "units/");
        kvl::script::bind_value_classes(L);
        files = std::make_unique<kvl::VirtualFileSystem>(
            std::make_unique<kvl::SavedGamesFileSystem>(folder.path() + "/"));
        world = std::make_unique<World>("world\\", &database);
        world->push(L);
        lua_setglobal(L, "World");
        save = std::make_unique<Save>();
        save->push(L);
        lua_setglobal(L, "Save");
        // Keeper extensions write their note on save and read it back on load.
        run(L, R"(Keeper = {}
            function Keeper.save(self, t) t.note = self.note end
            function Keeper.load(self, t) self.loaded = t.note end
            loaded = nil
            function save(t) t.hello = 'world' t.friend = friend t.by_id = by_id t.near = near end
            function load(t) loaded = t end)");
    }
    ~SaveTest() override {
        lua_settop(L, 0);
        run(L, "loaded = nil friend = nil by_id = nil near = nil last = nil collectgarbage()");
        world.reset();
        save.reset();
        files.reset();
    }

    Unit* spawn(const std::string& type, const std::string& place = "Vector3(0, 0, 0), Rotation()") {
        run(L, "last = World:spawn_unit('" + type + "', " + place + ")");
        return unit_of("last");
    }
    Unit* unit_of(const std::string& code) {
        run(L, "picked = " + code);
        lua_getglobal(L, "picked");
        Unit* unit = kvl::script::reference_cast<Unit>(L, -1);
        lua_pop(L, 1);
        return unit;
    }
    std::vector<Unit*> units_of(const char* type) {
        std::vector<Unit*> found;
        for (int slot = 0; slot < 64; ++slot)
            for (Unit* unit : world->unit_manager().slot_units(slot))
                if (unit->type_name() == kvl::idstring(type)) found.push_back(unit);
        return found;
    }
    std::string save_path(const std::string& name) { return folder / ("saves/" + name); }
    std::string file(const std::string& name) {
        std::ifstream in(save_path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void write_save(const std::string& name, const std::string& bytes) {
        std::ofstream out(save_path(name), std::ios::binary);
        out << bytes;
    }
    // The frame's step.
    void next_frame() { save->update(L); }

    kvl_test::TempFolder folder;
    UnitDatabase database;
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    std::unique_ptr<kvl::VirtualFileSystem> files;
    std::unique_ptr<World> world;
    std::unique_ptr<Save> save;
};

// Three crates and a barrel, placed, with ids, flags and extension notes.
struct Placed {
    const char* type;
    kvl::Vector3 position;
    kvl::GQuat rotation;
    int32_t id;
    bool enabled;
};
const Placed PLACED[] = {
    {"crate", {100.25f, -3.5f, 7.0f}, {0.0f, 0.0f, 0.6f, 0.8f}, 11, true},
    {"crate", {150000.0f, 2.0f, -1.0f}, {0.6f, 0.0f, 0.0f, 0.8f}, -1, false},
    {"crate", {0.125f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, 65534, true},
    {"barrel", {-42.0f, 17.0f, 1.0f}, {0.0f, 0.8f, 0.0f, 0.6f}, 3, true},
};

TEST_F(SaveTest, ASaveLoadedNextFrameBringsTheUnitsBack) {
    std::vector<Unit*> made;
    for (const Placed& p : PLACED) {
        Unit* unit = spawn(p.type, "Vector3(0, 0, 0), Rotation()");
        ASSERT_NE(unit, nullptr);
        unit->set_position(p.position);
        unit->set_rotation(p.rotation);
        unit->set_id(p.id);
        unit->set_enabled(p.enabled);
        made.push_back(unit);
    }
    spawn("rock");
    Unit* marker = spawn("marker", "Vector3(10, 0, 0), Rotation()");
    run(L, "near = last");
    made[2]->push(L);
    lua_setglobal(L, "friend");
    // A unit that is not saved, named by its id.
    Unit* rock = spawn("rock");
    rock->set_id(500);
    run(L, "by_id = last");
    for (int i = 0; i < 3; ++i) {
        const int keeper = made[static_cast<size_t>(i)]->extensions().at(0).second.deref(L);
        lua_pushstring(L, ("n" + std::to_string(i + 1)).c_str());
        lua_setfield(L, keeper, "note");
        lua_pop(L, 1);
    }

    kvl::LogCapture log;
    EXPECT_EQ(eval(L, "Save:save('save3.sav', {title = 'Level 1', hero = friend})"), "true");
    EXPECT_TRUE(log.contains("INF", "[Save] 'save3.sav' saved."));
    // Nothing changes until the next frame.
    EXPECT_EQ(eval(L, "Save:load('save3.sav')"), "true");
    std::vector<Unit*> crates_before = units_of("crate");
    std::sort(crates_before.begin(), crates_before.end());
    std::vector<Unit*> made_crates(made.begin(), made.begin() + 3);
    std::sort(made_crates.begin(), made_crates.end());
    EXPECT_EQ(crates_before, made_crates);
    std::vector<kvl::WeakPointer<Unit>> old_units;
    for (Unit* unit : made) old_units.emplace_back(unit);
    next_frame();
    EXPECT_TRUE(log.contains("INF", "[Save] 'save3.sav' loaded."));
    // The saved units were deleted and made again.
    for (const kvl::WeakPointer<Unit>& old : old_units) EXPECT_EQ(old.get(), nullptr);
    EXPECT_TRUE(save->pending_load().empty());

    std::vector<Unit*> back = units_of("crate");
    ASSERT_EQ(back.size(), 3u);
    ASSERT_EQ(units_of("barrel").size(), 1u);
    back.push_back(units_of("barrel")[0]);
    EXPECT_EQ(units_of("rock").size(), 2u);
    EXPECT_EQ(units_of("marker"), std::vector<Unit*>{marker});
    // Each placed unit comes back with its raw pose, id and flag.
    std::vector<Unit*> respawned;
    for (size_t i = 0; i < std::size(PLACED); ++i) {
        const Placed& p = PLACED[i];
        const auto found = std::find_if(back.begin(), back.end(), [&](Unit* u) { return u->position() == p.position; });
        ASSERT_NE(found, back.end()) << i;
        Unit* unit = *found;
        respawned.push_back(unit);
        EXPECT_EQ(unit->type_name(), kvl::idstring(p.type)) << i;
        // Taken from the unit's world matrix, which may give -q for q.
        const kvl::GQuat q = unit->rotation();
        const float sign = q.x * p.rotation.x + q.y * p.rotation.y + q.z * p.rotation.z + q.w * p.rotation.w < 0.0f
                               ? -1.0f
                               : 1.0f;
        EXPECT_NEAR(sign * q.x, p.rotation.x, 1e-6f) << i;
        EXPECT_NEAR(sign * q.y, p.rotation.y, 1e-6f) << i;
        EXPECT_NEAR(sign * q.z, p.rotation.z, 1e-6f) << i;
        EXPECT_NEAR(sign * q.w, p.rotation.w, 1e-6f) << i;
        EXPECT_EQ(unit->id(), p.id) << i;
        EXPECT_EQ(unit->enabled(), p.enabled) << i;
    }
    // The extensions' "load" got what their "save" wrote.
    for (int i = 0; i < 3; ++i) {
        const int keeper = respawned[static_cast<size_t>(i)]->extensions().at(0).second.deref(L);
        lua_getfield(L, keeper, "loaded");
        EXPECT_EQ(std::string(lua_isstring(L, -1) ? lua_tostring(L, -1) : "none"), "n" + std::to_string(i + 1));
        lua_pop(L, 2);
    }
    // The global "load" got the saved-game table, the saved unit replaced by
    // its respawned unit, the others found by id and by place.
    EXPECT_EQ(eval(L, "loaded.hello"), "world");
    EXPECT_EQ(unit_of("loaded.friend"), respawned[2]);
    EXPECT_EQ(unit_of("loaded.by_id"), rock);
    EXPECT_EQ(unit_of("loaded.near"), marker);
    // The info value stays as it was written: a placeholder for the saved unit.
    EXPECT_EQ(eval(L, "Save:load_info('save3.sav').title"), "Level 1");
    EXPECT_EQ(eval(L, "string.find(tostring(Save:load_info('save3.sav').hero), 'UnitReference') ~= nil"), "true");
}

TEST_F(SaveTest, LoadInfoLeavesTheUnitsAlone) {
    Unit* crate = spawn("crate");
    EXPECT_EQ(eval(L, "Save:save('save1.sav', 'Chapter 2')"), "true");
    EXPECT_EQ(eval(L, "Save:save_info('save2.sav', {chapter = 2})"), "true");
    EXPECT_EQ(eval(L, "Save:load_info('save1.sav')"), "Chapter 2");
    EXPECT_EQ(eval(L, "Save:load_info('save2.sav').chapter"), "2");
    EXPECT_EQ(eval(L, "Save:load_info('save4.sav')"), "nil");
    EXPECT_TRUE(save->pending_load().empty());
    EXPECT_EQ(units_of("crate"), std::vector<Unit*>{crate});
    // A save_info file is the info value and its trailer, offset 0.
    const std::string info = file("save2.sav");
    ASSERT_GE(info.size(), 8u);
    uint32_t trailer[2];
    std::memcpy(trailer, info.data() + info.size() - 8, 8);
    EXPECT_EQ(trailer[0], 0u);
    EXPECT_EQ(trailer[1], 0xF2846B26u);
    EXPECT_EQ(eval(L, "Save:can_save('save1.sav')"), "true");
    EXPECT_EQ(eval(L, "Save:is_saving()"), "false");
    EXPECT_EQ(eval(L, "Save:is_loading()"), "false");
    EXPECT_EQ(eval(L, "Save:exists('save1.sav')"), "true");
    EXPECT_EQ(eval(L, "Save:exists('save7.sav')"), "false");
}

TEST_F(SaveTest, DamagedFilesAreRefusedAndTheWorldStays) {
    Unit* crate = spawn("crate");
    ASSERT_EQ(eval(L, "Save:save('save0.sav')"), "true");
    const std::string good = file("save0.sav");
    std::string version3 = good;
    version3[0] = 3;
    std::string bad_marker = good;
    bad_marker[bad_marker.size() - 1] ^= 0x55;
    // The trailer kept, the block's records cut away.
    std::string cut_block = good.substr(0, 14) + good.substr(good.size() - 8);
    cut_block.replace(cut_block.size() - 8, 4, std::string("\x06\0\0\0", 4));
    struct Case {
        const char* name;
        const char* path;
        std::string bytes;
        const char* now;
        const char* line;
    } cases[] = {
        {"missing", "save5.sav", "", "false", "[Save] Could not find save5.sav"},
        {"bad marker", "save6.sav", bad_marker, "false", "[Save] File is corrupt save6.sav"},
        {"five bytes", "save7.sav", std::string("\x02\0\0\0\0", 5), "false", "[Save] File is corrupt save7.sav"},
        {"version 3", "save8.sav", version3, "false", "[Save] File is corrupt save8.sav"},
        {"cut block", "save9.sav", cut_block, "false", "[Save] File is corrupt save9.sav"},
    };
    for (const Case& c : cases) {
        if (!c.bytes.empty()) write_save(c.path, c.bytes);
        kvl::LogCapture log;
        EXPECT_EQ(eval(L, std::string("Save:load('") + c.path + "')"), c.now) << c.name;
        next_frame();
        const bool logged = log.contains("ERR", c.line) || log.contains("WRN", c.line);
        EXPECT_TRUE(logged) << c.name;
        EXPECT_EQ(units_of("crate"), std::vector<Unit*>{crate}) << c.name;
        EXPECT_TRUE(save->pending_load().empty());
    }
}

// The bytes of a save, patched as its layout says: version at 0, string
// table offset at 4, unit count at 8, the records from 12, the saved-game
// table, the string table, the info value and the trailer.
struct SaveBytes {
    std::string bytes;
    uint32_t u32(size_t at) const {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    void set_u32(size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    void set_u16(size_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); }
    void set_floats(size_t at, std::initializer_list<float> values) {
        for (float f : values) {
            std::memcpy(&bytes[at], &f, 4);
            at += 4;
        }
    }
    void flip(size_t at, int bit) { bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit)); }
    size_t find(const std::string& what, size_t from = 0) const {
        const size_t at = bytes.find(what, from);
        EXPECT_NE(at, std::string::npos) << "no such bytes";
        return at == std::string::npos ? 0 : at;
    }
};

// Damaged saves that pass the trailer and version checks: each refused
// whole when asked to load (false, one WRN naming the file), the world as
// it was, and nothing for the next frame to do.
TEST_F(SaveTest, SavesDamagedInsideTheirBlocksAreRefusedWhole) {
    const kvl::Vector3 places[3] = {{100.0f, 0.0f, 0.0f}, {0.0f, 200.0f, 0.0f}, {0.0f, 0.0f, 300.0f}};
    std::vector<Unit*> crates;
    for (const kvl::Vector3& p : places) {
        crates.push_back(spawn("crate"));
        crates.back()->set_position(p);
    }
    // The saved-game table names a saved crate: a reference by identity.
    crates[1]->push(L);
    lua_setglobal(L, "friend");
    ASSERT_EQ(eval(L, "Save:save('save0.sav', 'info')"), "true");
    SaveBytes good{file("save0.sav")};
    ASSERT_EQ(good.u32(0), 2u);
    ASSERT_EQ(good.u32(8), 3u);
    // A crate record: identity 4, name index 2, raw position 12 and
    // rotation 16, then 45 bits (flags, ids, two empty counts, no table).
    constexpr size_t RECORD = 4 + 2 + 28 + 6;
    constexpr size_t RECORDS = 12;
    constexpr size_t POSITION = RECORDS + 6;
    constexpr size_t ROTATION = POSITION + 12;
    const size_t table = good.u32(4);
    const size_t info = good.u32(good.bytes.size() - 8);
    ASSERT_GT(table, RECORDS + 3 * RECORD);
    ASSERT_EQ(good.u32(RECORDS + 3 * RECORD), kvl::ScriptSerializer::TABLE_TAG);
    // The reference: its tag, the unit class id, kind 0, the identity.
    const size_t reference =
        good.find(std::string("\xEA\x13\xAF\xB8\x6F\x0B\x63\x1B\x00", 9), RECORDS + 3 * RECORD) + 9;
    const size_t crate_text = good.find(std::string("crate\0", 6), table);
    const uint32_t num_strings = good.u32(table);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    using Damage = std::function<void(SaveBytes&)>;
    const struct Case {
        const char* name;
        Damage damage;
    } cases[] = {
        {"table offset 8", [](SaveBytes& s) { s.set_u32(4, 8); }},
        {"table offset into the records", [](SaveBytes& s) { s.set_u32(4, RECORDS + RECORD); }},
        {"table offset one on", [&](SaveBytes& s) { s.set_u32(4, static_cast<uint32_t>(table + 1)); }},
        {"table offset past the block", [&](SaveBytes& s) { s.set_u32(4, static_cast<uint32_t>(info + 4)); }},
        {"count + 1", [](SaveBytes& s) { s.set_u32(8, 4); }},
        {"count - 1", [](SaveBytes& s) { s.set_u32(8, 2); }},
        {"count huge", [](SaveBytes& s) { s.set_u32(8, 0x10000000u); }},
        {"name index past the table",
         [&](SaveBytes& s) { s.set_u16(RECORDS + RECORD + 4, static_cast<uint16_t>(num_strings)); }},
        {"flipped bit in the record count", [](SaveBytes& s) { s.flip(8, 0); }},
        {"flipped bit in a name index", [](SaveBytes& s) { s.flip(RECORDS + 4, 3); }},
        {"flipped bit in a position's exponent", [](SaveBytes& s) { s.flip(POSITION + 3, 5); }},
        {"flipped bit in the saved-game table's tag", [](SaveBytes& s) { s.flip(RECORDS + 3 * RECORD, 0); }},
        {"flipped bit in a reference's identity", [&](SaveBytes& s) { s.flip(reference, 4); }},
        {"flipped bit in the string count", [&](SaveBytes& s) { s.flip(table, 0); }},
        {"flipped bit in a unit's name", [&](SaveBytes& s) { s.flip(crate_text, 0); }},
        {"flipped bit in a text's end", [&](SaveBytes& s) { s.flip(crate_text + 5, 6); }},
        {"flipped bit in the info offset", [](SaveBytes& s) { s.flip(s.bytes.size() - 8, 0); }},
        {"NaN position", [&](SaveBytes& s) { s.set_floats(POSITION + RECORD, {nan}); }},
        {"infinite position", [&](SaveBytes& s) { s.set_floats(POSITION + 4, {inf}); }},
        {"minus infinite position", [&](SaveBytes& s) { s.set_floats(POSITION + 8, {-inf}); }},
        {"1e30 position", [&](SaveBytes& s) { s.set_floats(POSITION + 2 * RECORD, {1e30f}); }},
        {"-1e30 position", [&](SaveBytes& s) { s.set_floats(POSITION + 4, {-1e30f}); }},
        {"zero rotation", [&](SaveBytes& s) { s.set_floats(ROTATION, {0.0f, 0.0f, 0.0f, 0.0f}); }},
        {"rotation of length 0.85", [&](SaveBytes& s) { s.set_floats(ROTATION + RECORD, {0.0f, 0.0f, 0.6f, 0.6f}); }},
        {"rotation of length 1.1", [&](SaveBytes& s) { s.set_floats(ROTATION, {0.0f, 0.0f, 0.0f, 1.1f}); }},
        {"NaN rotation", [&](SaveBytes& s) { s.set_floats(ROTATION, {nan, 0.0f, 0.0f, 1.0f}); }},
    };
    for (const Case& c : cases) {
        SaveBytes damaged = good;
        c.damage(damaged);
        ASSERT_NE(damaged.bytes, good.bytes) << c.name;
        write_save("save1.sav", damaged.bytes);
        kvl::LogCapture log;
        EXPECT_EQ(eval(L, "Save:load('save1.sav')"), "false") << c.name;
        EXPECT_TRUE(save->pending_load().empty()) << c.name;
        next_frame();
        int warnings = 0;
        for (const kvl::LogCapture::Line& line : log.lines()) {
            if (line.channel == "WRN") {
                ++warnings;
                EXPECT_THAT(line.text, HasSubstr("[Save] File is corrupt save1.sav")) << c.name;
            }
            EXPECT_NE(line.channel, "ERR") << c.name << ": " << line.text;
        }
        EXPECT_EQ(warnings, 1) << c.name;
        std::vector<Unit*> now = units_of("crate");
        std::sort(now.begin(), now.end());
        std::vector<Unit*> before = crates;
        std::sort(before.begin(), before.end());
        ASSERT_EQ(now, before) << c.name;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(crates[i]->position(), places[i]) << c.name;
        EXPECT_EQ(eval(L, "loaded"), "nil") << c.name;
    }

    // A file damaged after the load was asked for is refused by the frame.
    write_save("save1.sav", good.bytes);
    EXPECT_EQ(eval(L, "Save:load('save1.sav')"), "true");
    SaveBytes late = good;
    late.set_floats(POSITION, {nan});
    write_save("save1.sav", late.bytes);
    {
        kvl::LogCapture log;
        next_frame();
        EXPECT_TRUE(log.contains("WRN", "[Save] File is corrupt save1.sav"));
    }
    EXPECT_EQ(units_of("crate").size(), 3u);
    EXPECT_EQ(crates[0]->position(), places[0]);

    // The file as the engine wrote it passes every check and loads.
    write_save("save1.sav", good.bytes);
    EXPECT_EQ(eval(L, "Save:load('save1.sav')"), "true");
    next_frame();
    std::vector<kvl::Vector3> back;
    for (Unit* unit : units_of("crate"))
        back.push_back(unit->position());
    ASSERT_EQ(back.size(), 3u);
    for (const kvl::Vector3& p : places)
        EXPECT_NE(std::find(back.begin(), back.end(), p), back.end());
    EXPECT_EQ(eval(L, "loaded.hello"), "world");
    EXPECT_EQ(unit_of("loaded.friend")->position(), places[1]);
}

// A failed first save leaves nothing that says there is a save.
TEST_F(SaveTest, AFailedFirstSaveLeavesNoTrace) {
    spawn("crate");
    platform::WholeFileSeam seam;
    seam.only = "save6.sav";
    seam.fail_rename = true;
    platform::set_whole_file_seam(seam);
    EXPECT_EQ(eval(L, "Save:save('save6.sav', 'first')"), "false");
    platform::set_whole_file_seam(platform::WholeFileSeam());
    EXPECT_EQ(eval(L, "Save:exists('save6.sav')"), "false");
    kvl::LogCapture log;
    EXPECT_EQ(eval(L, "Save:load('save6.sav')"), "false");
    EXPECT_TRUE(log.contains("ERR", "[Save] Could not find save6.sav"));
    EXPECT_EQ(eval(L, "Save:load_info('save6.sav')"), "nil");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "saves"))
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(SaveTest, NamesAndModesTheSavesRefuseRaise) {
    EXPECT_THAT(script_error(L, "Save:save('save10.sav')"),
                HasSubstr("[Lua] Save:save argument 2 (path) needs a save name save0.sav to save9.sav, got "
                          "\"save10.sav\""));
    try {
        files->open_savegame("save1.sav", "a", 0, 0, "", 0);
        ADD_FAILURE() << "mode a";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), HasSubstr("The 'a' and '+' file flags attributes are not allowed for saves"));
    }
}

TEST_F(SaveTest, AFailedSaveKeepsTheOldFileAndSaysSo) {
    spawn("crate");
    ASSERT_EQ(eval(L, "Save:save('save2.sav', 'old')"), "true");
    const std::string old = file("save2.sav");
    spawn("crate");
    platform::WholeFileSeam seam;
    seam.only = "save2.sav";
    seam.fail_rename = true;
    platform::set_whole_file_seam(seam);
    kvl::LogCapture log;
    EXPECT_EQ(eval(L, "Save:save('save2.sav', 'new')"), "false");
    platform::set_whole_file_seam(platform::WholeFileSeam());
    EXPECT_TRUE(log.contains("ERR", "[Save] Save error to save2.sav"));
    EXPECT_EQ(file("save2.sav"), old);
    EXPECT_EQ(eval(L, "Save:load_info('save2.sav')"), "old");

    // A save whose script part fails writes nothing either.
    run(L, "function save(t) error('no room in the table') end");
    log.clear();
    EXPECT_EQ(eval(L, "Save:save('save2.sav', 'new')"), "false");
    EXPECT_TRUE(log.contains("ERR", "[Save] Serialisation error when writing data in function Save::save"));
    EXPECT_TRUE(log.contains("ERR", "[Save] Save error to save2.sav"));
    EXPECT_EQ(file("save2.sav"), old);
}

TEST_F(SaveTest, CallbacksThatDeleteOtherSavedUnitsSkipThem) {
    // The first "save" and the first "load" delete every other crate; the
    // deleted crates' callbacks never run.
    run(L, R"(crates = {} calls = {} killed = {}
        function Keeper.init(self, unit) self.unit = unit crates[#crates + 1] = unit end
        local function first_deletes_the_rest(self, kind)
            calls[#calls + 1] = kind
            if killed[kind] then return end
            killed[kind] = true
            for _, u in ipairs(crates) do if u ~= self.unit then World:delete_unit(u) end end
        end
        function Keeper.save(self, t) first_deletes_the_rest(self, 'save') end
        function Keeper.load(self, t) first_deletes_the_rest(self, 'load') end)");
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(spawn("crate"), nullptr);
    EXPECT_EQ(eval(L, "Save:save('save7.sav', {})"), "true");
    EXPECT_EQ(eval(L, "table.concat(calls, ' ')"), "save");
    EXPECT_EQ(units_of("crate").size(), 1u);

    run(L, "crates = {}");
    EXPECT_EQ(eval(L, "Save:load('save7.sav')"), "true");
    next_frame();
    EXPECT_EQ(eval(L, "table.concat(calls, ' ')"), "save load");
    // Three came back; the first load deleted the other two.
    EXPECT_EQ(eval(L, "#crates"), "3");
    EXPECT_EQ(units_of("crate").size(), 1u);
}

} // namespace
