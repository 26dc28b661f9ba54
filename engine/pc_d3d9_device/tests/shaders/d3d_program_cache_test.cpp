// The program-binary cache beside a shader library: a load that compiles writes it, a
// later load links every program from it (the file is left as it was) and draws the
// same; a cache that is truncated, damaged, from another driver or refused by the driver
// gives one "WRN" line, and the load compiles and writes a good cache again.
#include "d3d_shader_fixture.h"

#include "pc_d3d9_device/shaders/d3d_program_cache.h"

#include "korvelx/utility/log.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using namespace kvl;
using namespace kvl::wd3d;
using namespace kvl::wd3d::testing;
using kvl_test::ShaderLibraryFile;

int program_cache_warnings(const LogCapture& log) {
    int count = 0;
    for (const auto& line : log.lines())
        count += line.channel == "WRN";
    return count;
}

class ProgramCacheTest : public D3DShaderTest {
protected:
    void SetUp() override {
        engine = std::make_unique<Korvel>();
        files = std::make_unique<VirtualFileSystem>(std::make_unique<DiskFileSystem>(folder.path()));
        make_device(false);
        // Mesa gives program binaries only with its disk cache: a folder of the test's own.
        unsetenv("MESA_SHADER_CACHE_DISABLE");
        setenv("MESA_SHADER_CACHE_DIR", (folder / "mesa").c_str(), 1);
        ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
        if (d3d9::ProgramBinaryDriver().empty())
            GTEST_SKIP() << "the driver gives no program binaries";
        ShaderLibraryFile file;
        file.add_simple_shader("red", shader_quad_vertex_code, shader_flat_pixel_code("1.0, 0.0, 0.0, 1.0"));
        file.add_simple_shader("green", shader_quad_vertex_code, shader_flat_pixel_code("0.0, 1.0, 0.0, 1.0"));
        write_library("shaders/lib", file);
    }
    void TearDown() override {
        D3DShaderTest::TearDown();
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        unsetenv("MESA_SHADER_CACHE_DIR");
    }

    std::string cache_file() const { return folder / "shaders/lib.programs"; }
    std::string read_cache() const {
        std::ifstream in(cache_file(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    void write_cache(const std::string& bytes) const { folder.write("shaders/lib.programs", bytes); }
    // The file's inode: a cache written anew is a new file put in place.
    ino_t cache_inode() const {
        struct stat status {};
        return stat(cache_file().c_str(), &status) == 0 ? status.st_ino : 0;
    }

    // Loads the library and checks that both shaders draw their colours.
    void load_and_draw() {
        manager().load_library("shaders/lib");
        D3DShader* red_shader = mapped_shader("red");
        D3DShader* green_shader = mapped_shader("green");
        ASSERT_TRUE(red_shader && green_shader);
        EXPECT_TRUE(shader_near_colour(draw_quad(*red_shader, nullptr), red));
        EXPECT_TRUE(shader_near_colour(draw_quad(*green_shader, nullptr), green));
    }
    void reload_and_draw() {
        manager().unload_library("shaders/lib");
        load_and_draw();
    }
};

TEST_F(ProgramCacheTest, ALaterLoadLinksFromTheCacheWithoutWritingIt) {
    LogCapture log;
    ASSERT_EQ(cache_inode(), 0u);
    load_and_draw();
    const ino_t written = cache_inode();
    ASSERT_NE(written, 0u) << "the compiling load writes the cache";
    const std::string bytes = read_cache();
    EXPECT_EQ(bytes.compare(0, 8, "KVLPROGS"), 0);
    // Three programs: the shared vertex code once, each pixel code once.
    std::vector<d3d9::ProgramBinary> binaries;
    std::string problem;
    ASSERT_TRUE(decode_program_cache(bytes, d3d9::ProgramBinaryDriver(), binaries, problem)) << problem;
    EXPECT_EQ(binaries.size(), 3u);

    reload_and_draw();
    // Every program came from the cache, none was compiled: the file stays as it was.
    EXPECT_EQ(cache_inode(), written);
    EXPECT_EQ(read_cache(), bytes);
    EXPECT_EQ(program_cache_warnings(log), 0);
}

TEST_F(ProgramCacheTest, AnUnusableCacheIsOneWarningAndWrittenAnew) {
    load_and_draw();
    const std::string good = read_cache();
    std::vector<d3d9::ProgramBinary> binaries;
    std::string problem;
    ASSERT_TRUE(decode_program_cache(good, d3d9::ProgramBinaryDriver(), binaries, problem));
    std::vector<d3d9::ProgramBinary> spoiled = binaries;
    for (d3d9::ProgramBinary& binary : spoiled)
        for (size_t i = 0; i < binary.bytes.size(); i += 7)
            binary.bytes[i] ^= 0x5A;

    const struct {
        const char* what;
        std::function<std::string()> bytes;
        const char* reason;
    } cases[] = {
        {"cut in half", [&] { return good.substr(0, good.size() / 2); }, "truncated"},
        {"cut inside the header", [&] { return good.substr(0, 5); }, "truncated"},
        {"empty", [&] { return std::string(); }, "truncated"},
        {"one byte of a binary flipped",
         [&] {
             std::string bytes = good;
             bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x01);
             return bytes;
         },
         "damaged"},
        {"another magic",
         [&] {
             std::string bytes = good;
             bytes[0] = 'X';
             return bytes;
         },
         "damaged"},
        {"a byte too many", [&] { return good + "x"; }, "damaged"},
        {"another driver",
         [&] {
             const std::vector<uint8_t> other = encode_program_cache("Other vendor|Other GPU|9.9", binaries);
             return std::string(other.begin(), other.end());
         },
         "made by another driver"},
        {"binaries the driver refuses",
         [&] {
             const std::vector<uint8_t> other = encode_program_cache(d3d9::ProgramBinaryDriver(), spoiled);
             return std::string(other.begin(), other.end());
         },
         "refused"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        write_cache(row.bytes());
        const ino_t bad = cache_inode();
        LogCapture log;
        reload_and_draw();
        EXPECT_EQ(program_cache_warnings(log), 1);
        EXPECT_TRUE(log.contains("WRN", "[D3D:ShaderManager]program cache \\shaders\\lib.programs")) << row.what;
        EXPECT_TRUE(log.contains("WRN", row.reason)) << row.what;
        EXPECT_NE(cache_inode(), bad) << "written anew";

        // The cache written anew is good: the next load takes every program from it.
        log.clear();
        const ino_t rewritten = cache_inode();
        reload_and_draw();
        EXPECT_EQ(program_cache_warnings(log), 0);
        EXPECT_EQ(cache_inode(), rewritten);
    }
}

TEST_F(ProgramCacheTest, AlphaTestedPassesDiscardAfterLoadsThatCompiledOrLinkedTheirPrograms) {
    // The pass tests alpha GREATER than 128: 0.75 (191) passes, 0.25 (64) does not.
    ShaderLibraryFile file;
    auto add_tested = [&](const std::string& name, const std::string& rgba) {
        ShaderPassRecord pass;
        pass.render_states = {{d3d9::D3DRS_ALPHATESTENABLE, 0, 1, ""},
                              {d3d9::D3DRS_ALPHAFUNC, 0, d3d9::D3DCMP_GREATER, ""},
                              {d3d9::D3DRS_ALPHAREF, 0, 128, ""}};
        pass.vertex_code = shader_quad_vertex_code;
        pass.pixel_code = shader_flat_pixel_code(rgba);
        file.add_entry(name, file.add_shader({{{"default", {file.add_pass(pass)}}}}));
    };
    add_tested("kept", "0.0, 0.0, 1.0, 0.75");
    add_tested("dropped", "1.0, 0.0, 0.0, 0.25");
    write_library("shaders/tested", file);
    const std::string cache = folder / "shaders/tested.programs";

    for (const char* load : {"compiling", "from the cache"}) {
        SCOPED_TRACE(load);
        manager().load_library("shaders/tested");
        ASSERT_TRUE(std::filesystem::exists(cache));
        D3DShader* kept = mapped_shader("kept");
        D3DShader* dropped = mapped_shader("dropped");
        ASSERT_TRUE(kept && dropped);
        EXPECT_TRUE(shader_near_colour(draw_quad(*dropped, nullptr), clear_colour));
        // The back buffer keeps the drawn alpha.
        EXPECT_TRUE(shader_near_colour(draw_quad(*kept, nullptr), 0xBF0000FF));
        manager().unload_library("shaders/tested");
    }
}

TEST(ProgramCacheFile, KeepsEveryFieldOfEveryProgram) {
    std::vector<d3d9::ProgramBinary> binaries(2);
    binaries[0].vertex = true;
    binaries[0].code = "vertex code";
    binaries[0].format = 0x12345678;
    binaries[0].bytes = {0, 1, 2, 255};
    binaries[1].code = std::string("pixel\0code", 10);
    binaries[1].format = 7;
    const std::vector<uint8_t> bytes = encode_program_cache("driver", binaries);
    // Magic, version 1 and the file's size, little-endian.
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "KVLPROGS");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 12), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(size_t(bytes[12] | bytes[13] << 8 | bytes[14] << 16 | bytes[15] << 24), bytes.size());

    std::vector<d3d9::ProgramBinary> read;
    std::string problem;
    ASSERT_TRUE(decode_program_cache(std::string(bytes.begin(), bytes.end()), "driver", read, problem)) << problem;
    ASSERT_EQ(read.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read[i].vertex, binaries[i].vertex);
        EXPECT_EQ(read[i].code, binaries[i].code);
        EXPECT_EQ(read[i].format, binaries[i].format);
        EXPECT_EQ(read[i].bytes, binaries[i].bytes);
    }
    EXPECT_FALSE(decode_program_cache(std::string(bytes.begin(), bytes.end()), "driver2", read, problem));
    EXPECT_EQ(problem, "made by another driver");
    EXPECT_TRUE(read.empty());
}

} // namespace
