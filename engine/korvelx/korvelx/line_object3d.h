#pragma once
// LineObject3D: the debug line drawer. Any thread adds coloured segments
// during a frame into a list of its own (under the line lock); the object
// draws them all as one line list. With threaded rendering the frame's
// synchronisation copies the per-thread lists into the render list (the
// object sits in the freezer's static queue with flag bits 0) and a clear
// waits for it (flag bit 1); without it the producer gathers the lists when
// it is drawn and a clear empties the caller's list at once.
#include "korvelx/geometry_producer.h"
#include "korvelx/line_sp.h"
#include "korvelx/object3d.h"
#include "korvelx/utility/line_sink.h"
#include "korvelx/utility/maths/vector3.h"

#include "platform/threads/critical_section.h"

#include <cstdint>
#include <thread>
#include <vector>

namespace kvl {

// One end of a segment: 16 bytes, position and ARGB colour.
struct LineVertex {
    float x, y, z;
    uint32_t color;
};
static_assert(sizeof(LineVertex) == 16);

class LineObject3D : public Object3D, public LineSink {
public:
    // Freeze flag: empty the per-thread lists.
    static constexpr uint32_t FREEZE_CLEAR = 1;

    // Feeds the device the line vertices of the list being drawn.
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

    void add_line(const Vector3& from, const Vector3& to, uint32_t argb) override;
    // The edges of a geodesic sphere of the given subdivision levels (at most 5).
    void add_geodesic_sphere(const Vector3& centre, float radius, uint32_t argb, uint32_t levels);
    void clear();

    // Flag 1 empties the per-thread lists and does nothing else; otherwise
    // the transform flags reach the node, and with the gather flag the
    // render list becomes the per-thread lists in entry order.
    void freeze(uint32_t flags) override;

    bool gather() const { return _gather; }
    void set_gather(bool gather) { _gather = gather; }
    bool screen_space() const { return _screen_space; }
    void set_screen_space(bool screen_space) { _screen_space = screen_space; }

    // What the producer draws: the render list under threaded rendering,
    // else the per-thread lists gathered now.
    const std::vector<LineVertex>& drawn_vertices();
    const std::vector<LineVertex>& render_list() const { return _render_list; }
    // A copy of the per-thread lists, taken under the line lock.
    std::vector<ThreadLines> thread_lines();

    LineProducer& producer() { return _producer; }
    LineSP& shader_parameters() { return _shader_parameters; }

private:
    void gather_into_render_list();
    std::vector<LineVertex>& calling_thread_list();

    platform::CriticalSection _line_lock{4000};
    std::vector<ThreadLines> _thread_lines;
    std::vector<LineVertex> _render_list;
    bool _gather = true;
    bool _screen_space = false;
    LineProducer _producer;
    LineSP _shader_parameters;
};

} // namespace kvl
