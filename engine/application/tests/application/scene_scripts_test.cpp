// Scene nodes read from an object file and driven by a program's script, as
// a game does: the tree, transforms, camera and light settings, dead handles.
#include "application_fixture.h"

#include "korvelx/scene/camera.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/log.h"

#include "object_file.h"

#include "lauxlib.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using kvl::Camera;
using kvl::Light;
using kvl::Model;
using kvl::Object3D;

class SceneScriptsTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        start_idle_game();
        ASSERT_FALSE(HasFatalFailure());
        if (!kvl::ObjectFactory::instance())
            own_factory = std::make_unique<kvl::ObjectFactory>();
        kvl::ObjectFactory& factory = *kvl::ObjectFactory::instance();
        factory.register_type(Object3D::TYPE_ID, &kvl::create_persistent<Object3D>);
        factory.register_type(Camera::TYPE_ID, &kvl::create_persistent<Camera>);
        factory.register_type(Light::TYPE_ID, &kvl::create_persistent<Light>);
        factory.register_type(Model::TYPE_ID, &kvl::create_persistent<Model>);
    }
    void TearDown() override {
        objects.clear();
        own_factory.reset();
        ApplicationFixture::TearDown();
    }

    // Writes the scene with the test-side writer and reads it back.
    void load_scene() {
        Model model;
        Camera camera;
        Light light;
        Object3D node, child, grandchild;
        model.set_name("model");
        camera.set_name("camera");
        light.set_name("light");
        node.set_name("node");
        child.set_name("child");
        grandchild.set_name("grandchild");
        child.link(&node);
        grandchild.link(&child);
        const std::string bytes = kvl::test::write_object_file(
            {{&model, 1}, {&camera, 2}, {&light, 3}, {&node, 4}, {&child, 5}, {&grandchild, 6}});
        objects = kvl::test::read_object_file(bytes);
        ASSERT_EQ(objects.size(), 6u);
    }
    void set_global(const char* name, kvl::ScriptReferenceBase* object) {
        lua_State* L = application->interpreter()->state();
        object->push(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    Object3D* loaded(size_t i) { return dynamic_cast<Object3D*>(objects[i].get()); }


    std::unique_ptr<kvl::ObjectFactory> own_factory;
    kvl::test::LoadedObjects objects;
};

TEST_F(SceneScriptsTest, AChunkDrivesTheLoadedScene) {
    load_scene();
    for (size_t i = 0; i < objects.size(); ++i)
        loaded(i)->apply_controllers_to_subtree();
    const char* names[] = {"model", "camera", "light", "node", "child", "grandchild"};
    for (size_t i = 0; i < objects.size(); ++i)
        set_global(names[i], loaded(i));
    auto dead_node = std::make_unique<Object3D>();
    auto dead_light = std::make_unique<Light>();
    set_global("dead_node", dead_node.get());
    set_global("dead_light", dead_light.get());
    dead_node.reset();
    dead_light.reset();

    kvl::LogCapture capture;
    const std::string chunk = R"(
        node:print_tree()
        local before = child:position()
        child:set_local_position(Vector3(5, 0, 0))
        still_old = child:position().x == before.x
        camera:set_fov(90)
        fov = camera:fov()
        light:set_properties("spot|specular")
        properties = light:properties()
        grandchild:link(dead_node)
        unlinked = grandchild:parent() == nil
        dead_light_text = tostring(dead_light)
        ok, message = coroutine.resume(coroutine.create(function() return dead_node:name() end))
        went_on = true
        readers = table.concat(Object3D.__properties, ",")
        return "done")";
    ASSERT_EQ(run(chunk), "done");

    std::vector<std::string> tree;
    for (const auto& line : capture.lines())
        if (line.channel == "INF")
            tree.push_back(line.text.substr(0, line.text.find('\n')));
    EXPECT_EQ(tree, (std::vector<std::string>{"+ node", "|  + child", "|  |  + grandchild"}));
    EXPECT_EQ(run("return still_old"), "true");
    EXPECT_NEAR(std::stof(run("return fov")), 90.0f, 1e-3f);
    EXPECT_EQ(run("return properties"), "spot|specular");
    EXPECT_EQ(run("return unlinked"), "true");
    EXPECT_EQ(loaded(5)->parent(), nullptr);
    EXPECT_TRUE(loaded(4)->children().empty());
    EXPECT_EQ(run("return dead_light_text"), "[Light NULL]");
    EXPECT_EQ(run("return ok"), "false");
    EXPECT_NE(run("return message").find("Object3D"), std::string::npos) << run("return message");
    EXPECT_EQ(run("return went_on"), "true");
    EXPECT_EQ(run("return readers"),
              "name,parent,local_position,position,local_rotation,rotation,new_local_rotation,new_rotation,visibility");
}

TEST_F(SceneScriptsTest, ClassRowsOfCameraLightAndModel) {
    load_scene();
    set_global("model", loaded(0));
    set_global("camera", loaded(1));
    set_global("light", loaded(2));
    EXPECT_EQ(run("return camera:name()"), "camera") << "a camera is also an Object3D";
    run("camera:set_near_range(2) camera:set_far_range(300) camera:set_target_dist(7)");
    EXPECT_EQ(run("return camera:near_range() .. ' ' .. camera:far_range() .. ' ' .. camera:target_dist()"), "2 300 7");
    run("camera:set_aspect_ratio(2) camera:set_width_multiplier(0.5)");
    EXPECT_EQ(run("return camera:aspect_ratio() .. ' ' .. camera:width_multiplier()"), "2 0.5");
    run("light:set_multiplier(3) light:set_color(Vector3(1, 0.5, 0))");
    EXPECT_EQ(run("return light:multiplier()"), "3");
    EXPECT_TRUE(static_cast<Light*>(loaded(2))->color_set_by_script());
    const float final_red = static_cast<Light*>(loaded(2))->values().final_color[0];
    EXPECT_GT(final_red, 0.0f) << "the setters recompute the derived values";
    EXPECT_NEAR(std::stof(run("return light:final_color().x")), final_red, 1e-4f);
    run("light:set_enable(false)");
    EXPECT_EQ(run("return light:enable()"), "false");
    EXPECT_EQ(run("return light:final_color().x"), "0");
    run("light:set_spot_angle_end(80)");
    EXPECT_NEAR(std::stof(run("return light:spot_angle_end()")), 80.0f, 1e-3f);
    EXPECT_EQ(run("return light:ambient_cube_side(2).x"), "0");
    EXPECT_NE(run("return light:ambient_cube_side(6)").find("error"), std::string::npos);
    EXPECT_EQ(run("return table.concat(Light.__properties, ',')"),
              "name,parent,local_position,position,local_rotation,rotation,new_local_rotation,new_rotation,visibility,"
              "properties");
    EXPECT_EQ(run("return model:has_bones()"), "false");
    EXPECT_EQ(run("return #model:materials()"), "0");
    EXPECT_EQ(run("return model:ambient_cube()"), "nil");
    EXPECT_EQ(run("return model:visibility()"), "true");
    run("model:set_visibility(false)");
    EXPECT_FALSE(static_cast<Model*>(loaded(0))->visible());
    // A foreign object in slot 1 raises naming the class and the method.
    EXPECT_NE(run("return Model.has_bones(light)").find("has_bones"), std::string::npos);
}

} // namespace
