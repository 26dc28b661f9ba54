// One object-file stream read through a factory that knows every class
// object files hold so far; a stream that reads is saved again under the
// ids of its objects.
#include "fuzz_target.h"

#include "korvelx/animation_types.h"
#include "korvelx/author_tag.h"
#include "korvelx/clone_mapping.h"
#include "korvelx/composite_controllers.h"
#include "korvelx/controller_types.h"
#include "korvelx/euler_rotation_controller.h"
#include "korvelx/geometry.h"
#include "korvelx/ik_chain.h"
#include "korvelx/key_events.h"
#include "korvelx/look_at_controllers.h"
#include "korvelx/material.h"
#include "korvelx/material_group.h"
#include "korvelx/model.h"
#include "korvelx/normal_managing_gp.h"
#include "korvelx/object3d.h"
#include "korvelx/object_database.h"
#include "korvelx/object_factory.h"
#include "korvelx/pass_through_gp.h"
#include "korvelx/texture.h"
#include "korvelx/texture_space_gp.h"
#include "korvelx/topology.h"
#include "korvelx/topology_ip.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/xyz_vector3_controller.h"

namespace {

template <class T>
void add_object_file_class(kvl::ObjectFactory& factory) {
    factory.register_type(T::TYPE_ID, &kvl::create_persistent<T>);
}

kvl::ObjectFactory& object_file_factory() {
    static kvl::ObjectFactory* factory = [] {
        auto* made = new kvl::ObjectFactory;
        kvl::register_controller_types(*made);
        kvl::register_animation_types(*made);
        add_object_file_class<kvl::Object3D>(*made);
        add_object_file_class<kvl::XYZVector3Controller>(*made);
        add_object_file_class<kvl::EulerRotationController>(*made);
        add_object_file_class<kvl::CompositeVector3Controller>(*made);
        add_object_file_class<kvl::CompositeRotationController>(*made);
        add_object_file_class<kvl::LookAtRotationController>(*made);
        add_object_file_class<kvl::LookAtConstrRotationController>(*made);
        add_object_file_class<kvl::IKChainTarget>(*made);
        add_object_file_class<kvl::IKChainRotationController>(*made);
        add_object_file_class<kvl::KeyEvents>(*made);
        add_object_file_class<kvl::AuthorTag>(*made);
        add_object_file_class<kvl::Geometry>(*made);
        add_object_file_class<kvl::Topology>(*made);
        add_object_file_class<kvl::PassThroughGP>(*made);
        add_object_file_class<kvl::NormalManagingGP>(*made);
        add_object_file_class<kvl::TextureSpaceGP>(*made);
        add_object_file_class<kvl::TopologyIP>(*made);
        add_object_file_class<kvl::Material>(*made);
        add_object_file_class<kvl::MaterialGroup>(*made);
        add_object_file_class<kvl::Model>(*made);
        add_object_file_class<kvl::SimpleTexture>(*made);
        add_object_file_class<kvl::CubicTexture>(*made);
        return made;
    }();
    return *factory;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    object_file_factory();
    auto* store = new kvl::MemoryDataStore;
    if (size > 0)
        store->write(0, data, static_cast<uint32_t>(size));
    kvl::Archive archive("fuzz.korvel", store, 0, size, false);
    kvl::ObjectDatabase database;
    bool read = false;
    kvl_fuzz::expect_error_or_success([&] {
        database.load_content(archive);
        read = true;
    });
    if (!read)
        return 0;
    kvl::CloneMapping ids;
    uint32_t next_id = 1;
    for (kvl::PersistentObject* object : database.objects)
        ids.add_reference_id(object, next_id++);
    for (kvl::PersistentObject* object : database.objects) {
        kvl_fuzz::expect_error_or_success([&] {
            kvl::Archive out("resaved", new kvl::MemoryDataStore, 0, 0, true);
            object->save(out, ids);
        });
    }
    return 0;
}
