// The Lua profiler: buffers, names, dump files, the report and bad recordings.
#include "korvelx/script/debugger/lua_profiler.h"
#include "korvelx/script/debugger/profiler_clock.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"

#include "../../files/temp_folder.h"
#include "debugger_script.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvl::debugger_test::run_code;
using kvl::debugger_test::run_fixture;

std::tm two_past_two() {
    std::tm time{};
    time.tm_hour = 14;
    time.tm_min = 5;
    time.tm_sec = 9;
    return time;
}

kvl::LuaProfiler* g_profiler = nullptr;

// Starts a recording from inside the script, so the first event the
// profiler sees is the return of this function.
int begin_recording(lua_State*) {
    g_profiler->start_recording();
    return 0;
}

// Busy for 16.67 ms of the profiler's clock: a sixtieth of a second.
int spin(lua_State*) {
    const uint64_t ticks = static_cast<uint64_t>(static_cast<double>(kvl::lua_profiler_frequency()) * 0.01667);
    const uint64_t start = kvl::lua_profiler_ticks();
    while (kvl::lua_profiler_ticks() - start < ticks) {
    }
    return 0;
}

// The suite is named after the engine's Profiler, which the other profiler
// tests bring into the anonymous namespace: a namespace of its own keeps the
// fixture apart when the files share a batch.
namespace lua_profiler {

class Profiler : public ::testing::Test {
protected:
    Profiler() {
        kvl::LuaProfiler::set_frames_to_record(0);
        kvl::LuaProfiler::set_local_time_source(two_past_two);
        run_fixture(L, "profiled.lua", "@scripts/lib/profiled.lua");
    }
    ~Profiler() override {
        kvl::LuaProfiler::set_local_time_source(nullptr);
        kvl::LuaProfiler::set_frames_to_record(0);
        g_profiler = nullptr;
    }

    std::vector<std::string> recorded_names(const kvl::LuaProfiler& profiler) const {
        std::vector<std::string> names;
        for (uint64_t i = 0; i < profiler.call_count(); ++i)
            names.push_back(profiler.calls()[i].name);
        return names;
    }

    std::vector<std::string> folder_files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    kvl_test::TempFolder folder;
    kvl::VirtualFileSystem files{std::make_unique<kvl::DiskFileSystem>(folder.path())};
    kvl::LuaInterpreter interpreter{0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(Profiler, BufferSizeHasAFloor) {
    kvl::LogCapture log;
    kvl::LuaProfiler profiler(L);
    EXPECT_EQ(profiler.buffer_size(), 0u);
    profiler.set_buffer_size(500);
    EXPECT_EQ(profiler.buffer_size(), 10000u);
    EXPECT_EQ(kvl::LuaProfiler::default_buffer_size(), 10000u);
    EXPECT_TRUE(log.contains("INF", "[LuaProfiler] Allocating memory for 10000 entries"));
    profiler.set_buffer_size(12000);
    EXPECT_EQ(kvl::LuaProfiler::default_buffer_size(), 12000u);
    profiler.set_buffer_size(10000);
    // Idle: no hook left behind.
    EXPECT_EQ(lua_gethook(L), nullptr);
}

TEST_F(Profiler, NamesOfRecordedCalls) {
    kvl::LuaProfiler profiler(L);
    profiler.start_recording();
    EXPECT_EQ(lua_gethookmask(L), LUA_MASKCALL | LUA_MASKRET);
    run_code(L, "update() frame()");
    const std::vector<std::string> names = recorded_names(profiler);
    const std::set<std::string> seen(names.begin(), names.end());
    // The chunk itself, then update and its calls.
    EXPECT_EQ(names.front(), "[main] ???");
    EXPECT_TRUE(seen.count("update"));
    EXPECT_TRUE(seen.count("pick"));
    EXPECT_TRUE(seen.count("[C] update")) << "the nameless string.len, known by its caller";
    EXPECT_TRUE(seen.count(std::string("this_function_name_is_forty_characters_x").substr(0, 37)));
    EXPECT_TRUE(seen.count("tom & jerry <\"friends\">"));
    EXPECT_EQ(profiler.call_count(), profiler.exit_count());

    for (uint64_t i = 0; i < profiler.call_count(); ++i) {
        const kvl::LuaProfilerCall& call = profiler.calls()[i];
        if (std::string(call.name) == "update") {
            EXPECT_STREQ(call.file, "profiled.lua");
        }
        if (std::string(call.name) == "[C] update") {
            // The caller's file and line.
            EXPECT_STREQ(call.file, "profiled.lua");
            EXPECT_EQ(call.line, 4);
        }
        // A chunk run from text has a line, so it counts as inline code.
        if (std::string(call.name) == "[main] ???") {
            EXPECT_STREQ(call.file, "{inline_code}");
        }
    }
    EXPECT_EQ(profiler.maximum_depth(), 3);
    profiler.set_recording(false);
}

TEST_F(Profiler, LongFileNamesWhenShortNamesAreOff) {
    kvl::LuaProfiler::set_short_file_names(false);
    kvl::LuaProfiler profiler(L);
    profiler.start_recording();
    run_code(L, "leaf()");
    kvl::LuaProfiler::set_short_file_names(true);
    ASSERT_GE(profiler.call_count(), 2u);
    EXPECT_STREQ(profiler.calls()[1].name, "leaf");
    EXPECT_STREQ(profiler.calls()[1].file, "scripts/lib/profiled.lua");
    profiler.set_recording(false);
}

TEST_F(Profiler, DumpsInTheSameSecondGetNumberedNames) {
    kvl::LogCapture log;
    kvl::LuaProfiler profiler(L);
    for (int i = 0; i < 2; ++i) {
        profiler.start_recording();
        run_code(L, "leaf()");
        profiler.end_frame();
        EXPECT_FALSE(profiler.recording());
    }
    EXPECT_EQ(folder_files(), (std::vector<std::string>{"140509.pf", "140509_01.pf"}));
    EXPECT_TRUE(log.contains("INF", "[LuaProfiler] Writing lua profiler dump to 140509_01.pf"));
    EXPECT_TRUE(log.contains("INF", "[LuaProfiler] Dump successfully created"));
    EXPECT_EQ(lua_gethook(L), nullptr);
}

struct DumpCounts {
    int starts = 0;
    int ends = 0;
    std::string entries;
    std::string freq;
    std::set<std::string> functions;
};

void XMLCALL on_element(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* counts = static_cast<DumpCounts*>(data);
    const std::string element = name;
    for (int i = 0; attributes[i]; i += 2) {
        const std::string key = attributes[i];
        if (element == "start" && key == "func")
            counts->functions.insert(attributes[i + 1]);
        if (element == "frame" && key == "entries")
            counts->entries = attributes[i + 1];
        if (element == "frame" && key == "freq")
            counts->freq = attributes[i + 1];
    }
    counts->starts += element == "start";
    counts->ends += element == "end";
}

TEST_F(Profiler, TwoFrameDumpIsWellFormedXml) {
    kvl::LuaProfiler::set_frames_to_record(1);
    kvl::LuaProfiler profiler(L); // starts at once
    EXPECT_TRUE(profiler.recording());
    run_code(L, "frame()");
    profiler.end_frame();
    EXPECT_TRUE(profiler.recording());
    const uint64_t first_frame = profiler.call_count();
    run_code(L, "frame()");
    const uint64_t calls = profiler.call_count();
    EXPECT_EQ(calls, 2 * first_frame);
    profiler.end_frame();
    EXPECT_FALSE(profiler.recording());

    const std::string text = folder.read("140509.pf");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<lua_profiler>\r\n<frame freq=\"0x", 0), 0u);
    EXPECT_NE(text.find("\t<starts>\r\n\t\t<start at=\"0x"), std::string::npos);
    EXPECT_NE(text.find("func=\"tom &amp; jerry &lt;&quot;friends&quot;&gt;\""), std::string::npos);

    DumpCounts counts;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &counts);
    XML_SetStartElementHandler(parser, on_element);
    const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
    EXPECT_EQ(status, XML_STATUS_OK) << XML_ErrorString(XML_GetErrorCode(parser)) << " at line "
                                     << XML_GetCurrentLineNumber(parser);
    XML_ParserFree(parser);
    EXPECT_EQ(counts.starts, static_cast<int>(calls));
    EXPECT_EQ(counts.ends, static_cast<int>(calls));
    EXPECT_EQ(counts.entries, std::to_string(calls));
    EXPECT_EQ(std::stoll(counts.freq, nullptr, 16), kvl::LuaProfiler::counter_frequency());
    EXPECT_TRUE(counts.functions.count("tom & jerry <\"friends\">"));
}

// Function names with any bytes in them: the dump still parses, and the names
// read back cut on a character boundary, with what XML cannot hold replaced.
TEST_F(Profiler, DumpsOfNamesWithAnyBytesParse) {
    const std::string a36(36, 'a');
    const struct {
        const char* what;
        std::string lua_key; // a Lua string literal
        std::string read_back;
    } cases[] = {
        {"two-byte character cut at 37 bytes", "\"" + a36 + "\\195\\169\"", a36},
        {"three-byte character cut at 37 bytes", "\"" + a36.substr(1) + "\\226\\130\\172\"", a36.substr(1)},
        {"character ending at 37 bytes", "\"" + a36.substr(1) + "\\195\\169z\"", a36.substr(1) + "\xC3\xA9"},
        {"control bytes", "\"ctl\\1x\\9y\\10z\\31\"", "ctl\xEF\xBF\xBDx\ty\nz\xEF\xBF\xBD"},
        // A stray byte, an overlong form, a surrogate.
        {"bytes outside UTF-8", "\"bad\\255\\192\\175ok\\237\\160\\128\"",
         "bad\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDok\xEF\xBF\xBD"},
        {"non-characters", "\"nc\\239\\191\\190\\239\\191\\191\"", "nc\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    std::string code = "local t = {}\n";
    for (const auto& c : cases)
        code += "t[" + c.lua_key + "] = function() end t[" + c.lua_key + "]()\n";
    kvl::LuaProfiler::set_frames_to_record(1);
    kvl::LuaProfiler profiler(L);
    run_code(L, code.c_str());
    // One frame to record is the current one and the next.
    profiler.end_frame();
    profiler.end_frame();
    ASSERT_FALSE(profiler.recording());

    const std::string text = folder.read("140509.pf");
    ASSERT_FALSE(text.empty());
    DumpCounts counts;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &counts);
    XML_SetStartElementHandler(parser, on_element);
    const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
    EXPECT_EQ(status, XML_STATUS_OK) << XML_ErrorString(XML_GetErrorCode(parser)) << " at line "
                                     << XML_GetCurrentLineNumber(parser);
    XML_ParserFree(parser);
    for (const auto& c : cases)
        EXPECT_TRUE(counts.functions.count(c.read_back)) << c.what;
}

TEST_F(Profiler, FullBuffersWriteNoDump) {
    kvl::LogCapture log;
    kvl::LuaProfiler profiler(L);
    profiler.start_recording();
    run_code(L, "many(10001)");
    EXPECT_FALSE(profiler.room());
    EXPECT_LE(profiler.call_count(), 10000u);
    profiler.end_frame();
    EXPECT_TRUE(log.contains("ERR", "[LuaProfiler] Cannot dump frame, having "));
    EXPECT_TRUE(log.contains("ERR", " calls with a buffer of 10000"));
    EXPECT_TRUE(folder_files().empty());
}

// Entries recorded into a larger buffer go with it: a smaller new buffer
// must not be read as if it held them.
TEST_F(Profiler, ShrinkingTheBufferDropsTheRecording) {
    kvl::LuaProfiler profiler(L);
    profiler.set_buffer_size(12000);
    profiler.start_recording();
    run_code(L, "many(10500)");
    EXPECT_GT(profiler.call_count(), 10000u);
    profiler.set_buffer_size(10000);
    EXPECT_EQ(profiler.call_count(), 0u);
    EXPECT_EQ(profiler.exit_count(), 0u);
    profiler.end_frame();
    EXPECT_TRUE(folder_files().empty());
    profiler.set_recording(false);
}

TEST_F(Profiler, UnbalancedReturnAbandonsTheRecording) {
    kvl::LogCapture log;
    kvl::LuaProfiler profiler(L);
    g_profiler = &profiler;
    lua_register(L, "begin_recording", begin_recording);
    run_code(L, "begin_recording() leaf() finished = true");
    lua_getglobal(L, "finished");
    EXPECT_TRUE(lua_toboolean(L, -1)) << "the script ran to its end";
    lua_pop(L, 1);
    EXPECT_FALSE(profiler.recording());
    int reports = 0;
    for (const auto& line : log.lines())
        reports += line.text.find("Invalid profile: ") != std::string::npos;
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(log.contains("ERR", "[LuaProfiler] Invalid profile: Calls: 0 Exits: 1 Depth:-1"));
    profiler.end_frame();
    EXPECT_TRUE(folder_files().empty());
    EXPECT_EQ(lua_gethook(L), nullptr);
}

TEST_F(Profiler, ReportOfASixtiethOfASecond) {
    kvl::LuaProfiler profiler(L);
    std::ostringstream empty;
    profiler.write_stats(empty);
    EXPECT_EQ(empty.str(), "Empty profile\n");

    lua_register(L, "spin", spin);
    profiler.set_report_thresholds(1.0f, 0.0f);
    // A busy machine may take the thread away around the spin; the report is
    // read from a recording that was not disturbed.
    for (int attempt = 0; attempt < 5; ++attempt) {
        profiler.start_recording();
        run_code(L, "spin() leaf()");
        profiler.set_recording(false);
        ASSERT_EQ(profiler.call_count(), 3u);
        const double spun = static_cast<double>(profiler.exits()[0].time - profiler.calls()[1].time) /
                            static_cast<double>(kvl::LuaProfiler::counter_frequency()) * 6000.0;
        if (spun < 101.0)
            break;
    }
    ASSERT_EQ(profiler.maximum_depth(), 2);

    std::ostringstream out;
    profiler.write_stats(out);
    std::istringstream lines(out.str());
    std::string header, blank, chunk, spinning, hidden, dashes, rest;
    std::getline(lines, header);
    std::getline(lines, blank);
    std::getline(lines, chunk);
    std::getline(lines, spinning);
    std::getline(lines, hidden);
    std::getline(lines, dashes);
    EXPECT_FALSE(std::getline(lines, rest));

    const int name_width = 39 + 2 * 2;
    const std::string expected_header = "Lvl " + std::string("Function") + std::string(name_width - 8, ' ') +
                                        "     %60" + "          us" + "   % Tot" + "  Self % " + "Filename" +
                                        std::string(31, ' ') + " Line";
    EXPECT_EQ(header, expected_header);
    EXPECT_EQ(blank, "");
    // Level, indentation and name take the header's first two columns.
    ASSERT_EQ(chunk.substr(0, 14), "  0 [main] ???");
    // The chunk took all of the root's time, a sixtieth of a second and a
    // little more: about 100, never less (more when the machine took the
    // thread away, so the figure is checked against the recorded stamps).
    const auto percent_of_60th = [&](uint64_t start, uint64_t end) {
        char text[32];
        std::snprintf(text, sizeof text, "%8.2f",
                      static_cast<double>(end - start) / static_cast<double>(profiler.counter_frequency()) * 6000.0);
        return std::string(text);
    };
    const std::string chunk_60th = chunk.substr(4 + name_width, 8);
    EXPECT_EQ(chunk_60th, percent_of_60th(profiler.calls()[0].time, profiler.exits()[2].time));
    EXPECT_GE(std::stod(chunk_60th), 99.9);
    EXPECT_EQ(chunk.substr(4 + name_width + 8 + 12, 8), "  100.00");
    EXPECT_EQ(spinning.substr(0, 10), "  1   spin");
    EXPECT_EQ(spinning.substr(4 + name_width, 8), percent_of_60th(profiler.calls()[1].time, profiler.exits()[0].time));
    EXPECT_EQ(hidden.substr(0, 14), "  1   (Hidden)");
    EXPECT_EQ(dashes, std::string(2 * 2 + 120, '-'));
}

TEST_F(Profiler, StatsBesideTheDump) {
    kvl::LuaProfiler profiler(L);
    profiler.start_recording();
    profiler.set_stats_too(true);
    run_code(L, "leaf()");
    profiler.end_frame();
    EXPECT_EQ(folder_files(), (std::vector<std::string>{"140509.pf", "140509.txt"}));
    EXPECT_EQ(folder.read("140509.txt").rfind("Lvl ", 0), 0u);
}

TEST_F(Profiler, DestructionWritesAPendingRecording) {
    {
        kvl::LuaProfiler profiler(L);
        profiler.start_recording();
        run_code(L, "leaf()");
    }
    EXPECT_EQ(folder_files(), (std::vector<std::string>{"140509.pf"}));
}

} // namespace lua_profiler

} // namespace
