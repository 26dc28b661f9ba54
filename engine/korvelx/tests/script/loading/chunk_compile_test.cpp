// Compiling scripts into byte code: production compiles drop PRODUCTION calls
// and debug information, swapped dumps change only the byte order.
#include "script_files.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/error.h"

#include "lauxlib.h"

#include <gtest/gtest.h>

namespace {

using kvl::LuaInterpreter;
using kvl::script::StackGuard;

class ChunkCompile : public ::testing::Test {
protected:
    // Runs byte code with print recording into the global "printed".
    std::string run_bytes(const std::string& bytes) {
        StackGuard guard(L);
        kvl::script::State(L).run_string("printed = '' print = function(s) printed = printed .. tostring(s) end");
        kvl::Archive archive = kvl_test::growable_archive(bytes);
        kvl::LuaChunkSource source(archive);
        EXPECT_EQ(lua_load(L, kvl::lua_chunk_reader, &source, "bytes", 1), 0);
        lua_call(L, 0, 1);
        lua_getglobal(L, "printed");
        return std::string(lua_tostring(L, -1)) + "|" + (lua_isnil(L, -2) ? "nil" : luaL_typename(L, -2));
    }

    LuaInterpreter interpreter{0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(ChunkCompile, ProductionDropsPRODUCTIONCalls) {
    const struct {
        const char* source;
        bool production;
        const char* result; // what was printed | type of the chunk's result
    } cases[] = {
        {"PRODUCTION(print(\"x\")) print(\"y\")", true, "y|nil"},
        {"PRODUCTION(print(\"x\")) print(\"y\")", false, "xy|nil"},
        {"PRODUCTION(print((\"x\"))) print(\"y\")", true, "y|nil"},
        {"local p = PRODUCTION return p", true, "|function"},
        {"PRODUCTIONS = 1 return PRODUCTIONS", true, "|number"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run_bytes(kvl_test::compile_text(c.source, c.production, false)), c.result) << c.source;
}

TEST_F(ChunkCompile, ProductionByteCodeCarriesNoDebugInformation) {
    const std::string source = "local name = 'x'\nreturn name";
    const std::string plain = kvl_test::compile_text(source, false, false, "data/lib/named.lua");
    const std::string production = kvl_test::compile_text(source, true, false, "data/lib/named.lua");
    EXPECT_NE(plain.find("data/lib/named.lua"), std::string::npos);
    EXPECT_EQ(production.find("data/lib/named.lua"), std::string::npos);
    EXPECT_LT(production.size(), plain.size());
}

TEST_F(ChunkCompile, SwappedDumpDiffersInEndiannessAndByteOrderOnly) {
    const std::string source = "local t = {1.5, 'text', 70000}\nfunction g(a, b) return a * b + #t end\nreturn g(3, 4)";
    const std::string plain = kvl_test::compile_text(source, false, false);
    const std::string swapped = kvl_test::compile_text(source, false, true);
    ASSERT_EQ(plain.size(), swapped.size());
    ASSERT_GT(plain.size(), 12u);
    // Header: signature, version, format, endianness (1 little, 0 big), sizes.
    EXPECT_EQ(plain.substr(0, 6), swapped.substr(0, 6));
    EXPECT_EQ(plain[6], 1);
    EXPECT_EQ(swapped[6], 0);
    EXPECT_EQ(plain.substr(7, 5), swapped.substr(7, 5));
    EXPECT_NE(plain.substr(12), swapped.substr(12));
    // Reordering bytes within fields keeps every byte.
    std::string a = plain.substr(12), b = swapped.substr(12);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    // The loader reads either order.
    EXPECT_EQ(run_bytes(plain), run_bytes(swapped));
}

TEST_F(ChunkCompile, SourceThatDoesNotCompileThrows) {
    try {
        kvl_test::compile_text("return +", false, false, "data/lib/bad.lua");
        ADD_FAILURE() << "no error";
    } catch (const kvl::LuaCompileError& error) {
        EXPECT_NE(std::string(error.what()).find("data/lib/bad.lua"), std::string::npos) << error.what();
    }
    EXPECT_THROW(kvl_test::compile_text("PRODUCTION(print('x')", true, false), kvl::LuaCompileError);
}

TEST_F(ChunkCompile, ReaderHandsOutBlocksOfAtMost8012Bytes) {
    std::string big(20000, ' ');
    big += "return 1";
    kvl::Archive archive = kvl_test::growable_archive(big);
    kvl::LuaChunkSource source(archive);
    size_t size = 0;
    std::string read;
    std::vector<size_t> sizes;
    while (const char* block = kvl::lua_chunk_reader(L, &source, &size)) {
        sizes.push_back(size);
        read.append(block, size);
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{8012, 8012, 20008 - 16024}));
    EXPECT_EQ(read, big);
}

} // namespace
