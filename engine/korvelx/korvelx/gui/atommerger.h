#pragma once
// AtomMerger: batches the triangles of workspace objects that share one
// drawing state into merged render atoms, so that a screen of gui costs a
// few draw calls. The main thread only queues add, invalidate and remove
// events; at the freeze they go to the render side, which keeps one entry per
// object, rebuilds a changed object's entry, culls the atoms and submits them.
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/gui/draw_helper.h"
#include "korvelx/gui/gui_box.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/utility/rtti.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kvl {
class ModelTemplateSource;
class Object3D;
class RenderDevice;
} // namespace kvl

namespace kvl_gui {

namespace atom_detail {
// The vertex buffer's size check failed: an internal error.
[[noreturn]] void overwrite_failure(int line);
} // namespace atom_detail

class AtomMerger : public kvl::RTTI, public kvl::RenderStateObject {
public:
    static constexpr uint32_t TYPE_ID = 18079479;
    // Six vertices a triangle's worth of index space: 10922 triangles an atom.
    static constexpr uint32_t ATOM_INDEX_LIMIT = 65535;

    enum EventKind : uint8_t { ADD = 0, INVALIDATE = 1, REMOVE = 2 };
    // What a vertex-only change brought: a colour, texture coordinates, or
    // a change only the object can tell.
    enum VertexChange : uint8_t { COLOR_CHANGE = 1, COORDINATES_CHANGE = 2, OTHER_CHANGE = 4 };

    static constexpr uint32_t NO_COORDINATES = ~0u;

    // 24 bytes: a screen of changes moves few bytes through the queues.
    struct Event {
        EventKind kind = ADD;
        bool valid = true;
        // Off when only the object's vertices changed since its last fill.
        bool refill = true;
        // VertexChange bits, and the values they name: a quad whose record
        // the render side keeps is written again from these without
        // reading its object.
        uint8_t changes = 0;
        // The object's slot: a removal finds its entry without the object.
        int32_t slot = AtomMergerObject::NO_ENTRY;
        AtomMergerObject* object = nullptr;
        uint32_t color = 0;
        // Where the texture coordinates wait beside the event's queue, or
        // NO_COORDINATES.
        uint32_t coordinates = NO_COORDINATES;
    };
    // Four (u, v) pairs, corners 0 to 3.
    using Coordinates = std::array<float, 8>;

    class Atom;

    // One merged object on the render side.
    struct Entry {
        // Read only while the object lives: a removed object may be gone by
        // the time its removal reaches the render side.
        AtomMergerObject* object = nullptr;
        // The workspace whose transform is baked into the vertices, kept here
        // so that leaving needs nothing from the object.
        const Workspace* workspace = nullptr;
        Atom* atom = nullptr;
        // Where the entry's vertices start in its atom's kept buffer.
        uint32_t first = 0;
        // What the last fill read beyond the object: while these hold, an
        // object whose vertices alone changed fills the same key, description
        // and box again, so the fill is skipped.
        uint32_t world_version = 0;
        const void* templates = nullptr;
        uint32_t template_generation = 0;
        // The key's screen and billboard flags of the last fill, beside the
        // rest a vertex-only change reads (the key itself lies further on).
        bool filled_screen = false;
        bool filled_billboard = false;
        // A plain or single-textured quad's record as of its last fill and
        // the changes since, while the object is one.
        bool sourced = false;
        // The entry's range holds the record's quad as written whole in
        // world space: a colour change then writes the six colour words
        // alone.
        bool written_plain = false;
        QuadSource source;
        MergeKey key;
        kvl::RenderAtom geometry;
        GuiBox bounds;
    };

    // One draw call: the entries of one key, their vertices in world space.
    // The atom keeps its merged vertices between fetches: a changed entry
    // rewrites only its own range when the merger rebuilds it, and the buffer
    // is laid out again only when entries join, leave or change their
    // triangle count.
    class Atom : public kvl::GeometryProducer, public kvl::ShaderParameterSource, public kvl::TransformSP {
    public:
        Atom(const MergeKey& key, AtomMerger* merger);
        Atom(const Atom&) = delete;
        Atom& operator=(const Atom&) = delete;

        uint32_t update_kind() const override { return kvl::UPDATE_REFRESHED; }
        void describe(kvl::ChannelList& channels, uint32_t& vertex_count) override;
        void produce(void* destination, uint32_t first, uint32_t vertices) override;

        kvl::RasterizerSP* rasterizer_source() override { return _rasterizer; }
        kvl::TransformSP* transform_source() override { return this; }
        kvl::Texture* texture(uint32_t) override { return _texture; }
        // Vertices are already in world space.
        const kvl::Matrix4& world() override { return kvl::Matrix4::identity(); }
        const kvl::Matrix4& view() override;
        const kvl::Matrix4& projection() override;

        // Culls, takes the first entry's depth and sources, and submits.
        void draw(kvl::RenderDevice& device);

        const MergeKey& key() const { return _key; }
        const std::vector<Entry*>& entries() const { return _entries; }
        const GuiBox& bounds() const { return _bounds; }
        const kvl::RenderAtom& render_atom() const { return _geometry; }
        uint32_t triangles() const { return _geometry.primitive_count; }

    private:
        friend class AtomMerger;

        // Brings the kept buffer up to date with the render side.
        void refresh();
        // Lays every entry out again and writes them all.
        void write_all();
        // Writes the entry's vertices in world space at out, no further than end.
        void write_entry(Entry& entry, uint8_t* out, const uint8_t* end);
        // Writes the entry over its own range, unless a layout is to come.
        void rewrite_entry(Entry& entry);
        // The same from the quad's source instead of its object.
        void rewrite_entry(Entry& entry, const QuadSource& source);
        // The colour words alone of an entry written plain, its record's
        // colour already set, no layout being due.
        void rewrite_color(Entry& entry) {
            const uint32_t size = gui_vertex_size(_key.uv_channels);
            uint8_t* const start = _vertices.data();
            uint8_t* const out = start + size_t(entry.first) * size;
            if (out + size_t(6) * size > start + _vertices.size())
                atom_detail::overwrite_failure(__LINE__);
            // The plain quad's colour is the fourth word of each of its
            // vertices; the positions and pairs stand while the record's
            // other fields and the workspace's transform do.
            const uint32_t color = entry.source.color;
            for (int k = 0; k < 6; ++k)
                std::memcpy(out + size_t(k) * size + 12, &color, 4);
        }
        void note_joined(const Entry& entry);
        void note_left(Entry& entry);
        // Unthreaded, the live objects whose invalidation the merger has not
        // taken yet are read at the fetch, as the device would read them.
        void read_pending();

        // A workspace the atom's entries sit in: its transform is baked into
        // the vertices, so a moved one has them written again.
        struct Placement {
            const kvl::Object3D* workspace = nullptr;
            uint32_t version = 0;
            uint32_t entries = 0;
        };

        GuiBox _bounds;
        MergeKey _key;
        AtomMerger* _merger;
        std::vector<Entry*> _entries;
        kvl::RenderAtom _geometry;
        kvl::RasterizerSP* _rasterizer = nullptr;
        kvl::TransformSP* _transform = nullptr;
        kvl::Texture* _texture = nullptr;
        std::vector<uint8_t> _vertices;
        std::vector<Placement> _placements;
        bool _relayout = true;
    };

    AtomMerger();
    AtomMerger(const AtomMerger&) = delete;
    AtomMerger& operator=(const AtomMerger&) = delete;
    ~AtomMerger() override;

    bool is_a(uint32_t id) const override { return id == TYPE_ID; }
    uint32_t type_id() const override { return TYPE_ID; }

    // Main thread.
    void add(AtomMergerObject* object);
    void invalidate(AtomMergerObject* object);
    // Only the object's vertices changed (a colour, texture coordinates): its
    // key, description, box and triangle count stand.
    void invalidate_vertices(AtomMergerObject* object);
    // The same after a colour change (packed) or a change of the texture
    // coordinates of corners 0 to 3 (eight floats).
    void invalidate_color(AtomMergerObject* object, uint32_t color);
    // The same given the object's slot, which the caller keeps while the
    // object is merged: the object itself is not read. Inline, and short:
    // with every object of a screen changing its colour, each call waits on
    // its object's line, and the fewer instructions a call, the more of
    // those waits overlap.
    void invalidate_color(AtomMergerObject* object, int32_t slot, uint32_t color) {
        QueueMark& mark = _marks[size_t(slot)];
        if (mark.generation == _queue_generation && mark.position != AtomMergerObject::NOT_IN_QUEUE) {
            // The pending add or invalidate covers it; the newer colour wins.
            if (size_t(mark.position) >= _event_queue.size())
                position_failure();
            Event& pending = _event_queue[size_t(mark.position)];
            pending.changes |= COLOR_CHANGE;
            pending.color = color;
            return;
        }
        // The queue grows out of line: with no call left on this path, it
        // keeps nothing in saved registers.
        if (_event_queue.size() == _event_queue.capacity()) {
            grow_and_invalidate_color(object, slot, color);
            return;
        }
        mark.position = int32_t(_event_queue.size());
        mark.generation = _queue_generation;
        Event& event = _event_queue.emplace_back();
        event.kind = INVALIDATE;
        event.object = object;
        event.slot = slot;
        event.refill = false;
        event.changes = COLOR_CHANGE;
        event.color = color;
        if (kvl::RenderStateFreezer::instance())
            schedule_render_state(0);
    }
    void invalidate_texture_coordinates(AtomMergerObject* object, const float* corners);
    void remove(AtomMergerObject* object);
    // The sync point: the main events go to the render side.
    void freeze(uint32_t flags) override;

    // Render side, once a frame.
    void update(kvl::RenderDevice& device);

    const std::vector<Event>& event_queue() const { return _event_queue; }
    const std::vector<Event>& render_queue() const { return _render_queue; }
    const std::vector<Atom*>& atoms() const { return _atoms; }
    const std::vector<Atom*>& retired_atoms() const { return _retired; }
    // The object's entry, or null.
    const Entry* entry_of(const AtomMergerObject* object) const;
    // Where the object's pending add or invalidate waits in this frame's
    // queue, or NOT_IN_QUEUE; main thread.
    int32_t queued_position(const AtomMergerObject* object) const { return queued_position(object->_slot); }
    size_t entry_count() const { return _entry_count; }

private:
    void check_position(int32_t slot) const;
    [[noreturn]] void position_failure() const;
    void grow_and_invalidate_color(AtomMergerObject* object, int32_t slot, uint32_t color);
    // Where the object in the slot waits in this frame's queue, or NOT_IN_QUEUE.
    int32_t queued_position(int32_t slot) const;
    void set_queued_position(int32_t slot, int32_t position);
    // Main side: a free slot for an added object, and its return.
    int32_t take_slot();
    void free_slot(AtomMergerObject* object);
    // Render side: the live entry in the slot, or null.
    Entry* entry_at(int32_t slot) const;
    void build_entry(AtomMergerObject* object, int32_t slot);
    static constexpr size_t PREFETCH_DISTANCE = 16;
    void prefetch_object(const Event& event) const;
    void prefetch_records(const Event& event) const;
    void queue_invalidation(AtomMergerObject* object, int32_t slot, bool refill, uint8_t changes, uint32_t color,
                            const float* coordinates);
    // Folds a later change into an event still waiting, whose coordinates
    // are kept in store.
    static void fold_changes(Event& into, std::vector<Coordinates>& store, bool refill, uint8_t changes,
                             uint32_t color, const float* coordinates);
    // The entry's kept quad record, taken from its object after a fill.
    void keep_source(Entry& entry);
    // A colour change alone of a quad written plain whose fill would repeat
    // itself, the whole frame's usual event: its record's colour and its six
    // colour words, on a path kept short. False, having changed nothing, for
    // any other event, which rebuild_entry takes.
    bool recolor_entry(const Event& event);
    void rebuild_entry(const Event& event);
    // Fills the entry from its object and notes what the fill read.
    void fill_entry(Entry& entry, MergeKey& key, kvl::RenderAtom& geometry, GuiBox& bounds);
    // Whether a fill now would give the entry's key, description and box,
    // its object's vertices alone having changed since the last.
    bool fill_holds(const Entry& entry) const;
    // Reads the template database and its generation again: done as the
    // update starts and after each call into an object, the only code of
    // the update that could move them.
    void see_templates();
    void drop_entry(int32_t slot);
    Atom* atom_for(Entry* entry);
    void retire_empty_atoms();
    void write_statistics();

    std::vector<Event> _event_queue;
    std::vector<Event> _render_queue;
    // The texture coordinates the events of each queue carry.
    std::vector<Coordinates> _event_coordinates;
    std::vector<Coordinates> _render_coordinates;
    // Counts the queues handed to the render side.
    uint32_t _queue_generation = 1;
    // Main side: slots handed out and those given back.
    int32_t _slot_count = 0;
    std::vector<int32_t> _free_slots;
    // Main side, by slot: where the object's pending add or invalidate
    // waits, counting for the queue of the generation beside it alone, so
    // that handing the queue over touches no object.
    struct QueueMark {
        int32_t position = AtomMergerObject::NOT_IN_QUEUE;
        uint32_t generation = 0;
    };
    std::vector<QueueMark> _marks;
    // Render side: the entries side by side in slot order, in chunks that
    // never move (atoms keep their entries' addresses).
    static constexpr size_t ENTRY_CHUNK = 256;
    std::vector<std::unique_ptr<Entry[]>> _entry_chunks;
    size_t _entry_count = 0;
    std::vector<Atom*> _atoms;
    std::multimap<MergeKey, Atom*> _atoms_by_key;
    std::vector<Atom*> _retired;
    kvl::RenderAtom _fresh_geometry;
    const kvl::ModelTemplateSource* _templates_seen = nullptr;
    uint32_t _generation_seen = 0;
};

} // namespace kvl_gui
