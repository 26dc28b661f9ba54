// Byte code dumps: stripped of debug information, and written for the other byte order.

#include "lua_test_state.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kvl::lua_test {
namespace {

int append_bytes(lua_State*, const void* block, size_t size, void* out) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(block), size);
  return 0;
}

std::string dump(const TestState& state, const std::string& code, int strip, int swap) {
  lua_State* L = state.get();
  EXPECT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "=chunk"), 0);
  std::string bytes;
  EXPECT_EQ(lua_dump(L, append_bytes, &bytes, strip, swap), 0);
  lua_settop(L, 0);
  return bytes;
}

std::string run_binary(const TestState& state, const std::string& bytes) {
  lua_State* L = state.get();
  int status = luaL_loadbuffer(L, bytes.data(), bytes.size(), "=binary");
  if (status == 0) {
    status = lua_pcall(L, 0, 1, 0);
  }
  std::string result = (status != 0 ? "error: " : "") + state.text_at(-1);
  lua_settop(L, 0);
  return result;
}

std::string reversed(const std::string& bytes, size_t offset, size_t size) {
  std::string part = bytes.substr(offset, size);
  std::reverse(part.begin(), part.end());
  return part;
}

constexpr const char* kFailingChunk = "local t = nil\nreturn t.x";

TEST(Dump, KeepsDebugInformationUnlessStripped) {
  TestState state;
  EXPECT_EQ(run_binary(state, dump(state, kFailingChunk, 0, 0)),
            "error: chunk:2: attempt to index local 't' (a nil value)");
  EXPECT_EQ(run_binary(state, dump(state, kFailingChunk, 1, 0)),
            "error: ?:0: attempt to index a nil value");
}

TEST(Dump, SwapReversesNumbersSizesAndInstructions) {
  TestState state;
  const std::string native = dump(state, "return 258", 0, 0);
  const std::string swapped = dump(state, "return 258", 0, 1);
  ASSERT_EQ(native.size(), swapped.size());

  // Header: only the byte-order byte differs; sizes are 32 bits.
  EXPECT_EQ(native[6], 1);
  EXPECT_EQ(swapped[6], 0);
  EXPECT_EQ(native.substr(0, 6), swapped.substr(0, 6));
  EXPECT_EQ(native.substr(7, 5), swapped.substr(7, 5));
  EXPECT_EQ(native[8], 4);

  // Source name size (12), code size (35), first instruction (39).
  for (size_t offset : {12u, 35u, 39u}) {
    EXPECT_EQ(swapped.substr(offset, 4), reversed(native, offset, 4)) << offset;
  }
  EXPECT_EQ(swapped.substr(16, 7), std::string("=chunk", 7));  // texts stay as they are

  int code_size = 0;
  std::memcpy(&code_size, native.data() + 35, 4);
  const size_t constant = 39 + 4 * static_cast<size_t>(code_size) + 4 + 1;  // count, type
  float number = 0;
  std::memcpy(&number, native.data() + constant, 4);
  EXPECT_EQ(number, 258.0f);
  EXPECT_EQ(swapped.substr(constant, 4), reversed(native, constant, 4));
}

TEST(Dump, LoaderAcceptsBothByteOrders) {
  TestState state;
  const char* code = "local s = 'ab' return s .. 258 .. #s";
  EXPECT_EQ(run_binary(state, dump(state, code, 0, 0)), "ab2582");
  EXPECT_EQ(run_binary(state, dump(state, code, 0, 1)), "ab2582");
  EXPECT_EQ(run_binary(state, dump(state, code, 1, 1)), "ab2582");
  EXPECT_EQ(run_binary(state, dump(state, kFailingChunk, 1, 1)),
            "error: ?:0: attempt to index a nil value");
}

TEST(Dump, LoaderRejectsUnknownByteOrder) {
  TestState state;
  std::string bytes = dump(state, "return 1", 0, 0);
  bytes[6] = 2;
  EXPECT_EQ(run_binary(state, bytes), "error: binary: bad header in precompiled chunk");
}

TEST(Dump, LoadFlagIsAccepted) {
  TestState state;
  lua_State* L = state.get();
  const std::string bytes = dump(state, "return 7", 1, 0);
  struct Source {
    const std::string* bytes;
    bool done;
  } source{&bytes, false};
  auto reader = [](lua_State*, void* data, size_t* size) -> const char* {
    auto* src = static_cast<Source*>(data);
    if (src->done) return nullptr;
    src->done = true;
    *size = src->bytes->size();
    return src->bytes->data();
  };
  ASSERT_EQ(lua_load(L, reader, &source, nullptr, 1), 0);
  lua_call(L, 0, 1);
  EXPECT_EQ(lua_tointeger(L, -1), 7);
}

}  // namespace
}  // namespace kvl::lua_test
