#include "korvelx/controllers/three_float_controllers.h"

#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_map.h"

#include <algorithm>

namespace kvl {

float earliest_start(FloatController* const (&controllers)[3]) {
    float result = 3.4028235e38f;
    bool any = false;
    for (FloatController* controller : controllers) {
        if (controller) {
            result = std::min(result, controller->start_time());
            any = true;
        }
    }
    return any ? result : 0.0f;
}

float latest_end(FloatController* const (&controllers)[3]) {
    float result = -3.4028235e38f;
    bool any = false;
    for (FloatController* controller : controllers) {
        if (controller) {
            result = std::max(result, controller->end_time());
            any = true;
        }
    }
    return any ? result : 0.0f;
}

void load_three_controllers(Archive& archive, ReferenceMap& references, FloatController** (&slots)[3]) {
    for (FloatController** slot : slots)
        references.request_ref(read_u32(archive), slot);
}

void save_three_controllers(Archive& archive, CloneMapping& references, FloatController* const (&controllers)[3]) {
    for (FloatController* controller : controllers)
        write_u32(archive, references.reference_id(controller));
}

} // namespace kvl
