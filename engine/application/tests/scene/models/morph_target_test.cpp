// Morph targets over hand-built models of two vertices: the base, two
// expressions A and B and a plain node. The streams the base model draws,
// the weights the shader reads, the packed vertices, the script entry's
// pairs and the construction errors; under threading the new expressions
// reach the model only at the freeze.
#include "scene/models/morph_target.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/materials/material.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/script/lua_boundary.h"

#include "lauxlib.h"
#include "lualib.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morph_target_test {

using kvl::idstring;
using testing::HasSubstr;

// Two vertices; every value is offset + its place, so each model's are its own.
struct MeshModel {
    explicit MeshModel(const char* name, float offset)
        : geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION},
                    {kvl::CT_FLOAT2, kvl::CK_UV0},
                    {kvl::CT_FLOAT3, kvl::CK_NORMAL},
                    {kvl::CT_FLOAT3, kvl::CK_TANGENT}},
                   2) {
        const kvl::vertexstream views(geometry);
        float value = offset;
        for (const kvl::vertexstream::channel_base& view : views.channels())
            for (uint32_t i = 0; i < 2; ++i)
                for (uint32_t f = 0; f < view.stride / 4; ++f)
                    reinterpret_cast<float*>(view.element(i))[f] = value++;
        producer.set_geometry(&geometry);
        kvl::RenderAtom atom;
        atom.geometry = {&producer};
        model.set_name(idstring(name));
        model.set_atoms({atom}, {&material});
    }
    kvl::Geometry geometry;
    kvl::PassThroughGP producer;
    kvl::Material material;
    kvl::Model model;
};

class MorphTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto* each : {&base, &a, &b})
            objects[each->model.name()] = &each->model;
        node.set_name(idstring("node"));
        objects[idstring("node")] = &node;
    }
    MorphTarget::ObjectLookup lookup() {
        return [this](idstring name) -> kvl::Object3D* {
            const auto found = objects.find(name);
            return found == objects.end() ? nullptr : found->second;
        };
    }
    static MorphTargetDescription face(const char* base_name = "base", bool with_base = true) {
        MorphTargetDescription d;
        d.name = idstring("face");
        d.base = idstring(base_name);
        if (with_base)
            d.expressions.push_back({idstring("rest"), idstring("base")});
        d.expressions.push_back({idstring("A"), idstring("a")});
        d.expressions.push_back({idstring("B"), idstring("b")});
        return d;
    }
    std::vector<kvl::GeometryProducer*> streams() const { return base.model.atoms().front().geometry; }
    // Runs set_expressions_from_script over the chunk's results, as the unit
    // method hands them on after the target's name; the error text or "".
    std::string from_script(MorphTarget& target, const std::string& arguments) {
        lua_State* L = luaL_newstate();
        std::string error;
        if (luaL_loadstring(L, ("return 'face'" + (arguments.empty() ? "" : ", " + arguments)).c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
            error = lua_tostring(L, -1);
        else
            try {
                target.set_expressions_from_script(L, 1, lua_gettop(L));
            } catch (const std::exception& e) {
                error = e.what();
            }
        lua_close(L);
        return error;
    }

    MeshModel base{"base", 0.0f}, a{"a", 100.0f}, b{"b", 200.0f};
    kvl::Object3D node;
    std::map<idstring, kvl::Object3D*> objects;
};

TEST_F(MorphTargetTest, ANewTargetShowsTheBaseExpressionAtFullWeight) {
    MorphTarget target(face(), lookup());
    EXPECT_EQ(target.base_expression(), idstring("rest"));
    EXPECT_EQ(target.weights(), (std::vector<float>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(streams(), (std::vector<kvl::GeometryProducer*>{target.base_geometry(),
                                                              target.expression_geometry(idstring("rest")),
                                                              target.spare_geometry(1), target.spare_geometry(2)}));
}

TEST_F(MorphTargetTest, ScriptPairsSetTheStreamsAndTheWeights) {
    MorphTarget target(face(), lookup());
    MorphTarget::Geometry* A = target.expression_geometry(idstring("A"));
    MorphTarget::Geometry* B = target.expression_geometry(idstring("B"));
    ASSERT_EQ(from_script(target, "'A', 0.5, 'B', 0.5"), "");
    EXPECT_EQ(target.weights(), (std::vector<float>{0.5f, 0.5f, 0.0f}));
    EXPECT_EQ(streams(), (std::vector<kvl::GeometryProducer*>{target.base_geometry(), A, B, target.spare_geometry(2)}));
    EXPECT_EQ(A->stream(), 0u);
    EXPECT_EQ(B->stream(), 1u);

    const struct {
        const char* arguments;
        std::vector<float> weights;
        size_t active;
    } cases[] = {
        {"'A', 0, 'B', 0", {1.0f, 0.0f, 0.0f}, 1},      // all zero: the base
        {"", {1.0f, 0.0f, 0.0f}, 1},                    // no pairs: the base
        {"'B', 0.25, 'A'", {0.25f, 0.0f, 0.0f}, 1},     // a trailing name is ignored
        {"'A', 0.2, 'B', 0.3, 'rest', 0.5", {0.2f, 0.3f, 0.5f}, 3},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(from_script(target, c.arguments), "") << c.arguments;
        EXPECT_EQ(target.weights(), c.weights) << c.arguments;
        EXPECT_EQ(target.active_expressions().size(), c.active) << c.arguments;
    }
    EXPECT_EQ(target.active_expressions().front().first, idstring("A"));

    // Four pairs fail and leave the previous expressions.
    EXPECT_THAT(from_script(target, "'A', 0.1, 'B', 0.1, 'rest', 0.1, 'A', 0.1"),
                HasSubstr("Exceeding max number of simultaneous expressions supported (3)"));
    EXPECT_EQ(target.weights(), (std::vector<float>{0.2f, 0.3f, 0.5f}));
    EXPECT_THAT(from_script(target, "'C', 1"), HasSubstr("Could not find expression: C in expression db. "));
    EXPECT_EQ(target.weights(), (std::vector<float>{0.2f, 0.3f, 0.5f}));
    // An empty list given directly stands for the base.
    target.set_expressions({});
    EXPECT_EQ(target.active_expressions(), (MorphExpressions{{idstring("rest"), 1.0f}}));
}

TEST_F(MorphTargetTest, TheShaderParametersAnswerTheWeights) {
    MorphTarget target(face(), lookup());
    target.set_expressions({{idstring("A"), 0.25f}, {idstring("B"), 0.75f}});
    kvl::CustomSP& sp = target.shader_parameters();
    EXPECT_EQ(sp.variable_type(idstring("weights")), uint32_t(kvl::VARIABLE_SCALAR_LIST));
    EXPECT_EQ(sp.variable_type(idstring("weight1")), uint32_t(kvl::VARIABLE_SCALAR));
    EXPECT_EQ(sp.variable_type(idstring("weight3")), uint32_t(kvl::VARIABLE_NONE));
    uint32_t count = 0;
    const float* weights = sp.scalar_list(idstring("weights"), count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::vector<float>(weights, weights + 3), (std::vector<float>{0.25f, 0.75f, 0.0f}));
    EXPECT_EQ(sp.scalar(idstring("weight0")), 0.25f);
    EXPECT_EQ(sp.scalar(idstring("weight2")), 0.0f);
    try {
        sp.scalar(idstring("weight3"));
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("[CustomSP] Failed finding scalar variable: weight3"));
    }
}

TEST_F(MorphTargetTest, TheStreamsPackTheBasesOtherChannelsAndEachExpressionsShape) {
    MorphTarget target(face(), lookup());
    target.set_expressions({{idstring("B"), 0.5f}, {idstring("A"), 0.5f}});
    kvl::ChannelList layout;
    uint32_t count = 0;
    target.base_geometry()->describe(layout, count);
    EXPECT_EQ(layout, (kvl::ChannelList{{kvl::CT_FLOAT2, kvl::CK_UV0}}));
    EXPECT_EQ(count, 2u);
    std::vector<float> uv(4, -1.0f);
    target.base_geometry()->produce(uv.data(), 0, 2);
    // The base's values: positions 0 to 5, then the coordinates 6 to 9.
    EXPECT_EQ(uv, (std::vector<float>{6, 7, 8, 9}));

    // A in stream 1: position1, tangent1 and normal1 from its own channels.
    // Without a colour the tangent's w is 0; without a binormal the normal's
    // w is +1. A's normals are 110 to 115 and its tangents 116 to 121.
    MorphTarget::Geometry* A = target.expression_geometry(idstring("A"));
    A->describe(layout, count);
    EXPECT_EQ(layout, (kvl::ChannelList{{kvl::CT_FLOAT3, kvl::CK_POSITION1},
                                        {kvl::CT_FLOAT4, kvl::CK_TANGENT1},
                                        {kvl::CT_FLOAT4, kvl::CK_NORMAL1}}));
    std::vector<float> vertices(22, -1.0f);
    A->produce(vertices.data(), 0, 2);
    EXPECT_EQ(vertices, (std::vector<float>{100, 101, 102, 116, 117, 118, 0, 110, 111, 112, 1,
                                            103, 104, 105, 119, 120, 121, 0, 113, 114, 115, 1}));
}

// One vertex of position, normal, tangent, binormal and, when asked, a
// colour; the model's first stream as a morph target reads it.
struct FrameModel {
    FrameModel(kvl::Vector3 normal, kvl::Vector3 tangent, kvl::Vector3 binormal, const uint32_t* colour)
        : geometry(channels(colour != nullptr), 1) {
        const kvl::vertexstream views(geometry);
        views.find_channel(kvl::CK_POSITION).at<kvl::Vector3>(0) = {7.0f, 8.0f, 9.0f};
        views.find_channel(kvl::CK_NORMAL).at<kvl::Vector3>(0) = normal;
        views.find_channel(kvl::CK_TANGENT).at<kvl::Vector3>(0) = tangent;
        views.find_channel(kvl::CK_BINORMAL).at<kvl::Vector3>(0) = binormal;
        if (colour)
            views.find_channel(kvl::CK_COLOR0).at<uint32_t>(0) = *colour;
        producer.set_geometry(&geometry);
        kvl::RenderAtom atom;
        atom.geometry = {&producer};
        model.set_atoms({atom}, {&material});
    }
    static kvl::ChannelList channels(bool colour) {
        kvl::ChannelList list{{kvl::CT_FLOAT3, kvl::CK_POSITION},
                              {kvl::CT_FLOAT3, kvl::CK_NORMAL},
                              {kvl::CT_FLOAT3, kvl::CK_TANGENT},
                              {kvl::CT_FLOAT3, kvl::CK_BINORMAL}};
        if (colour)
            list.push_back({kvl::CT_COLOR32, kvl::CK_COLOR0});
        return list;
    }
    kvl::Geometry geometry;
    kvl::PassThroughGP producer;
    kvl::Material material;
    kvl::Model model;
};

TEST(MorphTargetGeometry, AnExpressionCarriesTheColoursAlphaAndTheFramesHandedness) {
    const uint32_t half_alpha = 0x80FF0000u, opaque = 0xFF123456u, clear = 0x00FFFFFFu;
    // Tangent x times normal z is -y: a binormal along -y is right-handed.
    const kvl::Vector3 x{1, 0, 0}, z{0, 0, 1}, y{0, 1, 0}, minus_y{0, -1, 0};
    struct Case {
        kvl::Vector3 normal, tangent, binormal;
        const uint32_t* colour;
        float tangent_w, normal_w;
        const char* what;
    } cases[] = {
        {z, x, minus_y, nullptr, 0.0f, 1.0f, "no colour, right-handed"},
        {z, x, y, nullptr, 0.0f, -1.0f, "no colour, left-handed"},
        {z, x, y, &half_alpha, 128.0f / 255.0f, -1.0f, "alpha 128"},
        {z, x, minus_y, &opaque, 1.0f, 1.0f, "alpha 255"},
        {z, x, minus_y, &clear, 0.0f, 1.0f, "alpha 0"},
        {z, {0, 0, 2}, y, nullptr, 0.0f, 1.0f, "tangent parallel to the normal"},
        {z, {0.00001f, 0, 1}, y, nullptr, 0.0f, 1.0f, "a frame too thin to tell"},
        {{0, 0, 3}, {2, 0, 0}, {0, 5, 0}, nullptr, 0.0f, -1.0f, "lengths do not count"},
    };
    for (const Case& c : cases) {
        FrameModel source(c.normal, c.tangent, c.binormal, c.colour);
        MorphTarget::Geometry expression(source.model, false, 1);
        float vertex[11];
        std::fill(std::begin(vertex), std::end(vertex), -9.0f);
        expression.produce(vertex, 0, 1);
        const float expected[11] = {7, 8, 9, c.tangent.x, c.tangent.y, c.tangent.z, c.tangent_w,
                                    c.normal.x, c.normal.y, c.normal.z, c.normal_w};
        for (int i = 0; i < 11; ++i)
            EXPECT_FLOAT_EQ(vertex[i], expected[i]) << c.what << ": float " << i;
    }
}

TEST(MorphTargetGeometry, TheBaseCopiesItsOtherChannelsUnchanged) {
    const uint32_t colour = 0x80FF7F01u;
    FrameModel source({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, &colour);
    MorphTarget::Geometry base(source.model, true, 0);
    kvl::ChannelList layout;
    uint32_t count = 0;
    base.describe(layout, count);
    EXPECT_EQ(layout, (kvl::ChannelList{{kvl::CT_COLOR32, kvl::CK_COLOR0}}));
    uint32_t produced = 0;
    base.produce(&produced, 0, 1);
    EXPECT_EQ(produced, colour);
}

TEST_F(MorphTargetTest, ConstructionRefusesMissingModelsAndABaseWithoutAnExpression) {
    MorphTargetDescription missing_object = face();
    missing_object.expressions.push_back({idstring("C"), idstring("nowhere")});
    MorphTargetDescription not_a_model = face();
    not_a_model.expressions.push_back({idstring("D"), idstring("node")});
    const struct {
        MorphTargetDescription description;
        const char* message;
    } cases[] = {
        {face("nobase"), "Could not find base model to use for morph target: nobase"},
        {face("node"), "Could not find base model to use for morph target: node"},
        {missing_object, "Could not find object: nowhere for expression: C"},
        {not_a_model, "Could not find object: node for expression: D"},
        {face("base", false), "No expression of morph target face shows its base model: base"},
    };
    for (const auto& c : cases)
        try {
            MorphTarget target(c.description, lookup());
            ADD_FAILURE() << c.message;
        } catch (const std::exception& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
}

TEST(MorphTargetThreads, NewExpressionsReachTheModelAtTheFreeze) {
    kvl::RenderStateFreezer freezer(true);
    MeshModel base{"base", 0.0f}, a{"a", 100.0f};
    std::map<idstring, kvl::Object3D*> objects{{idstring("base"), &base.model}, {idstring("a"), &a.model}};
    MorphTargetDescription d;
    d.name = idstring("face");
    d.base = idstring("base");
    d.expressions = {{idstring("rest"), idstring("base")}, {idstring("A"), idstring("a")}};
    MorphTarget target(d, [&objects](idstring name) { return objects.count(name) ? objects[name] : nullptr; });
    freezer.freeze(false);
    EXPECT_EQ(base.model.atoms().front().geometry.at(1), target.expression_geometry(idstring("rest")));
    target.set_expressions({{idstring("A"), 0.5f}});
    EXPECT_EQ(base.model.atoms().front().geometry.at(1), target.expression_geometry(idstring("rest")));
    EXPECT_EQ(target.weights()[0], 1.0f);
    freezer.freeze(false);
    EXPECT_EQ(base.model.atoms().front().geometry.at(1), target.expression_geometry(idstring("A")));
    EXPECT_EQ(target.weights()[0], 0.5f);
}

} // namespace morph_target_test
