#pragma once
// OcclusionManager: the world's occluders, flat quads behind which objects
// can be culled. Scene models add the faces of their occluder boxes; a merge
// fuses neighbouring coplanar quads so that fewer, larger ones are tested;
// the render step selects the few worth testing for the camera. The main
// thread owns the list; the render thread reads a copy taken at the freeze
// when rendering is threaded, else the list itself.
#include "korvelx/drawing/occluder_quads.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstdint>
#include <vector>

namespace kvl {

class Camera;
class OOBB;

// Four corners in winding order, normal, centre and the creator's float.
using Occluder = OccluderQuad;

class OcclusionManager : public ScriptReference<OcclusionManager>, public RenderStateObject {
public:
    static constexpr uint32_t TYPE_ID = 0xFBD4CA49;
    static constexpr const char* TYPE_NAME = "OcclusionManager";
    // The freeze bit that carries the occluder list.
    static constexpr uint32_t FREEZE_OCCLUDERS = 2;

    OcclusionManager();
    OcclusionManager(const OcclusionManager&) = delete;
    OcclusionManager& operator=(const OcclusionManager&) = delete;
    ~OcclusionManager() override = default;

    // Empties the list.
    void clear();
    // Appends one quad (a scene model's occluder object).
    void add_occluder(const Occluder& occluder);
    // Adds each face of the box whose two side lengths both exceed
    // min_occluder_size, facing out of the box.
    void add_box(const OOBB& box);
    // Runs `steps` passes that fuse neighbouring coplanar occluders, writing
    // the count before and after each pass on "INF". Fewer than one step runs
    // no pass.
    void merge_occluders(int32_t steps);
    // With the bit 2, the render copy takes the list.
    void freeze(uint32_t flags) override;
    // Fills volumes (emptied first) from the render-side list for the
    // camera's render side, at most max_occluder_tests of them.
    void select_occluders(const Camera& camera, std::vector<OcclusionVolume>& volumes);

    // Normals within 0.1 per component and at least two pairs of corners
    // within the threshold on every axis.
    static bool can_merge(const Occluder& a, const Occluder& b, float threshold);
    // Makes destination the quad spanning both; normal and the further float stay.
    static void merge_into(Occluder& destination, const Occluder& source, float threshold);

    float merge_threshold() const { return _merge_threshold; }
    void set_merge_threshold(float threshold) { _merge_threshold = threshold; }
    float min_occluder_size() const { return _min_occluder_size; }
    void set_min_occluder_size(float size) { _min_occluder_size = size; }
    int32_t max_occluder_tests() const { return _max_occluder_tests; }
    void set_max_occluder_tests(int32_t tests) { _max_occluder_tests = tests; }

    const std::vector<Occluder>& occluders() const { return _occluders; }
    // What the render thread reads.
    const std::vector<Occluder>& render_occluders() const { return *_render_occluders; }

    static void register_script_methods(script::ClassBinding<OcclusionManager>& binding);

private:
    std::vector<Occluder> _occluders;
    std::vector<Occluder> _render_copy;
    std::vector<Occluder>* _render_occluders;
    float _merge_threshold = DEFAULT_OCCLUDER_MERGE_TOLERANCE;
    float _min_occluder_size = 100.0f;
    int32_t _max_occluder_tests = static_cast<int32_t>(DEFAULT_MAX_OCCLUDER_TESTS);
};

} // namespace kvl
