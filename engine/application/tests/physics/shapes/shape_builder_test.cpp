// Shapes of bodies from model objects and from script arguments, on the real
// library: the sizes, poses and masses each shape kind gets, and what is
// left out with its message.
#include "../body_models.h"
#include "../physics_fixture.h"

#include "physics/bodies/body_builder.h"
#include "physics/shapes/collision_mesh_db.h"

#include "../../../../korvelx/tests/files/temp_folder.h"

#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/log.h"

#include "pc_d3d9_device/device/d3d_render_device.h"

#include "platform/physics/memory_streams.h"
#include "platform/physics/nx_cooking.h"

#include "lauxlib.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

using body_test::BodyMesh;
using body_test::BodyModels;

constexpr float pi = 3.14159265358979f;
const std::string owner = "units\\crate\\crate.korvel";

// A settings file with a global skin width of 3 cm.
struct SkinWidthSettings {
    SkinWidthSettings() {
        folder.write("physics_settings.xml", R"(<s><physics parameter="skin_width" value="3"/></s>)");
        stack.settings->load(folder / "physics_settings.xml");
        stack.start(true);
    }
    kvl_test::TempFolder folder;
    physics_test::PhysicsStack stack;
};

class ShapeBuilderTest : public ::testing::Test {
protected:
    ShapeBuilderTest() {
        // A 20 cm cube 1 m along x; a flat square; a 10 x 20 x 40 slab.
        BodyMesh cube = body_test::box_mesh("cube", {-10, -10, -10}, {10, 10, 10});
        cube.position = {100, 0, 0};
        BodyMesh flat = body_test::box_mesh("flat", {-10, -10, 0}, {10, 10, 0});
        BodyMesh slab = body_test::box_mesh("slab", {-5, -10, -20}, {5, 10, 20});
        models = std::make_unique<BodyModels>(std::vector<BodyMesh>{cube, flat, slab});
    }
    ~ShapeBuilderTest() override { forget(*models); }
    // The cache's entries of the models and the device's accessors over them
    // go while the models live.
    static void forget(BodyModels& gone) {
        CollisionMeshDB::MeshGeometry::purge_owner(CollisionMeshDB::mesh_geometry_cache(), &gone.database);
        kvl::release_all(kvl::deferred_release_list());
    }

    std::unique_ptr<BodyBuilder> builder(const char* body_name = "crate") {
        auto made = std::make_unique<BodyBuilder>(&owner);
        made->set_owner_name(owner);
        made->set_body_name(kvl::idstring(body_name));
        return made;
    }
    static ShapeTemplate entry(ShapeType type, float mass = -1.0f) {
        ShapeTemplate shape;
        shape.type = type;
        shape.mass = mass;
        return shape;
    }
    kvl::Model& model(const char* name) { return models->model(name); }

    kvl::RenderDeviceResourceInterface resources;
    kvl::wd3d::D3DRenderDevice device;
    SkinWidthSettings physics;
    kvl::LogCapture log;
    std::unique_ptr<BodyModels> models;
    kvl::Archive no_cooked_file;
};

const NxSphereShapeDesc& sphere_of(const BodyBuilder& b, size_t i = 0) {
    return dynamic_cast<const NxSphereShapeDesc&>(*b.shape_entries().at(i).desc);
}

TEST_F(ShapeBuilderTest, PointMassesOnlyWithAMass) {
    auto b = builder();
    b->add_shape(model("cube"), entry(ShapeType::NONE, 0.0f), no_cooked_file);
    EXPECT_TRUE(b->shape_entries().empty());
    EXPECT_TRUE(log.lines().empty());
    // Not even a model is needed.
    kvl::Object3D marker;
    marker.set_local_position({0, 0, 50});
    marker.update_world_transform();
    b->add_shape(marker, entry(ShapeType::NONE, 5.0f), no_cooked_file);
    ASSERT_EQ(b->shape_entries().size(), 1u);
    const NxSphereShapeDesc& point = sphere_of(*b);
    // 1 cm, the skin inside it, at the object's origin, never colliding.
    EXPECT_FLOAT_EQ(point.radius, 0.01f);
    EXPECT_FLOAT_EQ(point.localPose.t.z, 0.5f);
    EXPECT_FLOAT_EQ(point.mass, 5.0f);
    EXPECT_FALSE(b->shape_entries()[0].enabled);
    EXPECT_FLOAT_EQ(b->total_mass(), 5.0f);
    EXPECT_FLOAT_EQ(b->total_volume(), 4.0f / 3.0f * pi * 1e-6f);
    EXPECT_EQ(b->shape_entries()[0].object_name, marker.name());
}

TEST_F(ShapeBuilderTest, SkinWidthByBodyNameAndEntry) {
    const float radius = std::sqrt(300.0f); // the cube's bounding radius
    const struct {
        const char* body;
        float entry_skin;
        float skin;
    } cases[] = {
        {"crate", -1.0f, 3.0f},       {"ragdoll_arm", -1.0f, 1.0f}, {"rag", -1.0f, 1.0f},
        {"Rag_arm", -1.0f, 3.0f},     {"ra", -1.0f, 3.0f},          {"crate", -1.5f, -1.5f},
        {"crate", 0.0f, 0.0f},        {"rag_doll", 5.0f, 3.0f},     {"ragdoll_arm", 1.0f, -1.0f},
    };
    for (const auto& c : cases) {
        auto b = builder(c.body);
        ShapeTemplate shape = entry(ShapeType::SPHERE);
        shape.skin_width = c.entry_skin;
        b->add_shape(model("cube"), shape, no_cooked_file);
        ASSERT_EQ(b->shape_entries().size(), 1u) << c.body << " " << c.entry_skin;
        // The skin lies inside the sphere: only a skin below 0 changes it.
        EXPECT_NEAR(sphere_of(*b).radius, (radius + std::min(c.skin, 0.0f)) * 0.01f, 1e-6f)
            << c.body << " " << c.entry_skin;
        // The extent leaves the skin out.
        EXPECT_NEAR(b->max_extent(), radius * 0.01f, 1e-6f) << c.body;
        EXPECT_TRUE(b->shape_entries()[0].enabled);
    }
}

TEST_F(ShapeBuilderTest, BoxesOfFlatObjectsKeepSomeThickness) {
    auto b = builder();
    b->add_shape(model("flat"), entry(ShapeType::BOX), no_cooked_file);
    ASSERT_EQ(b->shape_entries().size(), 1u);
    const auto& box = dynamic_cast<const NxBoxShapeDesc&>(*b->shape_entries()[0].desc);
    // The model's own half sizes; the flat side a millimetre either side
    // of the model's plane, not the skin's 3 cm.
    EXPECT_FLOAT_EQ(box.dimensions.x, 0.1f);
    EXPECT_FLOAT_EQ(box.dimensions.z, 0.001f);
    // Extent values: half sizes of at least 1 cm, no skin.
    EXPECT_FLOAT_EQ(b->total_volume(), 8.0f * 0.1f * 0.1f * 0.01f);
    EXPECT_FLOAT_EQ(b->total_area(), 8.0f * (0.01f + 0.001f + 0.001f));
    EXPECT_FLOAT_EQ(b->max_extent(), std::sqrt(0.01f + 0.01f + 0.0001f));
    // Density 1000 for the library to weigh; the builder counts the box's.
    EXPECT_FLOAT_EQ(box.density, 1000.0f);
    EXPECT_FLOAT_EQ(box.mass, -1.0f);
    EXPECT_FLOAT_EQ(b->total_mass(), 0.0008f * 1000.0f);
    EXPECT_EQ(b->bounds_min().z, 0.0f);
    EXPECT_EQ(b->bounds_max().x, 10.0f);

    // A skin below 0 cannot give the flat side a thickness: no valid box.
    auto thin = builder();
    ShapeTemplate shrinking = entry(ShapeType::BOX);
    shrinking.skin_width = -1.5f;
    thin->add_shape(model("flat"), shrinking, no_cooked_file);
    EXPECT_TRUE(thin->shape_entries().empty());
    EXPECT_TRUE(log.contains("ERR", "[BodyBuilder] Could not create a valid shape from flat in " + owner));
    // The totals stay; the mass does not count.
    EXPECT_GT(thin->total_volume(), 0.0f);
    EXPECT_EQ(thin->total_mass(), 0.0f);
}

TEST_F(ShapeBuilderTest, BoxesSitOnTheirBoundsCentreInTheBodyFrame) {
    auto b = builder();
    kvl::Matrix4 frame = kvl::Matrix4::identity();
    frame.set_row(3, {100, 0, 0});
    b->set_frame(frame);
    BodyMesh off_centre = body_test::box_mesh("off", {0, 0, 0}, {20, 10, 4});
    off_centre.position = {130, 0, 0};
    BodyModels more({off_centre});
    b->add_shape(more.model("off"), entry(ShapeType::BOX), no_cooked_file);
    ASSERT_EQ(b->shape_entries().size(), 1u);
    const NxMat34 pose = b->shape_entries()[0].desc->localPose;
    EXPECT_NEAR(pose.t.x, 0.4f, 1e-6f);
    EXPECT_NEAR(pose.t.y, 0.05f, 1e-6f);
    EXPECT_NEAR(pose.t.z, 0.02f, 1e-6f);
    EXPECT_NEAR(b->bounds_min().x, 30.0f, 1e-4f);
    EXPECT_NEAR(b->bounds_max().x, 50.0f, 1e-4f);
    forget(more);
}

TEST_F(ShapeBuilderTest, CapsulesLieAlongTheLongAxis) {
    // A cube: x is the long axis, z the radius axis, the half length 0.01 cm.
    auto b = builder();
    b->add_shape(model("cube"), entry(ShapeType::CAPSULE), no_cooked_file);
    ASSERT_EQ(b->shape_entries().size(), 1u);
    const auto& cube = dynamic_cast<const NxCapsuleShapeDesc&>(*b->shape_entries()[0].desc);
    EXPECT_NEAR(cube.height, 0.0002f, 1e-7f);
    EXPECT_FLOAT_EQ(cube.radius, 0.1f);
    EXPECT_TRUE(cube.localPose.M.getColumn(1) == NxVec3(1, 0, 0));
    EXPECT_TRUE(cube.localPose.M.getColumn(2) == NxVec3(0, 0, -1));
    EXPECT_TRUE(cube.localPose.M.getColumn(0) == NxVec3(0, 1, 0));
    EXPECT_NEAR(cube.localPose.t.x, 1.0f, 1e-6f);

    // The slab: z long (40 cm), x the radius axis (5 cm): a half length of
    // 15 cm, a radius of 5 cm (the skin inside it).
    auto slab = builder();
    slab->add_shape(model("slab"), entry(ShapeType::CAPSULE), no_cooked_file);
    ASSERT_EQ(slab->shape_entries().size(), 1u);
    const auto& capsule = dynamic_cast<const NxCapsuleShapeDesc&>(*slab->shape_entries()[0].desc);
    EXPECT_NEAR(capsule.height, 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ(capsule.radius, 0.05f);
    EXPECT_TRUE(capsule.localPose.M.getColumn(1) == NxVec3(0, 0, 1));
    const float r = 0.05f, h = 0.3f;
    EXPECT_NEAR(slab->max_extent(), 2 * r + h, 1e-6f);
    EXPECT_NEAR(slab->total_volume(), r * r * (4.0f / 3.0f * pi * r + pi * h), 1e-7f);
}

TEST_F(ShapeBuilderTest, ConvexMassesFromMassShellOrDensity) {
    // The cube's box: half sizes 0.1 m, surface 0.24 m², volume 0.008 m³.
    const struct {
        const char* what;
        float mass;
        float shell;
        float density;
        float desc_mass;
        float desc_density;
        float total;
    } cases[] = {
        {"explicit mass", 12.0f, 0.0f, 500.0f, 12.0f, 1.0f, 12.0f},
        {"shell", -1.0f, 2.0f, 500.0f, 2.0f * 0.24f * 500.0f * 0.01f, 1.0f, 2.4f},
        {"material density", -1.0f, 0.0f, 500.0f, -1.0f, 500.0f, 4.0f},
        {"default density", -1.0f, 0.0f, 0.0f, -1.0f, 1000.0f, 8.0f},
    };
    for (const auto& c : cases) {
        auto b = builder();
        ShapeTemplate shape = entry(ShapeType::CONVEX, c.mass);
        shape.shell = c.shell;
        shape.density = c.density;
        b->add_shape(model("cube"), shape, no_cooked_file);
        ASSERT_EQ(b->shape_entries().size(), 1u) << c.what;
        const auto& convex = dynamic_cast<const NxConvexShapeDesc&>(*b->shape_entries()[0].desc);
        EXPECT_NEAR(convex.mass, c.desc_mass, 1e-5f) << c.what;
        EXPECT_FLOAT_EQ(convex.density, c.desc_density) << c.what;
        EXPECT_NEAR(b->total_mass(), c.total, 1e-5f) << c.what;
        ASSERT_EQ(b->convex_meshes().size(), 1u);
    }
    // The hull is in the body frame, at the model's corners (the skin inside).
    auto b = builder();
    b->add_shape(model("cube"), entry(ShapeType::CONVEX), no_cooked_file);
    const NxConvexMesh& hull = *b->convex_meshes().at(0);
    ASSERT_EQ(hull.getCount(0, NX_ARRAY_HULL_VERTICES), 8u);
    const auto* corners = static_cast<const NxVec3*>(hull.getBase(0, NX_ARRAY_VERTICES));
    float largest_x = -1e9f;
    for (int i = 0; i < 8; ++i)
        largest_x = std::max(largest_x, corners[i].x);
    EXPECT_NEAR(largest_x, (100.0f + 10.0f) * 0.01f, 1e-4f);
    EXPECT_TRUE(b->shape_entries()[0].desc->localPose.t == NxVec3());
}

TEST_F(ShapeBuilderTest, MeshesWeighTheirBoxAndCarryTheirFlags) {
    for (bool two_sided : {false, true}) {
        auto b = builder();
        ShapeTemplate shape = entry(ShapeType::MESH);
        shape.two_sided = two_sided;
        b->add_shape(model("cube"), shape, no_cooked_file);
        ASSERT_EQ(b->shape_entries().size(), 1u);
        const auto& mesh = dynamic_cast<const NxTriangleMeshShapeDesc&>(*b->shape_entries()[0].desc);
        EXPECT_EQ(mesh.meshFlags, two_sided ? 3u : 1u);
        // A mass, never a density: the box's volume at 1000 kg/m³.
        EXPECT_FLOAT_EQ(mesh.mass, 8.0f);
        EXPECT_FLOAT_EQ(mesh.density, 1.0f);
        EXPECT_EQ(mesh.skinWidth, 0.0f);
        EXPECT_EQ(mesh.meshPagingMode, NX_MESH_PAGING_AUTO);
        ASSERT_NE(mesh.meshData, nullptr);
        EXPECT_EQ(mesh.meshData->getCount(0, NX_ARRAY_TRIANGLES), 12u);
        const auto* points = static_cast<const NxVec3*>(mesh.meshData->getBase(0, NX_ARRAY_VERTICES));
        // No padding, no skin: the corners themselves, in metres.
        EXPECT_NEAR(points[0].x, 0.9f, 1e-6f);
        EXPECT_EQ(b->triangle_meshes().size(), 1u);
    }
    EXPECT_EQ(physics.stack.physics->sdk()->getNbTriangleMeshes(), 0u);
}

TEST_F(ShapeBuilderTest, ObjectsThatAreNoModelsAndUnknownKinds) {
    auto b = builder();
    kvl::Object3D plain;
    plain.set_name(kvl::idstring("handle"));
    b->add_shape(plain, entry(ShapeType::BOX), no_cooked_file);
    EXPECT_TRUE(b->shape_entries().empty());
    EXPECT_TRUE(log.contains("ERR", "[BodyBuilder] Object handle is not a model. Cannot use it to create a body."));
    try {
        b->add_shape(model("cube"), entry(static_cast<ShapeType>(9)), no_cooked_file);
        FAIL() << "no throw";
    } catch (const kvl::ErrorWithCStack& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("engine/application/source/physics/builder:"), std::string::npos) << text;
        EXPECT_NE(text.find(" 0 Unsupported collision shape"), std::string::npos) << text;
    }
}

TEST_F(ShapeBuilderTest, TotalsAndBoundsGatherEveryShape) {
    auto b = builder();
    b->add_shape(model("cube"), entry(ShapeType::SPHERE), no_cooked_file);
    b->add_shape(model("slab"), entry(ShapeType::BOX), no_cooked_file);
    ASSERT_EQ(b->shape_entries().size(), 2u);
    // The slab's box (0.05, 0.1, 0.2 m) reaches farther than the cube's sphere.
    EXPECT_NEAR(b->max_extent(), std::sqrt(0.0025f + 0.01f + 0.04f), 1e-6f);
    EXPECT_NEAR(b->total_area(), 4 * pi * 0.03f + 8 * (0.05f * 0.1f + 0.1f * 0.2f + 0.2f * 0.05f), 1e-5f);
    EXPECT_TRUE(b->bounds_min() == kvl::Vector3(-5, -10, -20));
    EXPECT_TRUE(b->bounds_max() == kvl::Vector3(110, 10, 20));
}

TEST_F(ShapeBuilderTest, DestructionReleasesTheMeshes) {
    {
        auto b = builder();
        b->add_shape(model("cube"), entry(ShapeType::MESH), no_cooked_file);
        b->add_shape(model("cube"), entry(ShapeType::CONVEX), no_cooked_file);
        EXPECT_EQ(physics.stack.physics->sdk()->getNbTriangleMeshes(), 1u);
        EXPECT_EQ(physics.stack.physics->sdk()->getNbConvexMeshes(), 1u);
    }
    // No step runs: the queue released them at once.
    EXPECT_EQ(physics.stack.physics->sdk()->getNbTriangleMeshes(), 0u);
    EXPECT_EQ(physics.stack.physics->sdk()->getNbConvexMeshes(), 0u);
}

TEST_F(ShapeBuilderTest, TooManyPositionsLeaveTheMeshOut) {
    BodyMesh terrain;
    terrain.name = "terrain";
    for (int i = 0; i < 70000; ++i)
        terrain.positions.push_back({float(i % 300), float(i / 300), float(i % 7)});
    BodyModels big({terrain});
    auto b = builder();
    b->add_shape(model("cube"), entry(ShapeType::SPHERE), no_cooked_file);
    b->add_shape(big.model("terrain"), entry(ShapeType::MESH), no_cooked_file);
    b->add_shape(big.model("terrain"), entry(ShapeType::CONVEX), no_cooked_file);
    // The body keeps its other shapes.
    ASSERT_EQ(b->shape_entries().size(), 1u);
    EXPECT_TRUE(log.contains("ERR", "no collision mesh for terrain"));
    EXPECT_TRUE(b->triangle_meshes().empty());
    forget(big);
}

TEST_F(ShapeBuilderTest, CookedFileGivesTheMeshesInOrder) {
    // The data compiler's records for cube and slab, cooked from squares:
    // what the file holds is what the body gets.
    auto record = [](const std::string& name, float half) {
        const std::vector<kvl::Vector3> points{{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
        const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
        NxTriangleMeshDesc desc;
        desc.numVertices = 4;
        desc.numTriangles = 2;
        desc.pointStrideBytes = 12;
        desc.triangleStrideBytes = 6;
        desc.points = points.data();
        desc.triangles = indices;
        desc.flags = NX_MF_16_BIT_INDICES;
        MemoryWriteBuffer cooked;
        EXPECT_TRUE(NxCookTriangleMesh(desc, cooked));
        std::string bytes = name + '\0';
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((cooked.size() >> (8 * i)) & 0xFF);
        return bytes + std::string(reinterpret_cast<const char*>(cooked.data()), cooked.size());
    };
    kvl::Archive cooked = kvl::test::archive_of(record("cube", 1.0f) + record("slab", 2.0f), "crate.cooked");
    // Meshes from the file never touch the model's geometry: no device needed.
    kvl::RenderDeviceResourceInterface::unregister_device(&device);
    auto b = builder();
    b->add_shape(model("cube"), entry(ShapeType::MESH), cooked);
    b->add_shape(model("slab"), entry(ShapeType::MESH), cooked);
    // Asked again, the cube's record lies behind.
    b->add_shape(model("cube"), entry(ShapeType::MESH), cooked);
    kvl::RenderDeviceResourceInterface::register_device(&device);
    ASSERT_EQ(b->shape_entries().size(), 2u);
    EXPECT_TRUE(log.contains("ERR", "[BodyBuilder] No cooked mesh for cube"));
    ASSERT_EQ(b->triangle_meshes().size(), 2u);
    const auto* slab = static_cast<const NxVec3*>(b->triangle_meshes()[1]->getBase(0, NX_ARRAY_VERTICES));
    EXPECT_FLOAT_EQ(slab[2].x, 2.0f);
    EXPECT_EQ(b->shape_entries()[1].object_name, kvl::idstring("slab"));
}

TEST_F(ShapeBuilderTest, ShapesSwitchedByNameOnTheActor) {
    auto b = builder();
    b->add_shape(model("cube"), entry(ShapeType::SPHERE), no_cooked_file);
    ShapeTemplate hidden = entry(ShapeType::BOX);
    hidden.start_enabled = false;
    b->add_shape(model("slab"), hidden, no_cooked_file);
    NxActorDesc desc;
    for (const auto& shape : b->shape_entries())
        desc.shapes.push_back(shape.desc.get());
    NxActor* actor = physics.stack.scene->scene()->createActor(desc);
    ASSERT_NE(actor, nullptr);
    ASSERT_EQ(actor->getNbShapes(), 2u);
    const auto names = [&] {
        std::string text;
        for (NxU32 i = 0; i < actor->getNbShapes(); ++i)
            text += std::string(actor->getShapes()[i]->getName()) + " ";
        return text;
    };
    b->release_disabled_shapes(actor);
    EXPECT_EQ(names(), "cube ");
    // No step runs: the queue makes and releases shapes at once.
    b->enable_shape(actor, kvl::idstring("slab"));
    EXPECT_EQ(names(), "cube slab ");
    b->enable_shape(actor, kvl::idstring("slab"));
    EXPECT_EQ(names(), "cube slab ");
    b->disable_shape(actor, kvl::idstring("cube"));
    EXPECT_EQ(names(), "slab ");
    b->disable_shape(actor, kvl::idstring("cube"));
    b->enable_shape(actor, kvl::idstring("nothing"));
    EXPECT_EQ(names(), "slab ");
    physics.stack.scene->scene()->releaseActor(*actor);
}

class ScriptShapesTest : public ::testing::Test {
protected:
    ScriptShapesTest() {
        folder.write("physics_settings.xml", R"(<s><physics parameter="skin_width" value="2"/></s>)");
        stack.settings->load(folder / "physics_settings.xml");
        stack.start(false);
        kvl::script::bind_value_classes(L);
    }
    // Leaves the chunk's results on the stack.
    void push(const std::string& chunk) {
        ASSERT_EQ(luaL_loadstring(L, ("return " + chunk).c_str()), 0);
        ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0);
    }

    kvl_test::TempFolder folder;
    physics_test::PhysicsStack stack;
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    ShapeBuilder builder;
};

TEST_F(ScriptShapesTest, SphereBoxAndCapsuleFromArguments) {
    push("'sphere', 50");
    builder.add_script_shape(L, -2);
    lua_settop(L, 0);
    ASSERT_EQ(builder.shape_entries().size(), 1u);
    // The script's own sizes: the skin lies inside them.
    EXPECT_FLOAT_EQ(sphere_of(static_cast<const BodyBuilder&>(builder)).radius, 0.5f);
    EXPECT_NEAR(builder.total_mass(), 4.0f / 3.0f * pi * 0.125f * 1000.0f, 1e-3f);
    EXPECT_EQ(builder.shape_entries()[0].object_name, kvl::idstring("script_sphere"));
    EXPECT_STREQ(builder.shape_entries()[0].desc->name, "script_sphere");
    EXPECT_FLOAT_EQ(builder.shape_entries()[0].desc->density, 1000.0f);

    push("'box', Vector3(10, 20, 30)");
    builder.add_script_shape(L, 1);
    lua_settop(L, 0);
    ASSERT_EQ(builder.shape_entries().size(), 2u);
    const auto& box = dynamic_cast<const NxBoxShapeDesc&>(*builder.shape_entries()[1].desc);
    EXPECT_NEAR(box.dimensions.x, 0.1f, 1e-7f);
    EXPECT_NEAR(box.dimensions.y, 0.2f, 1e-7f);
    EXPECT_NEAR(box.dimensions.z, 0.3f, 1e-7f);

    push("'capsule', Vector3(0, 0, -50), Vector3(0, 0, 50), 20");
    builder.add_script_shape(L, 1);
    lua_settop(L, 0);
    ASSERT_EQ(builder.shape_entries().size(), 3u);
    const auto& capsule = dynamic_cast<const NxCapsuleShapeDesc&>(*builder.shape_entries()[2].desc);
    EXPECT_FLOAT_EQ(capsule.radius, 0.2f);
    EXPECT_FLOAT_EQ(capsule.height, 1.0f);
    EXPECT_TRUE(capsule.localPose.M.getColumn(1) == NxVec3(0, 0, 1));

    // Script shapes add no corners: the bounds stay empty.
    EXPECT_TRUE(builder.bounds_max() == kvl::Vector3(-1, -1, -1));
    EXPECT_TRUE(builder.bounds_min() == kvl::Vector3(1, 1, 1));

    // An unknown kind, and a capsule without length, add nothing.
    push("'cone', 5");
    builder.add_script_shape(L, 1);
    lua_settop(L, 0);
    push("'capsule', Vector3(1, 1, 1), Vector3(1, 1, 1), 20");
    builder.add_script_shape(L, 1);
    EXPECT_EQ(builder.shape_entries().size(), 3u);
}

} // namespace
