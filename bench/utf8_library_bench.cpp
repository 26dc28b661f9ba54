// The script table "utf8" on a 1 MB text, in characters per second: "len"
// and "sub" called from Lua, against a plain C++ loop that decodes the same
// bytes and against the C library's iconv converting them to UTF-16LE.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/libraries/utf8_library.h"

#include "lauxlib.h"
#include "lua.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// About 1 MB of mixed text: letters, two-byte and three-byte characters.
struct Text {
    std::string bytes;
    int64_t characters = 0;
};

const Text& sample_text() {
    static const Text text = [] {
        const std::string piece = "Grüße aus Köln, 10 € für café and naïve words. ";
        Text t;
        while (t.bytes.size() + piece.size() <= (1u << 20))
            t.bytes += piece;
        for (unsigned char c : t.bytes)
            t.characters += (c & 0xC0) != 0x80;
        return t;
    }();
    return text;
}

void characters_per_second(benchmark::State& state, int64_t characters) {
    state.counters["chars/s"] = benchmark::Counter(static_cast<double>(characters), benchmark::Counter::kIsRate);
}

void script_call(benchmark::State& state, const char* call) {
    const Text& text = sample_text();
    kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    kvl::script::register_utf8_library(L);
    lua_pushlstring(L, text.bytes.data(), text.bytes.size());
    lua_setglobal(L, "text");
    const std::string chunk = std::string("return function() return ") + call + " end";
    if (luaL_loadstring(L, chunk.c_str()) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    lua_call(L, 0, 1);
    const int function = lua_gettop(L);
    int64_t done = 0;
    for (auto _ : state) {
        lua_pushvalue(L, function);
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_topointer(L, -1));
        lua_pop(L, 1);
        done += text.characters;
    }
    characters_per_second(state, done);
}

void BM_ScriptUtf8Len(benchmark::State& state) { script_call(state, "utf8.len(text)"); }
BENCHMARK(BM_ScriptUtf8Len)->Unit(benchmark::kMillisecond);

void BM_ScriptUtf8Sub(benchmark::State& state) { script_call(state, "utf8.sub(text, 2, -2)"); }
BENCHMARK(BM_ScriptUtf8Sub)->Unit(benchmark::kMillisecond);

// The least work a decoder does: one code point per lead byte, written out.
void BM_PlainDecodeLoop(benchmark::State& state) {
    const Text& text = sample_text();
    std::vector<char16_t> out(text.bytes.size());
    int64_t done = 0;
    for (auto _ : state) {
        const auto* in = reinterpret_cast<const unsigned char*>(text.bytes.data());
        const auto* end = in + text.bytes.size();
        size_t n = 0;
        while (in < end) {
            const unsigned char c = *in;
            uint32_t code;
            if (c < 0x80) {
                code = c;
                in += 1;
            } else if (c < 0xE0) {
                code = ((c & 0x1Fu) << 6) | (in[1] & 0x3Fu);
                in += 2;
            } else if (c < 0xF0) {
                code = ((c & 0x0Fu) << 12) | ((in[1] & 0x3Fu) << 6) | (in[2] & 0x3Fu);
                in += 3;
            } else {
                code = ((c & 0x07u) << 18) | ((in[1] & 0x3Fu) << 12) | ((in[2] & 0x3Fu) << 6) | (in[3] & 0x3Fu);
                in += 4;
            }
            out[n++] = static_cast<char16_t>(code);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(n);
        done += text.characters;
    }
    characters_per_second(state, done);
}
BENCHMARK(BM_PlainDecodeLoop)->Unit(benchmark::kMillisecond);

void BM_IconvToUtf16(benchmark::State& state) {
    const Text& text = sample_text();
    iconv_t converter = iconv_open("UTF-16LE", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::vector<char> out(text.bytes.size() * 2);
    std::string in_copy = text.bytes;
    int64_t done = 0;
    for (auto _ : state) {
        char* in = in_copy.data();
        size_t in_left = in_copy.size();
        char* out_pos = out.data();
        size_t out_left = out.size();
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (iconv(converter, &in, &in_left, &out_pos, &out_left) == static_cast<size_t>(-1)) {
            state.SkipWithError("iconv failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        done += text.characters;
    }
    iconv_close(converter);
    characters_per_second(state, done);
}
BENCHMARK(BM_IconvToUtf16)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
