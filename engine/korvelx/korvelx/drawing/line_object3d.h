#pragma once
// LineObject3D: the debug line drawer. Any thread adds coloured segments
// (and wire shapes made of them) into a list of its own, under the line
// lock, so that each thread's lines keep their order. With threaded
// rendering the frame's synchronisation copies the per-thread lists into the
// render list (the object sits in the freezer's static queue with flag bits
// 0) and a clear waits for it (flag bit 1); without it the thread that
// renders draws its own list and a clear empties the caller's list at once.
// The lines are drawn as line-list atoms of at most 30,000 lines each.
#include "korvelx/scene/camera.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/materials/line_sp.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/utility/line_sink.h"
#include "korvelx/utility/maths/vector3.h"

#include "platform/threads/critical_section.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace kvl {

// One end of a segment: 16 bytes, position and ARGB colour.
struct LineVertex {
    float x, y, z;
    uint32_t color;
};
static_assert(sizeof(LineVertex) == 16);

class LineObject3D : public RenderableObject3D, public LineSink {
public:
    // Freeze flag: empty the per-thread lists.
    static constexpr uint32_t FREEZE_CLEAR = 1;
    // A thread's list takes lines while it holds at most this many vertices
    // (32,000,000 bytes); later lines are dropped until a clear.
    static constexpr size_t MAX_THREAD_VERTICES = 2000000;
    static constexpr uint32_t LINES_PER_ATOM = 30000;
    static constexpr uint32_t ATOM_WORD = 3;

    // Feeds the device the vertices of the list being drawn.
    class LineProducer : public GeometryProducer {
    public:
        explicit LineProducer(LineObject3D& owner) : _owner(&owner) {}
        uint32_t update_kind() const override { return UPDATE_DYNAMIC; }
        void describe(ChannelList& channels, uint32_t& vertex_count) override;
        void produce(void* destination, uint32_t first, uint32_t vertices) override;

    private:
        LineObject3D* _owner;
    };

    struct ThreadLines {
        std::thread::id thread;
        std::vector<LineVertex> vertices;
    };

    LineObject3D();
    LineObject3D(const LineObject3D&) = delete;
    LineObject3D& operator=(const LineObject3D&) = delete;
    ~LineObject3D() override;

    // Callable from any thread; ignored while the object is disabled.
    void add_line(const Vector3& from, const Vector3& to, uint32_t argb) override;
    void clear();

    // Wire shapes, all made of add_line. Normals and axes are taken as
    // directions (their length does not matter).
    void add_circle(const Vector3& centre, float radius, int32_t segments, uint32_t argb, const Vector3& normal);
    void add_arc(const Vector3& centre, const Vector3& start, float angle, int32_t segments, uint32_t argb,
                 const Vector3& axis);
    void add_plane(const Vector3& centre, const Vector3& normal, float half_size, uint32_t argb, int32_t count);
    void add_cross(const Vector3& point, float size, uint32_t argb);
    void add_tetrahedron(const Vector3& point, float edge, uint32_t argb);
    void add_box(const Vector3& corner, const Vector3& opposite, uint32_t argb);
    void add_sphere(const Vector3& centre, float radius, uint32_t argb, int32_t segments, int32_t rings);
    // The octahedron's faces split n times (n at most 5); shared edges twice.
    void add_tesselated_sphere(const Vector3& centre, float radius, uint32_t argb, uint32_t n);
    // The dome on the side of -axis.
    void add_half_sphere(const Vector3& centre, float radius, const Vector3& axis, uint32_t argb, int32_t segments,
                         int32_t rings);
    void add_cylinder(const Vector3& p1, const Vector3& p2, float radius, uint32_t argb, int32_t segments,
                      int32_t rings, int32_t side_lines);
    void add_cone(const Vector3& apex, const Vector3& base, float radius, uint32_t argb, int32_t segments,
                  int32_t side_lines);
    void add_capsule(const Vector3& p1, const Vector3& p2, float radius, uint32_t argb, int32_t segments,
                     int32_t side_lines);
    void add_torus(const Vector3& centre, float ring_radius, float tube_radius, uint32_t argb, const Vector3& axis,
                   int32_t tube_circles, int32_t parallels, int32_t tube_segments, int32_t parallel_segments);
    // Planes in the camera's order: near, far, then two pairs of sides.
    void add_frustum(const Frustum& planes, uint32_t argb);

    // The basis of a normal: u has 0 where n's smallest absolute component
    // is (the first on ties), normalised (zero below 0.0001); v = n x u.
    static void basis(const Vector3& n, Vector3& u, Vector3& v);

    // Flag 1 empties the per-thread lists and does nothing else; otherwise
    // the transform flags reach the node, and while enabled the render list
    // becomes the per-thread lists in entry order.
    void freeze(uint32_t flags) override;
    // Submits the drawn list as atoms of at most 30,000 lines, without indices.
    void render(RenderDevice& device) override;

    bool enabled() const { return _enabled.load(std::memory_order_relaxed); }
    void set_enabled(bool enabled) { _enabled.store(enabled, std::memory_order_relaxed); }
    bool screen_space() const { return _screen_space; }
    void set_screen_space(bool screen_space) { _screen_space = screen_space; }

    // A copy of what render would draw now: the render list under threaded
    // rendering, else the calling thread's list.
    std::vector<LineVertex> drawn_vertices();
    const std::vector<LineVertex>& render_list() const { return _render_list; }
    // A copy of the per-thread lists, taken under the line lock.
    std::vector<ThreadLines> thread_lines();
    // The atoms of the last render (the unsubmitted empty last one included).
    const std::vector<RenderAtom>& atoms() const { return _atoms; }
    uint32_t template_version() const { return _template_version; }

    LineProducer& producer() { return _producer; }
    LineSP& shader_parameters() { return _shader_parameters; }

private:
    // Under the line lock.
    ThreadLines* find_thread_lines(std::thread::id thread);
    const std::vector<LineVertex>* select_draw_list();
    void draw_circle(const Vector3& centre, float radius, int32_t segments, uint32_t argb, const Vector3& u,
                     const Vector3& v);

    // Destroyed in reverse: the lists, the lock, the atoms, the producer, the
    // parameter source.
    LineSP _shader_parameters;
    LineProducer _producer;
    std::vector<RenderAtom> _atoms;
    // None yet: the first render looks the template up.
    uint32_t _template_version = 0xFFFFFFFFu;
    bool _screen_space = false;
    std::atomic<bool> _enabled{true};
    const std::vector<LineVertex>* _draw_list = nullptr;
    platform::CriticalSection _line_lock{4000};
    // Entries keep their addresses, so a list being drawn stays put while
    // another thread adds its first line.
    std::vector<std::unique_ptr<ThreadLines>> _thread_lines;
    std::vector<LineVertex> _render_list;
};

} // namespace kvl
