#pragma once
// Cloth tests' stage: physics on Bullet, a device for CPU access to the
// models' data, the models read back into one database, descriptions read
// from "cloth" elements and cloths made from them.
#include "cloth_models.h"
#include "../physics_fixture.h"

#include "physics/cloth/cloth.h"
#include "physics/cloth/cloth_desc.h"

#include "korvelx/config/node.h"
#include "korvelx/korvel.h"
#include "korvelx/objects/object_database.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/autoptr.h"

#include "pc_d3d9_device/device/d3d_render_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace cloth_test {

// Physics on Bullet, a device for the accessors, and the models' database.
class ClothFixture : public ::testing::Test {
protected:
    ClothFixture() {
        stack.start();
        if (!kvl::ObjectFactory::instance()) {
            factory = std::make_unique<kvl::ObjectFactory>();
            kvl::register_engine_types(*factory);
        }
    }
    ~ClothFixture() override {
        cloths.clear();
        descs.clear();
        // The accessors read the models' data: they go first.
        kvl::release_all(kvl::deferred_release_list());
        database.reset();
    }
    void load(const std::vector<ClothMesh>& meshes) {
        kvl::release_all(kvl::deferred_release_list());
        database = std::make_unique<kvl::ObjectDatabase>();
        kvl::Archive file = kvl::test::archive_of(cloth_models_bytes(meshes), "cloth_models.korvel");
        database->load_content(file);
        objects.clear();
        for (kvl::PersistentObject* object : database->objects)
            if (!object->name().is_null() && !object->name().empty())
                objects[object->name()] = object;
        for (kvl::PersistentObject* object : database->objects)
            if (object->is_a(kvl::Model::TYPE_ID))
                static_cast<kvl::Model*>(object)->update_world_transform();
    }
    kvl::Model& model(const char* name) { return static_cast<kvl::Model&>(*objects.at(kvl::idstring(name))); }
    // A description read from a "cloth" element's parameters and children.
    ClothDesc& desc(const kvl::Node& node) {
        descs.push_back(std::make_unique<ClothDesc>());
        descs.back()->parse(node, objects, "test.xml");
        return *descs.back();
    }
    static kvl::Node cloth_node(std::initializer_list<std::pair<const char*, const char*>> parameters) {
        kvl::Node node;
        node.set_name(kvl::idstring("cloth"));
        for (const auto& [key, value] : parameters)
            node.set_parameter(kvl::idstring(key), value);
        return node;
    }
    // A cloth of the description in place of the named model.
    ps3_name_collision::Cloth& cloth(ClothDesc& description, const char* source, float half = 1000.0f) {
        cloths.push_back(std::make_unique<ps3_name_collision::Cloth>(stack.scene.get(), description, model(source),
                                                                     nullptr, half));
        return *cloths.back();
    }
    // Frames of the scene as the world steps it.
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            for (auto& each : cloths)
                each->apply_controllers();
            stack.scene->update(1.0f / 60.0f);
            stack.scene->simulate();
            stack.scene->fetch_results();
        }
    }

    physics_test::PhysicsStack stack;
    kvl::RenderDeviceResourceInterface resources;
    kvl::wd3d::D3DRenderDevice device;
    kvl::LogCapture log;
    std::unique_ptr<kvl::ObjectFactory> factory;
    std::unique_ptr<kvl::ObjectDatabase> database;
    ClothDesc::ObjectMap objects;
    std::vector<std::unique_ptr<ClothDesc>> descs;
    std::vector<std::unique_ptr<ps3_name_collision::Cloth>> cloths;
};

} // namespace cloth_test
