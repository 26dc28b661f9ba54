// The script methods of "OcclusionManager".
#include "korvelx/drawing/occlusion_manager.h"

#include "korvelx/script/binding/reference_class.h"

namespace kvl {

void OcclusionManager::register_script_methods(script::ClassBinding<OcclusionManager>& binding) {
    binding.method<&OcclusionManager::merge_occluders>("merge_occluders");
    binding.method<&OcclusionManager::set_merge_threshold>("set_merge_threshold");
    binding.method<&OcclusionManager::merge_threshold>("merge_threshold");
    binding.method<&OcclusionManager::set_max_occluder_tests>("set_max_occluder_tests");
    binding.method<&OcclusionManager::max_occluder_tests>("max_occluder_tests");
    binding.method<&OcclusionManager::set_min_occluder_size>("set_min_occluder_size");
    binding.method<&OcclusionManager::min_occluder_size>("min_occluder_size");
}

} // namespace kvl
