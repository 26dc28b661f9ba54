// One object-file stream read through the engine's factory, which knows
// every class an object file may hold; a stream that reads is saved again
// under the ids of its objects. Damaged streams must be refused with the
// reader's own error, which names the file. Each object read is first used as
// the game uses it: controllers asked for their values over a few frames,
// animatables driven by them, models' render data built, and geometry produced
// for CPU access on the nil device, as physics cooking and the batchers ask for it.
#include "object_stream_fuzz.h"

#include "korvelx/controllers/animation.h"
#include "korvelx/controllers/controller.h"
#include "korvelx/geometry/geometry_accessor_impl.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/geometry/vertex_channel.h"
#include "korvelx/korvel.h"
#include "korvelx/objects/object_file_error.h"
#include "korvelx/render/nil_render_device.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/memory/autoptr.h"

#include <vector>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view geometry_sources[] = {"geometry/", "objects/"};
constexpr std::string_view controller_sources[] = {"controllers/", "objects/"};

// The engine lives for the whole run: it fills the factory once.
kvl::ObjectFactory& object_file_factory() {
    static kvl::Korvel* engine = new kvl::Korvel;
    return engine->factory;
}

kvl::NilRenderDevice& object_file_device() {
    static kvl::NilRenderDevice* device = new kvl::NilRenderDevice;
    return *device;
}

// Frame times from before the controller's start to past its end, at 30 frames a second.
std::vector<float> frame_times(const kvl::Controller& controller) {
    std::vector<float> times = {-1.0f, 0.0f, controller.start_time(), controller.end_time()};
    for (int frame = 1; frame <= 4; ++frame)
        times.push_back(controller.start_time() + static_cast<float>(frame) / 30.0f);
    times.push_back(controller.end_time() + 1.0f);
    return times;
}

template <class ControllerType>
bool evaluate_over_frames(kvl::PersistentObject& object) {
    auto* controller = dynamic_cast<ControllerType*>(&object);
    if (!controller)
        return false;
    for (float time : frame_times(*controller)) {
        typename ControllerType::ValueType value{};
        controller->evaluate(time, value);
    }
    if (auto* rotation = dynamic_cast<kvl::RotationController*>(controller)) {
        kvl::Matrix4 matrix;
        rotation->evaluate_matrix(0.5f, matrix);
    }
    return true;
}

// What a device reads of a mesh: its vertices (with positions and normals
// asked for) and its indices.
void access_geometry(kvl::GeometryProducer* geometry, kvl::IndexProducer* indices) {
    auto* accessor = static_cast<kvl::GeometryAccessor*>(object_file_device().geometry_accessor(geometry, indices));
    kvl_fuzz::expect_error_or_success({geometry_sources, kvl_fuzz::archive_sources}, [&] {
        accessor->require_channel(kvl::CK_POSITION);
        accessor->require_channel(kvl::CK_NORMAL);
        accessor->ensure_produced();
    });
    // The frame's end: the accessor's queued first reference goes while the
    // producers it reads still live.
    if (!dynamic_cast<kvl::GeometryAccessorImpl*>(accessor))
        delete accessor;
    kvl::release_all(kvl::deferred_release_list());
}

void use_loaded_object(kvl::PersistentObject& object) {
    object_file_device();
    kvl_fuzz::expect_error_or_success({controller_sources, kvl_fuzz::archive_sources}, [&] {
        if (evaluate_over_frames<kvl::FloatController>(object) ||
            evaluate_over_frames<kvl::Vector3Controller>(object) ||
            evaluate_over_frames<kvl::RotationController>(object))
            return;
        if (auto* animatable = dynamic_cast<kvl::Animatable*>(&object)) {
            std::vector<kvl::Object3D*> dependencies;
            animatable->collect_dependencies(dependencies);
            for (int frame = 0; frame < 3; ++frame)
                animatable->apply_controllers();
        }
        if (auto* model = dynamic_cast<kvl::Model*>(&object)) {
            (void)model->vertex_count();
            (void)model->triangle_count();
            (void)model->optimal_bounding_volume();
            model->build_technique_atoms();
            model->render(object_file_device());
            for (const kvl::RenderAtom& atom : model->atoms())
                access_geometry(atom.geometry.empty() ? nullptr : atom.geometry.front(), atom.indices);
        } else if (auto* geometry = dynamic_cast<kvl::GeometryProducer*>(&object)) {
            access_geometry(geometry, nullptr);
        } else if (auto* indices = dynamic_cast<kvl::IndexProducer*>(&object)) {
            access_geometry(nullptr, indices);
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    object_file_factory();
    kvl_fuzz::read_and_resave_object_stream<kvl::ObjectFileError>(data, size, use_loaded_object);
    return 0;
}
