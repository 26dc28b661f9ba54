// The radiosity generator without a device: registration and its filter
// table, set-up and reset, the excident light, the lightmap-space placement
// of triangles, the renderers' cameras and targets, and energy files.
#include "culling/radiosity/radiosity_generator.h"
#include "culling/radiosity/radiosity_patch_allocation.h"
#include "culling/radiosity/radiosity_renderers.h"

#include "korvelx/scene/model.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace radiosity_generator_test {

using kvl::Vector3;

std::unique_ptr<kvl::Model> named_model(const char* name) {
    auto model = std::make_unique<kvl::Model>();
    model->set_name(kvl::idstring(name));
    return model;
}

std::string log_text(const kvl::LogCapture& log) {
    std::string text;
    for (const kvl::LogCapture::Line& line : log.lines())
        text += line.channel + " " + line.text + (line.text.empty() || line.text.back() != '\n' ? "\n" : "");
    return text;
}

TEST(RadiosityGeneratorFilter, EachNameIsSeenAsItsListsSay) {
    RadiosityGenerator generator(nullptr);
    auto patch = named_model("patch"), x = named_model("x"), y = named_model("y"), w = named_model("w");
    ASSERT_NE(generator.add_receiver(patch.get(), 1, 0, 0.8f, 0, 4, 4, false, false, false, "a||b|patch", "x"),
              nullptr);
    ASSERT_NE(generator.add_receiver(x.get(), 2, 0, 0.8f, 0, 4, 4, false, false, true, "", ""), nullptr);
    ASSERT_NE(generator.add_receiver(y.get(), 3, 0, 0.8f, 0, 4, 4, false, false, true, "", ""), nullptr);
    ASSERT_NE(generator.add_receiver(w.get(), 4, 0, 0.8f, 0, 4, 4, false, false, false, "x", "x"), nullptr);
    const RadiosityGenerator::StaticModel& seer = *generator.receivers()[0];
    EXPECT_EQ(seer.excluded_models,
              (std::vector<kvl::idstring>{kvl::idstring("a"), kvl::idstring("b"), kvl::idstring("patch")}));
    EXPECT_EQ(seer.included_models, std::vector<kvl::idstring>{kvl::idstring("x")});
    EXPECT_EQ(generator.exclusive_models(), (std::vector<kvl::idstring>{kvl::idstring("x"), kvl::idstring("y")}));

    struct Case {
        size_t seer;
        const char* name;
        bool seen;
    } cases[] = {
        {0, "patch", true},  // itself, although its own list excludes it
        {0, "a", false},     {0, "b", false},  // excluded
        {0, "x", true},      // exclusive, and asked for
        {0, "y", false},     // exclusive, not asked for
        {0, "z", true},      // any other
        {3, "x", false},     // asked for and excluded
        {1, "y", false},     // exclusive models do not see each other either
    };
    for (const Case& c : cases)
        EXPECT_EQ(generator.model_visible_for_patch(kvl::idstring(c.name), *generator.receivers()[c.seer]), c.seen)
            << c.seer << " sees " << c.name;
}

TEST(RadiosityGeneratorRegistration, UvChannelMinusOneIsRefusedWithoutAWord) {
    RadiosityGenerator generator(nullptr);
    auto model = named_model("lonely");
    kvl::LogCapture log;
    EXPECT_EQ(generator.add_receiver(model.get(), 1, 0, 0.8f, -1, 4, 4, false, true, true, "", ""), nullptr);
    EXPECT_EQ(log_text(log), "");
    EXPECT_TRUE(generator.receivers().empty());
    EXPECT_TRUE(generator.exclusive_models().empty());
    EXPECT_EQ(generator.images().size(), 0u);
}

TEST(RadiosityGeneratorRegistration, ImagesAndTexturesComeWithTheRecord) {
    for (const bool super : {false, true}) {
        RadiosityGenerator generator(nullptr);
        generator.set_super_sample(super);
        auto model = named_model("wall");
        kvl::Texture* lightmap = generator.add_receiver(model.get(), 9, 2.0f, 0.5f, 0, 8, 4, true, false, false, "", "");
        ASSERT_NE(lightmap, nullptr);
        const RadiosityGenerator::StaticModel& record = *generator.receivers().front();
        EXPECT_EQ(lightmap, &record.lightmap);
        EXPECT_EQ(record.id, 9u);
        EXPECT_EQ(record.emission, 2.0f);
        EXPECT_EQ(record.reflectance, 0.5f);
        EXPECT_TRUE(record.alpha_masked);
        EXPECT_EQ(record.gather_image, nullptr);
        ASSERT_NE(record.incident_image, nullptr);
        EXPECT_EQ(record.incident_image->format.pixel_format, kvl::A32B32G32R32F);
        EXPECT_EQ(record.incident_image->format.width, 8u);
        EXPECT_EQ(record.incident_image->format.height, 4u);
        EXPECT_EQ(record.incident_image->pixels, std::vector<uint8_t>(8 * 4 * 16, 0));
        ASSERT_NE(record.lightmap_image, nullptr);
        EXPECT_EQ(record.lightmap_image->format.pixel_format, kvl::A8R8G8B8);
        EXPECT_EQ(record.lightmap_image->format.width, super ? 16u : 8u);
        EXPECT_EQ(record.lightmap_image->format.height, super ? 8u : 4u);
        EXPECT_FALSE(record.lightmap.multi_buffered());
        EXPECT_EQ(generator.images().size(), 2u);
    }
}

TEST(RadiosityGeneratorRegistration, SetUpOutOfRangeSaysSoAndLeavesNoPatches) {
    RadiosityGenerator generator(nullptr);
    auto model = named_model("floor");
    ASSERT_NE(generator.add_receiver(model.get(), 1, 0, 0.8f, 0, 4, 4, false, false, false, "", ""), nullptr);
    for (const int32_t index : {-1, 1, 5}) {
        generator.patches().push_back({});
        kvl::LogCapture log;
        EXPECT_FALSE(generator.setup_model(index, true)) << index;
        EXPECT_EQ(log_text(log), "ERR [RadiosityGenerator::setup_model] Cant setup model index: " +
                                     std::to_string(index) + " is out of range. \n");
        EXPECT_TRUE(generator.patches().empty()) << index;
    }
}

TEST(RadiosityGeneratorRegistration, HardResetEmptiesEverything) {
    RadiosityGenerator generator(nullptr);
    auto floor = named_model("floor"), sky = named_model("sky");
    ASSERT_NE(generator.add_receiver(floor.get(), 1, 0, 0.8f, 0, 4, 4, false, false, true, "", ""), nullptr);
    generator.add_underlay(sky.get(), 1.0f, kvl::idstring("sky_template"));
    ASSERT_EQ(generator.underlays().size(), 1u);
    EXPECT_EQ(generator.underlays().front()->effect_name, kvl::idstring("sky_template"));
    generator.patches().push_back({});
    generator.hard_reset();
    EXPECT_TRUE(generator.receivers().empty());
    EXPECT_TRUE(generator.underlays().empty());
    EXPECT_TRUE(generator.patches().empty());
    EXPECT_TRUE(generator.exclusive_models().empty());
    EXPECT_EQ(generator.current_pass(), 0);
    EXPECT_EQ(generator.images().size(), 0u);
}

TEST(RadiosityGeneratorRegistration, TheTemplateRolesStartAsThemselves) {
    RadiosityGenerator generator(nullptr);
    std::map<kvl::idstring, kvl::idstring> expected;
    for (const char* role : {"emitter", "reciever", "reciever_alpha_masked", "lightmap_visualization",
                             "sky_ambient_cube", "lightmap_ambient_cube"})
        expected[kvl::idstring(role)] = kvl::idstring(role);
    EXPECT_EQ(generator.render_templates(), expected);
    EXPECT_EQ(generator.render_resolution(), 256);
    EXPECT_EQ(generator.renderer(), nullptr);
    EXPECT_TRUE(generator.is_a(0x5C3948BC));
    EXPECT_TRUE(generator.is_a(0x0024AA91));
    const kvl::ImageFormat average = generator.average_target().description();
    EXPECT_EQ(average.pixel_format, kvl::A32B32G32R32F);
    EXPECT_EQ(average.width, 1u);
    EXPECT_EQ(average.height, 1u);
    EXPECT_TRUE(generator.average_target().disable_clear);
}

TEST(RadiosityExcidentProducer, GivesTheIncidentLightTimesTheReflectance) {
    RadiosityGenerator generator(nullptr);
    auto model = named_model("wall");
    ASSERT_NE(generator.add_receiver(model.get(), 1, 0, 0.25f, 0, 2, 1, false, false, false, "", ""), nullptr);
    RadiosityGenerator::StaticModel& record = *generator.receivers().front();
    const float incident[8] = {4, 8, -2, 1, 0.5f, 100, 0, 16};
    std::memcpy(record.incident_image->pixels.data(), incident, sizeof incident);
    kvl::ImageProducer* producer = record.excident.producer();
    ASSERT_NE(producer, nullptr);
    const kvl::ImageFormat format = producer->format();
    EXPECT_EQ(format.pixel_format, kvl::A32B32G32R32F);
    EXPECT_EQ(format.width, 2u);
    float out[8] = {};
    producer->produce(out, nullptr, format);
    const float expected[8] = {1, 2, -0.5f, 0.25f, 0.125f, 25, 0, 4};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
}

// An empty coverage image of w x h, or with the listed texels set.
RawImage coverage_image(uint32_t w, uint32_t h, const std::vector<std::pair<uint32_t, uint32_t>>& covered = {}) {
    RawImage image;
    image.format = {kvl::A8R8G8B8, w, h, 4 * w, 0};
    image.pixels.assign(size_t(w) * h * 4, 0);
    for (const auto& [x, y] : covered)
        std::memset(image.pixels.data() + (size_t(y) * w + x) * 4, 0xFF, 4);
    return image;
}

TEST(RadiosityPatchTriangle, PassZeroPlacesTheCornersInLightmapSpace) {
    const RawImage coverage = coverage_image(16, 16);
    struct Case {
        const char* what;
        kvl::Vector2 uv;
        float x, y;
    } cases[] = {
        {"u of 1 wraps to the left edge", {1.0f, -0.5f}, -1.0f, 0.0f},
        {"v of 0 is the bottom", {0.25f, 0.0f}, -0.5f, -1.0f},
        {"v of -1 wraps to the bottom too", {0.25f, -1.0f}, -0.5f, -1.0f},
        {"v counts up", {0.5f, -0.25f}, 0.0f, -0.5f},
        {"clamped before wrapping", {1.5f, 0.5f}, -1.0f, -1.0f},
        {"clamped below", {-0.5f, -0.75f}, -1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        PatchTriangle triangle;
        ASSERT_TRUE(compute_patch_triangle(triangle, {c.uv, {0.5f, -0.5f}, {0.75f, -0.25f}}, 16, 16, 0, coverage));
        EXPECT_FLOAT_EQ(triangle.lightmap[0].x, c.x) << c.what;
        EXPECT_FLOAT_EQ(triangle.lightmap[0].y, c.y) << c.what;
        EXPECT_EQ(triangle.lightmap[0].z, 0.0f) << c.what;
    }
}

TEST(RadiosityPatchTriangle, LaterPassesStretchOnlyNarrowTrianglesOntoFreeTexels) {
    // A triangle 0.25 texel wide and tall on a 16 x 16 image, its centroid
    // at s = 0.3125 + 0.25 / 16 * 2 / 3 and likewise in t.
    const float side = 0.25f / 16.0f;
    const std::array<kvl::Vector2, 3> small = {kvl::Vector2{0.3125f, -0.3125f}, kvl::Vector2{0.3125f + side, -0.3125f},
                                                kvl::Vector2{0.3125f + side, -0.3125f - side}};
    const RawImage empty = coverage_image(16, 16);

    PatchTriangle triangle;
    ASSERT_TRUE(compute_patch_triangle(triangle, small, 16, 16, 1, empty));
    // Pass 1 makes it one texel (2/16 of lightmap space) across, pass 2 two.
    for (uint32_t pass : {1u, 2u}) {
        ASSERT_TRUE(compute_patch_triangle(triangle, small, 16, 16, pass, empty));
        const float across = triangle.lightmap[1].x - triangle.lightmap[0].x;
        const float down = triangle.lightmap[2].y - triangle.lightmap[1].y;
        EXPECT_NEAR(across, 2.0f * float(pass) / 16.0f, 1e-5f) << pass;
        EXPECT_NEAR(down, 2.0f * float(pass) / 16.0f, 1e-5f) << pass;
        const float centre_x = (triangle.lightmap[0].x + triangle.lightmap[1].x + triangle.lightmap[2].x) / 3.0f;
        EXPECT_NEAR(centre_x, (0.3125f + 2.0f * side / 3.0f) * 2.0f - 1.0f, 1e-5f) << pass;
    }

    // Stretched once, its first corner lands on column 4, row 10 of the coverage.
    const RawImage blocked = coverage_image(16, 16, {{4, 10}});
    EXPECT_TRUE(is_texel_covered(blocked, 0.3125f, 0.3125f));
    EXPECT_FALSE(compute_patch_triangle(triangle, small, 16, 16, 1, blocked));

    struct Case {
        const char* what;
        std::array<kvl::Vector2, 3> uv;
        uint32_t last_refusing_pass;
    } refused[] = {
        // Pass 3 stretches it to three texels.
        {"two texels across in both directions",
         {kvl::Vector2{0.25f, -0.25f}, kvl::Vector2{0.375f, -0.25f}, kvl::Vector2{0.375f, -0.375f}}, 2},
        // Stretching it would divide by its zero extent: corners not numbers.
        {"no extent in t", {kvl::Vector2{0.25f, -0.25f}, kvl::Vector2{0.251f, -0.25f}, kvl::Vector2{0.252f, -0.25f}}, 3},
        {"a point", {kvl::Vector2{0.5f, -0.5f}, kvl::Vector2{0.5f, -0.5f}, kvl::Vector2{0.5f, -0.5f}}, 3},
    };
    for (const Case& c : refused)
        for (uint32_t pass = 1; pass <= c.last_refusing_pass; ++pass)
            EXPECT_FALSE(compute_patch_triangle(triangle, c.uv, 16, 16, pass, empty)) << c.what << " " << pass;
}

TEST(RadiosityLookAt, RowsAreRightForwardAndUp) {
    const kvl::Matrix4 m = radiosity_look_at({1, 2, 3}, {1, 12, 3}, {0, 0.5f, 2});
    const Vector3 rows[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.m[r][c], rows[r][c], 1e-6f) << r << " " << c;
    EXPECT_EQ(m.m[3][3], 1.0f);
    // Up along the view leaves no up and no right.
    const kvl::Matrix4 flat = radiosity_look_at({0, 0, 0}, {0, 0, 5}, {0, 0, 1});
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(flat.m[0][c], 0.0f);
        EXPECT_EQ(flat.m[2][c], 0.0f);
    }
}

TEST(RadiosityRenderers, UpVectorsAvoidTheNormal) {
    struct Case {
        Vector3 normal;
        Vector3 hemicube;
    } cases[] = {
        {{1, 0, 0}, {0, 0, 1}},       {{-1, 0, 0}, {0, 0, 1}},   {{0.95f, 0.05f, 0}, {0, 0, 1}},
        {{0.85f, 0.5f, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}},    {{0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const Vector3 up = HemicubeRenderer::up_vector(c.normal);
        EXPECT_EQ(up.x, c.hemicube.x) << c.normal.x << " " << c.normal.y;
        EXPECT_EQ(up.z, c.hemicube.z) << c.normal.x << " " << c.normal.y;
    }
    // The hemisphere looks with z up, except along z itself.
    for (const Vector3& n : {Vector3{0, 0, 1}, Vector3{0, 0, -1}}) {
        const kvl::Matrix4 m = radiosity_look_at({0, 0, 0}, n, HemisphereRenderer::up_vector(n));
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(m.row(r).length(), 1.0f, 1e-6f) << n.z << " row " << r;
    }
    EXPECT_EQ(HemisphereRenderer::up_vector({1, 0, 0}).z, 1.0f);
}

TEST(RadiosityRenderers, TargetsAndReductionChainFollowRendererAndResolution) {
    struct Case {
        const char* renderer;
        int32_t resolution;
        uint32_t target;
        std::vector<uint32_t> chain;
        float far_plane;
    } cases[] = {
        {"hemicube", 256, 512, {256, 128, 64, 32, 16, 8, 4, 2}, 10000.0f},
        {"hemisphere", 256, 256, {128, 64, 32, 16, 8, 4, 2}, 100000.0f},
        {"cubemap", 256, 256, {128, 64, 32, 16, 8, 4, 2}, 100000.0f},
        {"hemicube", 16, 32, {16, 8, 4, 2}, 10000.0f},
        {"hemisphere", 4, 4, {2}, 100000.0f},
        {"hemisphere", 2, 2, {}, 100000.0f},
    };
    for (const Case& c : cases) {
        RadiosityGenerator generator(nullptr);
        generator.set_render_resolution(c.resolution);
        generator.set_renderer(c.renderer);
        ASSERT_NE(generator.renderer(), nullptr) << c.renderer;
        const kvl::ImageFormat format = generator.renderer()->target()->description();
        EXPECT_EQ(format.pixel_format, kvl::A32B32G32R32F);
        EXPECT_EQ(format.width, c.target) << c.renderer << " " << c.resolution;
        EXPECT_EQ(format.height, c.target) << c.renderer << " " << c.resolution;
        EXPECT_EQ(generator.renderer()->depth_target()->description().pixel_format, kvl::D24S8);
        std::vector<uint32_t> sides;
        for (const auto& target : generator.reduction_chain()) {
            EXPECT_EQ(target->description().width, target->description().height);
            sides.push_back(target->description().width);
        }
        EXPECT_EQ(sides, c.chain) << c.renderer << " " << c.resolution;
        EXPECT_EQ(RadiosityGenerator::patch_state().near_plane, 1.0f);
        EXPECT_EQ(RadiosityGenerator::patch_state().far_plane, c.far_plane) << c.renderer;
    }
    RadiosityGenerator generator(nullptr);
    generator.set_renderer("hemicube");
    generator.set_renderer("fisheye");
    EXPECT_EQ(generator.renderer(), nullptr);
    RadiosityGenerator::patch_state() = {};
}

class RadiosityEnergyFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/radiosity_energy_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = std::string(pattern) + "/";
    }
    void TearDown() override {
        std::string command = "rm -rf '" + directory + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    static std::string bytes_of(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A receiver of w x h with the floats in its gather image, which is the
    // incident image unless twice its size is asked for.
    static RadiosityGenerator::StaticModel& receiver(RadiosityGenerator& generator, kvl::Model& model, uint32_t w,
                                                    uint32_t h, const std::vector<float>& gathered, bool twice) {
        EXPECT_NE(generator.add_receiver(&model, 12, 0, 0.8f, 0, int32_t(w), int32_t(h), false, false, false, "", ""),
                  nullptr);
        RadiosityGenerator::StaticModel& record = *generator.receivers().back();
        record.gather_image = twice ? &generator.images().create_raw_image(
                                          {kvl::A32B32G32R32F, 2 * w, 2 * h, 32 * w, 0})
                                    : record.incident_image;
        EXPECT_EQ(record.gather_image->pixels.size(), gathered.size() * 4);
        std::memcpy(record.gather_image->pixels.data(), gathered.data(), gathered.size() * 4);
        return record;
    }
    std::string directory;
};

TEST_F(RadiosityEnergyFiles, TheGatherImageComesBackBitForBit) {
    auto model = named_model("wall");
    // Bits a float conversion would not keep: a negative zero, a denormal, a quiet NaN.
    std::vector<float> texels = {1.0f, -0.0f, 1e-40f, std::nanf("7"), 2.5f, 3.0f, 4.0f, 1.0f};
    RadiosityGenerator first(nullptr);
    receiver(first, *model, 2, 1, texels, false);
    ASSERT_TRUE(first.save_intermediate_model(0, directory));
    const std::string name = directory + "12_wall_energy.raw";
    const std::string bytes = bytes_of(name);
    ASSERT_EQ(bytes.size(), 32u);
    // Little-endian 1.0 first.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x00\x80\x3F", 4));

    RadiosityGenerator second(nullptr);
    auto again = named_model("wall");
    RadiosityGenerator::StaticModel& loaded = receiver(second, *again, 2, 1, std::vector<float>(8, 0.0f), false);
    const uint32_t version = loaded.excident.version();
    second.load_intermediate_path(directory);
    EXPECT_EQ(std::memcmp(loaded.incident_image->pixels.data(), bytes.data(), 32), 0);
    EXPECT_EQ(loaded.excident.version(), version + 1);
}

TEST_F(RadiosityEnergyFiles, ASuperSampledFileIsAveragedDownOnLoading) {
    auto model = named_model("floor");
    // 2 x 2 texels of one channel each, the others 0: the four texels of
    // the one incident texel hold 1, 2, 3 and 10 in red and alpha 1.
    std::vector<float> texels(16, 0.0f);
    const float reds[4] = {1, 2, 3, 10};
    for (int i = 0; i < 4; ++i) {
        texels[size_t(i) * 4] = reds[i];
        texels[size_t(i) * 4 + 3] = 1.0f;
    }
    RadiosityGenerator first(nullptr);
    first.set_super_sample(true);
    receiver(first, *model, 1, 1, texels, true);
    ASSERT_TRUE(first.save_intermediate_model(0, directory));
    EXPECT_EQ(bytes_of(directory + "12_floor_energy.raw").size(), 64u);

    RadiosityGenerator second(nullptr);
    second.set_super_sample(true);
    auto again = named_model("floor");
    RadiosityGenerator::StaticModel& loaded = receiver(second, *again, 1, 1, std::vector<float>(4, 0.0f), false);
    second.load_intermediate_path(directory);
    float incident[4];
    std::memcpy(incident, loaded.incident_image->pixels.data(), sizeof incident);
    EXPECT_EQ(incident[0], 4.0f);
    EXPECT_EQ(incident[1], 0.0f);
    EXPECT_EQ(incident[3], 1.0f);
}

TEST_F(RadiosityEnergyFiles, AShortFileRaisesTheArchivesError) {
    {
        std::ofstream out(directory + "12_wall_energy.raw", std::ios::binary);
        out << "too short";
    }
    RadiosityGenerator generator(nullptr);
    auto model = named_model("wall");
    receiver(generator, *model, 2, 2, std::vector<float>(16, 0.0f), false);
    try {
        generator.load_intermediate_path(directory);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("12_wall_energy.raw"), std::string::npos) << error.what();
    }
}

TEST_F(RadiosityEnergyFiles, WhatCannotBeSavedIsRefusedWithALine) {
    RadiosityGenerator generator(nullptr);
    auto model = named_model("wall");
    ASSERT_NE(generator.add_receiver(model.get(), 3, 0, 0.8f, 0, 2, 2, false, false, false, "", ""), nullptr);
    struct Case {
        int32_t index;
        std::string path;
        std::string line;
    } cases[] = {
        {1, directory, "ERR [RadiosityGenerator::save_intermediate_model] Model index: 1 is out of range.\n"},
        {-1, directory, "ERR [RadiosityGenerator::save_intermediate_model] Model index: -1 is out of range.\n"},
        {0, directory, "ERR [RadiosityGenerator::save_intermediate_model] Model: wall has no gathered light.\n"},
    };
    for (const Case& c : cases) {
        kvl::LogCapture log;
        EXPECT_FALSE(generator.save_intermediate_model(c.index, c.path));
        EXPECT_EQ(log_text(log), c.line);
    }
    generator.receivers().front()->gather_image = generator.receivers().front()->incident_image;
    kvl::LogCapture log;
    EXPECT_FALSE(generator.save_intermediate_model(0, directory + "missing/"));
    EXPECT_EQ(log_text(log), "ERR [RadiosityGenerator] Failed opening file: " + directory +
                                 "missing/3_wall_energy.raw for writing.\n");
}

// A unit deleted after its models were registered: the generator draws and
// allocates without them, one line each, and keeps their light under the
// names they had.
TEST_F(RadiosityEnergyFiles, ModelsDeletedAfterRegistrationAreSkipped) {
    RadiosityGenerator generator(nullptr);
    auto floor = named_model("floor"), sky = named_model("sky");
    ASSERT_NE(generator.add_receiver(floor.get(), 1, 0, 0.8f, 0, 4, 4, false, false, false, "", ""), nullptr);
    generator.add_underlay(sky.get(), 1.0f, kvl::idstring("sky_template"));
    RadiosityGenerator::StaticModel& record = *generator.receivers().front();
    floor.reset();
    sky.reset();

    generator.set_renderer("hemicube");
    generator.patches().push_back({{0, 0, 0}, {0, 0, 1}, 0.0f, 0.0f, 1.0f, &record});
    {
        kvl::LogCapture log;
        generator.render_patch(0, 1, 0);
        EXPECT_EQ(log_text(log), "WRN [RadiosityGenerator::render_patch] Model: floor is gone, skipped.\n"
                                 "WRN [RadiosityGenerator::render_patch] Model: sky is gone, skipped.\n");
        EXPECT_TRUE(generator.receiver_bindings().empty());
        EXPECT_TRUE(generator.underlay_bindings().empty());
    }
    {
        kvl::LogCapture log;
        EXPECT_FALSE(generator.setup_model(0, true));
        EXPECT_EQ(log_text(log), "WRN [RadiosityGenerator::setup_model] Model: floor is gone, skipped.\n");
        EXPECT_TRUE(generator.patches().empty());
    }
    EXPECT_TRUE(generator.model_visible_for_patch(kvl::idstring("floor"), record));
    generator.develop_lightmaps({&record}, "");
    EXPECT_TRUE(generator.save_intermediate_model(0, directory));
    EXPECT_EQ(bytes_of(directory + "1_floor_energy.raw").size(), 4u * 4u * 16u);
}

TEST(RadiosityDownsample, EachTexelIsTheMeanOfItsFour) {
    RawImage large, small;
    large.format = {kvl::A32B32G32R32F, 4, 2, 64, 0};
    small.format = {kvl::A32B32G32R32F, 2, 1, 32, 0};
    std::vector<float> texels(32);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = float(i);
    large.pixels.resize(128);
    std::memcpy(large.pixels.data(), texels.data(), 128);
    small.pixels.resize(32);
    RadiosityGenerator::downsample_2x2(small, large);
    float out[8];
    std::memcpy(out, small.pixels.data(), 32);
    // Texel (0, 0) takes floats 0, 4, 16, 20 (+ channel); texel (1, 0) floats 8, 12, 24, 28.
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(out[c], float(0 + 4 + 16 + 20 + 4 * c) / 4.0f) << c;
        EXPECT_EQ(out[4 + c], float(8 + 12 + 24 + 28 + 4 * c) / 4.0f) << c;
    }
}

} // namespace radiosity_generator_test
