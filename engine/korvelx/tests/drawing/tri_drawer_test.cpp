#include "korvelx/scene/camera.h"
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/materials/texture.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/drawing/tri_drawer.h"

#include "../error_of.h"
#include "recording_render_device.h"
#include "text_fixture_font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using kvl::TriDrawer;
using kvl::TriDrawerAtom;
using kvl::TriDrawerSettings;
using kvl::Vector3;

Vector3 tri_test_position(const kvl::TriDrawerVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }

// A polygon of n points gives 3 (n - 2) vertices: fills an atom to a vertex count.
void tri_test_fill(TriDrawerAtom& atom, size_t vertices) {
    std::vector<Vector3> points(vertices / 3 + 2, Vector3{0, 0, 0});
    atom.add_convex_polygon(points, 1);
    ASSERT_EQ(atom.vertices().size(), vertices);
}

TEST(TriDrawerRequests, MatchingSettingsAndNearLifetimesShareAnAtom) {
    TriDrawerSettings textured;
    textured.template_name = kvl::idstring("Glow");
    const struct {
        float second_lifetime;
        TriDrawerSettings second_settings;
        bool shared;
    } cases[] = {
        {1.0f, {}, true}, {1.5f, {}, true}, {2.0f, {}, true}, {0.5f, {}, true},
        {2.5f, {}, false}, {0.4f, {}, false}, {1.0f, textured, false},
    };
    for (const auto& c : cases) {
        TriDrawer drawer;
        TriDrawerAtom* first = drawer.get_atom({}, 6, 1.0f);
        first->add_quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, 1);
        TriDrawerAtom* second = drawer.get_atom(c.second_settings, 6, c.second_lifetime);
        EXPECT_EQ(first == second, c.shared) << c.second_lifetime;
        EXPECT_EQ(drawer.active().size(), c.shared ? 1u : 2u);
        EXPECT_EQ(second->lifetime(), c.shared ? 1.0f : c.second_lifetime);
    }
}

TEST(TriDrawerRequests, AnAtomIsChosenOnlyWithRoomBelowTheLimit) {
    const struct {
        uint32_t estimate;
        bool shared;
    } cases[] = {{1000, false}, {533, true}, {534, false}, {0, true}};
    for (const auto& c : cases) {
        TriDrawer drawer;
        TriDrawerAtom* full = drawer.get_atom({}, 65001, 1.0f);
        tri_test_fill(*full, 65001);
        EXPECT_EQ(drawer.get_atom({}, c.estimate, 1.0f) == full, c.shared) << c.estimate;
    }
}

TEST(TriDrawerLimit, ReachingTheLimitRefusesThePrimitiveAndKeepsTheAtomUsable) {
    TriDrawer drawer;
    TriDrawerAtom& atom = *drawer.get_atom({}, 0, 1.0f);
    tri_test_fill(atom, 65529);
    const std::string error =
        kvl_test::error_of([&] { atom.add_quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, 2); });
    EXPECT_NE(error.find("tridrawer:"), std::string::npos) << error;
    EXPECT_NE(error.find("_if.main().vertices.size() < 0xffff Too many vertrices"), std::string::npos) << error;
    EXPECT_EQ(atom.drawing(), 0);
    EXPECT_EQ(atom.vertices().size(), 65529u);

    atom.add_triangle({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, 3);
    EXPECT_EQ(atom.vertices().size(), 65532u);
    EXPECT_EQ(atom.vertices().back().color, 3u);
}

TEST(TriDrawerLimit, AddingAVertexOutsideAPrimitiveFails) {
    TriDrawer drawer;
    TriDrawerAtom& atom = *drawer.get_atom({}, 0, 1.0f);
    EXPECT_NE(kvl_test::error_of([&] { atom.add_vertex({}); }).find("tridrawer:"), std::string::npos);
    EXPECT_NE(kvl_test::error_of([&] { atom.add_vertex({}); }).find("_drawing > 0"), std::string::npos);
    EXPECT_TRUE(atom.vertices().empty());
}

TEST(TriDrawerSpheres, LevelsGiveEightTimesFourToTheLevelTrianglesOnTheSphere) {
    const struct {
        int32_t level;
        size_t vertices;
    } cases[] = {{0, 24}, {1, 96}, {2, 384}, {3, 1536}, {4, 6144}};
    const Vector3 centre{1, 2, 3};
    const Vector3 axis{0, 0, 1};
    for (const auto& c : cases) {
        TriDrawer drawer;
        TriDrawerAtom& sphere = *drawer.get_atom({}, 0, 1.0f);
        sphere.add_sphere(centre, 2.0f, 7, c.level);
        ASSERT_EQ(sphere.vertices().size(), c.vertices) << c.level;
        for (const auto& v : sphere.vertices())
            ASSERT_NEAR((tri_test_position(v) - centre).length(), 2.0f, 1e-5f) << c.level;

        TriDrawerAtom& half = *drawer.get_atom({}, 0, 5.0f);
        half.add_half_sphere(centre, 2.0f, axis, 7, c.level);
        ASSERT_EQ(half.vertices().size(), c.vertices);
        size_t flattened = 0;
        for (const auto& v : half.vertices()) {
            const float height = kvl::dot(tri_test_position(v) - centre, axis);
            ASSERT_LE(height, 1e-5f);
            flattened += std::fabs(height) < 1e-5f ? 1 : 0;
        }
        EXPECT_GT(flattened, c.vertices / 2) << "the upper half lies in the plane through the centre";
    }
}

TEST(TriDrawerSpheres, LevelZeroIsTheOctahedronInItsOrder) {
    TriDrawer drawer;
    TriDrawerAtom& atom = *drawer.get_atom({}, 0, 1.0f);
    atom.add_sphere({0, 0, 0}, 1.0f, 0, 0);
    const Vector3 expected[6] = {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tri_test_position(atom.vertices()[i]), expected[i]) << i;
    EXPECT_EQ(tri_test_position(atom.vertices()[23]), (Vector3{-1, 0, 0}));
}

TEST(TriDrawerSpheres, RefusedLevelsLeaveTheAtomIdleForTheNextPrimitive) {
    for (int32_t level : {5, -1, 100}) {
        TriDrawer drawer;
        TriDrawerAtom& atom = *drawer.get_atom({}, 0, 1.0f);
        atom.add_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1);
        const std::string error = kvl_test::error_of([&] { atom.add_sphere({0, 0, 0}, 1.0f, 2, level); });
        EXPECT_NE(error.find("Not more than 4 subdivisions."), std::string::npos) << level << " " << error;
        EXPECT_NE(error.find("tridrawer:"), std::string::npos) << error;
        EXPECT_EQ(atom.drawing(), 0);
        EXPECT_EQ(atom.vertices().size(), 3u);
        atom.add_sphere({0, 0, 0}, 1.0f, 3, 0);
        EXPECT_EQ(atom.vertices().size(), 27u);
    }
}

using TriPrimitive = std::function<void(TriDrawerAtom&)>;

struct TriPrimitiveCase {
    const char* name;
    TriPrimitive draw;
    size_t vertices;
};

std::vector<TriPrimitiveCase> tri_primitive_cases() {
    static kvl_test::TextFixtureFont font(16, 16);
    font.add('H', kvl_test::fixture_glyph(8, 6, 10));
    font.add('i', kvl_test::fixture_glyph(4, 2, 10));
    const Vector3 o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    kvl::Matrix4 box = kvl::Matrix4::identity();
    return {
        {"thick line", [=](TriDrawerAtom& a) { a.add_thick_line(o, x, 0.5f, z, 1); }, 6},
        {"disc", [=](TriDrawerAtom& a) { a.add_disc(o, 1, 8, 1, z); }, 24},
        {"disc of -1 segments", [=](TriDrawerAtom& a) { a.add_disc(o, 1, -1, 1, z); }, 0},
        {"ring", [=](TriDrawerAtom& a) { a.add_ring(o, 1, 0.2f, 4, 1, z); }, 24},
        {"triangle", [=](TriDrawerAtom& a) { a.add_triangle(o, x, y, 1); }, 3},
        {"quad", [=](TriDrawerAtom& a) { a.add_quad(o, x, x + y, y, 1); }, 6},
        {"polygon of two points", [=](TriDrawerAtom& a) { a.add_convex_polygon({o, x}, 1); }, 0},
        {"polygon of five points", [=](TriDrawerAtom& a) { a.add_convex_polygon({o, x, x + y, y, y * 0.5f}, 1); }, 9},
        {"box", [=](TriDrawerAtom& a) { a.add_oriented_box(box, {1, 2, 3}, 1); }, 36},
        {"tetrahedron", [=](TriDrawerAtom& a) { a.add_tetrahedron(o, x, y, z, 1); }, 12},
        {"pyramid", [=](TriDrawerAtom& a) { a.add_square_pyramid(z, o, x, x + y, y, 1); }, 18},
        {"cylinder", [=](TriDrawerAtom& a) { a.add_cylinder(o, z, 1, 1, 6); }, 72},
        {"cylinder of -2 segments", [=](TriDrawerAtom& a) { a.add_cylinder(o, z, 1, 1, -2); }, 0},
        {"cone", [=](TriDrawerAtom& a) { a.add_cone(z, o, 1, 1, 6); }, 36},
        {"torus", [=](TriDrawerAtom& a) { a.add_torus(o, 2, 0.5f, 1, z, 3, 4); }, 72},
        {"sphere", [=](TriDrawerAtom& a) { a.add_sphere(o, 1, 1, 1); }, 96},
        {"half sphere", [=](TriDrawerAtom& a) { a.add_half_sphere(o, 1, z, 1, 0); }, 24},
        {"text", [=](TriDrawerAtom& a) { a.add_text(o, x, -y, 16, font, "Hi", 1); }, 12},
    };
}

TEST(TriDrawerPrimitives, EachPrimitiveAppendsItsTrianglesInOneColour) {
    for (const TriPrimitiveCase& c : tri_primitive_cases()) {
        TriDrawer drawer;
        TriDrawerAtom& atom = *drawer.get_atom({}, 0, 1.0f);
        c.draw(atom);
        ASSERT_EQ(atom.vertices().size(), c.vertices) << c.name;
        EXPECT_EQ(atom.drawing(), 0) << c.name;
        for (const auto& v : atom.vertices())
            ASSERT_EQ(v.color, 1u) << c.name;
    }
}

TEST(TriDrawerPrimitives, ADisabledDrawerRunsEveryPrimitiveAndKeepsNothing) {
    kvl::RenderStateFreezer freezer(true);
    TriDrawer drawer;
    drawer.set_enabled(false);
    TriDrawerAtom& atom = *drawer.get_atom({}, 0, 1.0f);
    EXPECT_FALSE(atom.accepting());
    for (const TriPrimitiveCase& c : tri_primitive_cases())
        EXPECT_EQ(kvl_test::error_of([&] { c.draw(atom); }), "") << c.name;
    freezer.freeze(false);
    EXPECT_TRUE(atom.vertices().empty());
    EXPECT_TRUE(atom.render_vertices().empty());
    kvl_test::RecordingRenderDevice device;
    drawer.draw(device);
    EXPECT_TRUE(device.submissions.empty());

    drawer.set_enabled(true);
    EXPECT_TRUE(drawer.get_atom({}, 0, 5.0f)->accepting()) << "an atom handed out takes the flag again";
}

TEST(TriDrawerPrimitives, CornersLieWhereTheShapesPutThem) {
    TriDrawer drawer;
    TriDrawerAtom& atom = *drawer.get_atom({}, 0, 1.0f);
    const Vector3 a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0};
    atom.add_quad(a, b, c, d, 1);
    kvl::Matrix4 box = kvl::Matrix4::identity();
    box.m[3][0] = 10;
    atom.add_oriented_box(box, {1, 2, 3}, 1);
    atom.add_thick_line({0, 0, 0}, {4, 0, 0}, 2.0f, {0, 0, 1}, 1);
    const std::vector<Vector3> expected = {
        a, b, c, c, d, a,
        // corners 0, 1, 2: bit 0 +z, bit 1 +y, bit 2 +x
        {9, -2, -3}, {9, -2, 3}, {9, 2, -3},
        // from - s, to - s, to + s with s = normalise(n x (to - from)) * w / 2 = (0, 1, 0)
        {0, -1, 0}, {4, -1, 0}, {4, 1, 0}, {4, 1, 0}, {0, 1, 0}, {0, -1, 0}};
    const size_t picks[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 42, 43, 44, 45, 46, 47};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(tri_test_position(atom.vertices()[picks[i]]), expected[i]) << picks[i];
}

TEST(TriDrawerPrimitives, DiscAndTorusStayOnTheirCircles) {
    TriDrawer drawer;
    TriDrawerAtom& atom = *drawer.get_atom({}, 0, 1.0f);
    const Vector3 centre{1, 1, 1};
    const Vector3 normal = kvl::normalized_or_zero({1, 2, 3});
    atom.add_disc(centre, 2.0f, 7, 1, normal);
    for (size_t i = 0; i < atom.vertices().size(); ++i) {
        const Vector3 offset = tri_test_position(atom.vertices()[i]) - centre;
        EXPECT_NEAR(kvl::dot(offset, normal), 0.0f, 1e-5f);
        EXPECT_NEAR(offset.length(), i % 3 == 0 ? 0.0f : 2.0f, 1e-5f);
    }
    TriDrawerAtom& torus = *drawer.get_atom({}, 0, 5.0f);
    torus.add_torus(centre, 3.0f, 0.5f, 1, normal, 5, 6);
    for (const auto& v : torus.vertices()) {
        const Vector3 offset = tri_test_position(v) - centre;
        const float height = kvl::dot(offset, normal);
        const float across = (offset - normal * height).length();
        EXPECT_NEAR(std::hypot(across - 3.0f, height), 0.5f, 1e-4f);
    }
}

TEST(TriDrawerText, GlyphQuadsFollowThePenWithTheirTextureCorners) {
    kvl_test::TextFixtureFont font(20, 20, 1, 100, 50);
    font.add('H', kvl_test::fixture_glyph(12, 10, 16, 20, 10));
    font.add('i', kvl_test::fixture_glyph(6, 4, 16, 40, 10));
    TriDrawer drawer;
    TriDrawerAtom& atom = *drawer.get_atom({}, 0, 1.0f);
    // Height 40 on a line of 20: scale 2. Right is +x, down is -y.
    atom.add_text({100, 100, 0}, {1, 0, 0}, {0, -1, 0}, 40.0f, font, "Hi", 9);
    ASSERT_EQ(atom.vertices().size(), 12u);
    const struct {
        size_t index;
        Vector3 position;
        float u, v;
    } cases[] = {
        {0, {100, 100, 0}, 0.2f, 0.2f},   // H top left
        {2, {120, 68, 0}, 0.3f, 0.52f},   // H bottom right
        {4, {100, 68, 0}, 0.2f, 0.52f},   // H bottom left
        {6, {124, 100, 0}, 0.4f, 0.2f},   // i top left, after an advance of 12 * 2
        {7, {132, 100, 0}, 0.44f, 0.2f},  // i top right
    };
    for (const auto& c : cases) {
        const auto& v = atom.vertices()[c.index];
        EXPECT_EQ(tri_test_position(v), c.position) << c.index;
        EXPECT_FLOAT_EQ(v.uv[0], c.u) << c.index;
        EXPECT_FLOAT_EQ(v.uv[1], c.v) << c.index;
        EXPECT_EQ(v.color, 9u);
    }
}

TEST(TriDrawerText, AFontOfSeveralTexturesIsRefusedWithTheAtomIdle) {
    kvl_test::TextFixtureFont font(20, 20, 2);
    font.add('H', kvl_test::fixture_glyph(12, 10, 16));
    TriDrawer drawer;
    TriDrawerAtom& atom = *drawer.get_atom({}, 0, 1.0f);
    const std::string error =
        kvl_test::error_of([&] { atom.add_text({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 20, font, "H", 1); });
    EXPECT_NE(error.find("num_textures() == 1"), std::string::npos) << error;
    EXPECT_NE(error.find("Does not support multitextured fonts"), std::string::npos) << error;
    EXPECT_EQ(atom.drawing(), 0);
    EXPECT_TRUE(atom.vertices().empty());
}

TEST(TriDrawerAgeing, AtomsRetireWhenTheirLifetimeRunsOutAndAreReusedAFrameLater) {
    TriDrawer drawer;
    TriDrawerAtom* brief = drawer.get_atom({}, 0, 0.0f);
    brief->add_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1);
    TriDrawerAtom* lasting = drawer.get_atom({}, 0, 10.0f);
    TriDrawerAtom* third = drawer.get_atom({}, 0, 40.0f);

    drawer.age_atoms(0.016f);
    EXPECT_EQ(drawer.retired(), std::vector<TriDrawerAtom*>{brief});
    EXPECT_EQ(drawer.active(), (std::vector<TriDrawerAtom*>{lasting, third}));
    EXPECT_TRUE(drawer.free_atoms().empty());
    EXPECT_NE(drawer.get_atom({}, 0, 0.0f), brief) << "not reused in the frame it retired";
    EXPECT_FLOAT_EQ(lasting->lifetime(), 10.0f - 0.016f);

    drawer.age_atoms(0.016f);
    EXPECT_EQ(drawer.free_atoms().size(), 1u);
    TriDrawerSettings other;
    other.mode = 3;
    TriDrawerAtom* reused = drawer.get_atom(other, 0, 2.0f);
    EXPECT_EQ(reused, brief);
    EXPECT_TRUE(reused->vertices().empty());
    EXPECT_EQ(reused->settings().mode, 3u);
    EXPECT_EQ(reused->lifetime(), 2.0f);
}

// Answers a template for the overlay names and for "Glow", counting look-ups.
class TriTestTemplates : public kvl::ModelTemplateSource {
public:
    kvl::RenderTemplate* find(kvl::idstring name) override {
        ++lookups;
        if (name == kvl::idstring("OverlayVertexColor"))
            return &plain;
        if (name == kvl::idstring("OverlayVertexColorTextured"))
            return &textured;
        return name == kvl::idstring("Glow") ? &glow : nullptr;
    }
    uint32_t generation() const override { return current; }
    const std::vector<kvl::idstring>& technique_names() const override { return names; }

    kvl::RenderTemplate plain, textured, glow;
    uint32_t current = 1;
    int lookups = 0;
    std::vector<kvl::idstring> names;
};

class TriDrawerDrawing : public ::testing::Test {
protected:
    void SetUp() override { kvl::model_render_context().templates = &templates; }
    void TearDown() override { kvl::model_render_context().templates = nullptr; }

    TriTestTemplates templates;
    kvl_test::RecordingRenderDevice device;
};

TEST_F(TriDrawerDrawing, NonEmptyAtomsAreSubmittedWithTheirTemplateAndRasterizerWords) {
    struct NoVariables : kvl::CustomSP {
        uint32_t variable_type(kvl::idstring) override { return kvl::VARIABLE_NONE; }
    } custom;
    TriDrawerSettings textured;
    textured.custom_source = &custom;
    textured.rasterizer[0] = 7;
    textured.rasterizer[1] = 8;
    textured.rasterizer[2] = 9;
    textured.rasterizer[3] = 10;
    TriDrawerSettings glow;
    glow.template_name = kvl::idstring("Glow");
    const struct {
        TriDrawerSettings settings;
        int triangles;
        kvl::RenderTemplate* expected;
    } cases[] = {{{}, 2, &templates.plain}, {textured, 1, &templates.textured}, {glow, 0, nullptr}};

    TriDrawer drawer;
    std::vector<TriDrawerAtom*> atoms;
    for (const auto& c : cases) {
        atoms.push_back(drawer.get_atom(c.settings, 0, 1.0f));
        for (int i = 0; i < c.triangles; ++i)
            atoms.back()->add_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1);
    }
    drawer.draw(device);
    ASSERT_EQ(device.submissions.size(), 2u) << "an empty atom is not submitted";
    for (size_t i = 0; i < 2; ++i) {
        const kvl::RenderAtom& atom = device.submissions[i].atom;
        EXPECT_FALSE(device.submissions[i].indexed);
        EXPECT_EQ(atom.primitive_count, static_cast<uint32_t>(cases[i].triangles));
        EXPECT_EQ(atom.render_template, cases[i].expected);
        EXPECT_EQ(atom.primitive_kind, 3u);
        EXPECT_EQ(atom.instance_key, kvl::idstring("TriDrawerAtom"));
        ASSERT_EQ(atom.geometry.size(), 1u);
        EXPECT_EQ(atom.geometry[0], atoms[i]);
    }
    kvl::RasterizerSP& r = *atoms[1]->shader_parameters().rasterizer_source();
    EXPECT_EQ(r.fill_mode(), 2u);
    EXPECT_EQ(r.depth_mode(), 7u);
    EXPECT_EQ(r.source_blend(), 8u);
    EXPECT_EQ(r.destination_blend(), 9u);
    EXPECT_EQ(r.texture_wrap(0), 10u);
    EXPECT_EQ(atoms[1]->shader_parameters().custom_source(), &custom);

    const int lookups = templates.lookups;
    drawer.draw(device);
    EXPECT_EQ(templates.lookups, lookups) << "templates are kept until the database changes";
    templates.current = 2;
    drawer.draw(device);
    EXPECT_EQ(templates.lookups, lookups + 3);
}

TEST_F(TriDrawerDrawing, ThreadedRenderingDrawsWhatTheFreezeCopied) {
    kvl::RenderStateFreezer freezer(true);
    TriDrawer drawer;
    TriDrawerAtom& atom = *drawer.get_atom({}, 0, 1.0f);
    atom.add_quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, 1);
    const uint32_t version = atom.version();
    drawer.draw(device);
    EXPECT_TRUE(device.submissions.empty()) << "nothing copied for the render side yet";
    EXPECT_TRUE(atom.render_vertices().empty());

    freezer.freeze(false);
    EXPECT_EQ(atom.render_vertices().size(), 6u);
    EXPECT_GT(atom.version(), version) << "the device fetches the new vertices";
    atom.add_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1);
    drawer.draw(device);
    ASSERT_EQ(device.submissions.size(), 1u);
    EXPECT_EQ(device.submissions[0].atom.primitive_count, 2u);

    drawer.age_atoms(2.0f);
    freezer.freeze(false);
    drawer.draw(device);
    EXPECT_EQ(device.submissions.size(), 1u) << "a retired atom leaves the render list";
}

// Shaders that read their texture as a material channel ("diffuse_texture",
// as the text shader does) get the custom source's texture of that name.
TEST(TriDrawerTextures, AChannelOfATexturedAtomIsTheCustomSourcesTextureOfItsName) {
    struct Pages : kvl::CustomSP {
        uint32_t variable_type(kvl::idstring) override { return kvl::VARIABLE_TEXTURE; }
        const kvl::Texture* texture(kvl::idstring name) override {
            asked.push_back(name);
            return name == kvl::idstring("diffuse_texture") ? &page : nullptr;
        }
        kvl::CubicTexture page;
        std::vector<kvl::idstring> asked;
    } pages;
    TriDrawerSettings textured;
    textured.custom_source = &pages;
    TriDrawer drawer;
    TriDrawerAtom* atom = drawer.get_atom(textured, 0, 1.0f);
    EXPECT_EQ(atom->shader_parameters().texture(0), &pages.page);
    EXPECT_EQ(atom->shader_parameters().texture(3), nullptr);
    EXPECT_EQ(pages.asked, (std::vector<kvl::idstring>{kvl::idstring("diffuse_texture"),
                                                       kvl::idstring("opacity_texture")}));
    EXPECT_EQ(atom->shader_parameters().texture(4), nullptr) << "no channel of that index";
    // Plain colour has no textures.
    TriDrawerAtom* plain = drawer.get_atom(TriDrawerSettings{}, 0, 1.0f);
    EXPECT_EQ(plain->shader_parameters().texture(0), nullptr);
}

TEST(TriDrawerScreenSpace, AScreenSpaceAtomIgnoresTheCamera) {
    kvl::RenderingEnvironment environment(false);
    kvl::Camera camera;
    camera.apply_controllers();
    environment.camera = &camera;
    ASSERT_FALSE(camera.render_projection() == kvl::Matrix4::identity());
    TriDrawerSettings screen;
    screen.screen_space = 1;
    TriDrawer drawer;
    TriDrawerAtom::ShaderParameters& world = drawer.get_atom({}, 0, 1.0f)->shader_parameters();
    TriDrawerAtom::ShaderParameters& flat = drawer.get_atom(screen, 0, 1.0f)->shader_parameters();
    EXPECT_EQ(&world.view(), &camera.render_view());
    EXPECT_EQ(&world.projection(), &camera.render_projection());
    kvl::Matrix4 zeroed = kvl::Matrix4::identity();
    zeroed.m[2][2] = 0;
    EXPECT_TRUE(flat.view() == kvl::Matrix4::identity());
    EXPECT_TRUE(flat.projection() == zeroed);
    EXPECT_TRUE(flat.world() == kvl::Matrix4::identity());
}

} // namespace
