// Damaged byte code: counts and string sizes read from a chunk are checked
// against the bytes the chunk really holds before anything is sized by them,
// so a cut or corrupted chunk is a load error that asks for little memory.

#include "lauxlib.h"
#include "lua.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kvl::lua_test {
namespace {

constexpr size_t kBlockLimit = 1024 * 1024;

// The plain allocator, refusing any block over 1 MB and noting the largest asked for.
struct LimitedHeap {
  size_t largest = 0;
  bool refused = false;

  static void* allocate(void* self, void* block, size_t, size_t size) {
    LimitedHeap& heap = *static_cast<LimitedHeap*>(self);
    if (size == 0) {
      std::free(block);
      return nullptr;
    }
    if (size > heap.largest) heap.largest = size;
    if (size > kBlockLimit) {
      heap.refused = true;
      return nullptr;
    }
    return std::realloc(block, size);
  }
};

struct LoadResult {
  int status = 0;
  std::string message;
  size_t largest = 0;
  bool refused = false;
};

LoadResult load_limited(const std::string& bytes) {
  LimitedHeap heap;
  lua_State* L = lua_newstate(&LimitedHeap::allocate, &heap);
  heap.largest = 0;  // only what the load itself asks for
  LoadResult result;
  result.status = luaL_loadbuffer(L, bytes.data(), bytes.size(), "=damaged");
  if (result.status != 0 && lua_isstring(L, -1)) result.message = lua_tostring(L, -1);
  lua_close(L);
  result.largest = heap.largest;
  result.refused = heap.refused;
  return result;
}

int append_dump(lua_State*, const void* block, size_t size, void* out) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(block), size);
  return 0;
}

// Locals, upvalues, a nested function and constants of every type: every
// kind of count and string the format holds.
constexpr const char* kSource =
    "local a, b = 1.5, 'text'\n"
    "local function f(x) local y = x + a return y, b, nil, true end\n"
    "return f(2)\n";

std::string compiled(int strip, int swap) {
  lua_State* L = luaL_newstate();
  std::string bytes;
  EXPECT_EQ(luaL_loadbuffer(L, kSource, std::strlen(kSource), "=source"), 0);
  EXPECT_EQ(lua_dump(L, append_dump, &bytes, strip, swap), 0);
  lua_close(L);
  return bytes;
}

// Where each count and string size of a chunk lies, found by walking the
// format: 12-byte header; per function: source, two lines, four bytes, code,
// constants, functions, line info, locals, upvalues. Numbers are 4 bytes.
struct Field {
  size_t offset;
  size_t element;  // bytes each counted element takes at least (1 for a string size)
};

class ChunkWalker {
 public:
  ChunkWalker(const std::string& bytes, bool swap) : _bytes(bytes), _swap(swap) {}

  std::vector<Field> fields() {
    _at = 12;
    function();
    EXPECT_EQ(_at, _bytes.size());
    return _fields;
  }

 private:
  uint32_t word() {
    unsigned char b[4];
    std::memcpy(b, _bytes.data() + _at, 4);
    _at += 4;
    return _swap ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3])
                 : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
  }
  uint32_t count(size_t element) {
    _fields.push_back({_at, element});
    return word();
  }
  void string() { _at += count(1); }

  void function() {
    string();
    _at += 4 + 4 + 4;
    _at += 4 * size_t{count(4)};
    for (uint32_t n = count(1), i = 0; i < n; ++i) {
      const char type = _bytes[_at++];
      if (type == LUA_TBOOLEAN) _at += 1;
      if (type == LUA_TNUMBER) _at += 4;
      if (type == LUA_TSTRING) string();
    }
    for (uint32_t n = count(40), i = 0; i < n; ++i) function();
    _at += 4 * size_t{count(4)};
    for (uint32_t n = count(12), i = 0; i < n; ++i) {
      string();
      _at += 8;
    }
    for (uint32_t n = count(4), i = 0; i < n; ++i) string();
  }

  const std::string& _bytes;
  bool _swap;
  size_t _at = 0;
  std::vector<Field> _fields;
};

std::string with_word(std::string bytes, size_t offset, uint32_t value, bool swap) {
  for (int i = 0; i < 4; ++i) bytes[offset + (swap ? 3 - i : i)] = static_cast<char>(value >> (8 * i));
  return bytes;
}

void expect_load_error(const std::string& bytes, const std::string& what) {
  const LoadResult result = load_limited(bytes);
  EXPECT_EQ(result.status, LUA_ERRSYNTAX) << what << ": " << result.message;
  EXPECT_NE(result.message.find("in precompiled chunk"), std::string::npos) << what << ": " << result.message;
  EXPECT_FALSE(result.refused) << what << " asked for " << result.largest << " bytes";
  // A small multiple of the chunk, and room for the error message.
  EXPECT_LE(result.largest, 16 * bytes.size() + 256) << what;
}

TEST(DamagedChunk, ReportedInputsAreLoadErrors) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string header("\x1b\x4c\x75\x61\x51\x00\x01\x04\x04\x04\x04\x00", 12);
  // After the header: source size, two lines, four bytes, then the code count.
  const std::string to_code = header + std::string(4, '\0') + std::string(8, '\0') + std::string("\0\0\0\x02", 4);
  // A main function of one return instruction and one string constant of size 0: no
  // text, not even its '\0'.
  const std::string empty_string_constant = to_code + std::string("\x01\0\0\0\x1e\x00\x80\x00", 8) +
                                            std::string("\x01\0\0\0\x04", 5) + std::string(4, '\0') +
                                            std::string(16, '\0');
  const Case cases[] = {
      {"source size of 3.1 GB", header + std::string("\x00\x00\x1b\xbb", 4)},
      {"string constant without text", empty_string_constant},
      {"code count 0x7FFFFFFF", to_code + std::string("\xff\xff\xff\x7f", 4)},
      {"code count 0x7FFFFFFF, followed by bytes", to_code + std::string("\xff\xff\xff\x7f", 4) + std::string(64, '\0')},
  };
  for (const Case& c : cases) expect_load_error(c.bytes, c.name);
}

TEST(DamagedChunk, EveryCutIsALoadError) {
  for (int strip : {0, 1}) {
    for (int swap : {0, 1}) {
      const std::string bytes = compiled(strip, swap);
      // The whole chunk loads and runs under the same limited heap.
      const LoadResult whole = load_limited(bytes);
      ASSERT_EQ(whole.status, 0) << whole.message;
      for (size_t size = 1; size < bytes.size(); ++size)
        expect_load_error(bytes.substr(0, size),
                          "strip " + std::to_string(strip) + " swap " + std::to_string(swap) + " cut at " +
                              std::to_string(size));
    }
  }
}

TEST(DamagedChunk, OversizedCountsAreLoadErrors) {
  for (int swap : {0, 1}) {
    const std::string bytes = compiled(0, swap);
    ASSERT_LT(bytes.size(), 1024u);
    const std::vector<Field> fields = ChunkWalker(bytes, swap).fields();
    ASSERT_GE(fields.size(), 20u);  // sanity of the walk: the chunk has many counts
    for (const Field& field : fields) {
      const size_t after = bytes.size() - field.offset - 4;
      // Just more elements than the rest of the chunk could hold, a million,
      // the largest int and the largest 32-bit size.
      const uint32_t values[] = {static_cast<uint32_t>(after / field.element + 1), 0x00100000u, 0x7FFFFFFEu,
                                 0x7FFFFFFFu, 0xFFFFFFFFu};
      for (uint32_t value : values) {
        expect_load_error(with_word(bytes, field.offset, value, swap),
                          "swap " + std::to_string(swap) + " count at " + std::to_string(field.offset) + " = " +
                              std::to_string(value));
      }
    }
  }
}

TEST(DamagedChunk, TrailingBytesAfterTheChunkAreIgnored) {
  // The whole stream is read before loading; what follows the function stays unused.
  const std::string bytes = compiled(1, 0) + std::string("trailing bytes");
  lua_State* L = luaL_newstate();
  ASSERT_EQ(luaL_loadbuffer(L, bytes.data(), bytes.size(), "=chunk"), 0);
  ASSERT_EQ(lua_pcall(L, 0, 2, 0), 0);
  EXPECT_EQ(lua_tonumber(L, 1), 3.5);
  EXPECT_STREQ(lua_tostring(L, 2), "text");
  lua_close(L);
}

}  // namespace
}  // namespace kvl::lua_test
