// Script loading costs on one large script (about 1 MB of source):
// compile_lua_chunk in MB/s against stock Lua 5.1 compiling the same source
// in process (Debian's liblua5.1, when installed), and LuaInterpreter::load_file of the source and of its byte
// code through the virtual file system against luaL_loadfile on the plain
// path. Every load here also runs the chunk, which only defines functions.
#include "korvelx/script/loading/chunk_io.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/files/compiled_file_path.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "stock_lua/stock_lua_compile.h"

#include "lauxlib.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

std::string large_script() {
    std::string text;
    for (int i = 0; text.size() < 1024 * 1024; ++i) {
        const std::string n = std::to_string(i);
        text += "function f" + n + "(a, b)\n  local t = { a, b, 'text " + n + "' }\n"
                "  if a > b then return a * " + n + " + #t else return b - " + n + " end\nend\n";
    }
    return text;
}

kvl::Archive memory_archive(const std::string& bytes) {
    kvl::Archive archive("memory", new kvl::MemoryDataStore(), 0, 0, true);
    archive.checked_write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    archive.set_position(0, 0);
    return archive;
}

// A folder holding the script and its compiled twin, mounted as the virtual file system.
struct Scripts {
    Scripts() {
        root = std::filesystem::temp_directory_path() / ("kvl_script_loading_bench_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(root / "data/lib");
        std::filesystem::create_directories(root / "compiled/win32/data/lib");
        source = large_script();
        std::ofstream(root / "data/lib/large.lua", std::ios::binary) << source;
        kvl::Archive in = memory_archive(source);
        kvl::Archive out = memory_archive("");
        kvl::compile_lua_chunk("data/lib/large.lua", in, out, false, false);
        std::string bytes(out.size(), '\0');
        out.set_position(0, 0);
        out.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
        std::ofstream(root / "compiled/win32/data/lib/large.luc", std::ios::binary) << bytes;
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(root.string() + "/"));
    }
    ~Scripts() {
        files.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::filesystem::path root;
    std::string source;
    std::unique_ptr<kvl::VirtualFileSystem> files;
};

Scripts& scripts() {
    static Scripts instance;
    return instance;
}

void BM_compile_lua_chunk(benchmark::State& state) {
    const std::string& source = scripts().source;
    for (auto _ : state) {
        kvl::Archive in = memory_archive(source);
        kvl::Archive out = memory_archive("");
        kvl::compile_lua_chunk("data/lib/large.lua", in, out, state.range(0) != 0, false);
        benchmark::DoNotOptimize(out.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_compile_lua_chunk)->ArgName("production")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef KVL_BENCH_STOCK_LUA
// The same source through stock Lua 5.1 in this process: a fresh state,
// luaL_loadbuffer and lua_dump into memory, as compile_lua_chunk with
// production 0 (stock lua_dump cannot strip debug information).
void BM_stock_lua_compile(benchmark::State& state) {
    const std::string& source = scripts().source;
    std::string byte_code;
    for (auto _ : state) {
        if (!stock_lua_compile("data/lib/large.lua", source, byte_code)) {
            state.SkipWithError("stock Lua 5.1 did not compile the script");
            break;
        }
        benchmark::DoNotOptimize(byte_code.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_stock_lua_compile)->Unit(benchmark::kMillisecond);
#endif

void BM_load_file(benchmark::State& state) {
    const std::string path = state.range(0) ? kvl::compiled_file_path("data/lib/large.lua", 0) : "data/lib/large.lua";
    scripts();
    kvl::LuaInterpreter interpreter(0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN);
    for (auto _ : state) {
        kvl::script::StackGuard guard(interpreter.state());
        benchmark::DoNotOptimize(interpreter.load_file(path).first());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scripts().source.size()));
    state.SetLabel(state.range(0) ? "byte code" : "source");
}
BENCHMARK(BM_load_file)->ArgName("byte_code")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_luaL_loadfile(benchmark::State& state) {
    const std::string path = (scripts().root / (state.range(0) ? "compiled/win32/data/lib/large.luc"
                                                               : "data/lib/large.lua"))
                                 .string();
    lua_State* L = luaL_newstate();
    for (auto _ : state) {
        if (luaL_loadfile(L, path.c_str()) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        lua_call(L, 0, 0);
    }
    lua_close(L);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scripts().source.size()));
    state.SetLabel(state.range(0) ? "byte code" : "source");
}
BENCHMARK(BM_luaL_loadfile)->ArgName("byte_code")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
