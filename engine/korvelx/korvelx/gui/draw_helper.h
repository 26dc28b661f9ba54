#pragma once
// DrawHelper: one drawing part of a workspace object as the device and the
// atom merger see it: a geometry producer of the part's triangles, the
// part's render-atom description, and the merger's view of the part (its
// merge key, description and box).
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/gui/gui_box.h"
#include "korvelx/gui/quad_geometry.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/scene/model_render_atom.h"

#include <cstdint>

namespace kvl {
class Material;
class RenderDevice;
class RenderTemplate;
class Texture;
} // namespace kvl

namespace kvl_gui {

class AtomMerger;
class Workspace;
class WorkspaceObject;

// What objects of equal drawing state share, compared field by field.
struct MergeKey {
    bool screen = false;
    bool billboard = false;
    int32_t layer = 0;
    kvl::Texture* texture = nullptr;
    kvl::Material* material = nullptr;
    int32_t uv_channels = 0;
    kvl::RenderTemplate* render_template = nullptr;
    bool blended = false;
    bool wrapped = false;
    Workspace* workspace = nullptr;

    bool operator==(const MergeKey&) const = default;
    bool operator<(const MergeKey& o) const;
};

// Anything the merger can batch.
class AtomMergerObject {
public:
    static constexpr int32_t NOT_IN_QUEUE = -1;

    virtual ~AtomMergerObject() = default;
    // Render side: the merge key, the render-atom description and the box.
    virtual void fill(MergeKey& key, kvl::RenderAtom& geometry, GuiBox& bounds) = 0;
    virtual float depth() = 0;

    // The object's slot among the merger's entries while it is added, or
    // NO_ENTRY; main thread only. The events carry it to the render side,
    // which finds the entry by it without reading the object, and the
    // merger keeps where the object's pending event waits by it.
    static constexpr int32_t NO_ENTRY = -1;
    int32_t _slot = NO_ENTRY;

protected:
    // Whether the object is in its merger now, beside the queue fields an
    // invalidation reads.
    bool _merged = false;
    AtomMerger* _merger = nullptr;
};

// The merger's fields follow the producer's version: an invalidation reads
// and writes one stretch of the helper.
class DrawHelper : public kvl::GeometryProducer, public AtomMergerObject, public kvl::RenderStateObject {
public:
    // The render-atom description's two mode words.
    static constexpr uint32_t ATOM_WORD = 2;
    static constexpr uint32_t TRIANGLE_LIST = 3;

    DrawHelper(WorkspaceObject* owner, int32_t part);
    DrawHelper(const DrawHelper&) = delete;
    DrawHelper& operator=(const DrawHelper&) = delete;
    ~DrawHelper() override;

    // The producer's name; each kind sets its own.
    void set_name(kvl::idstring name) { _geometry.instance_key = name; }

    uint32_t update_kind() const override { return kvl::UPDATE_REFRESHED; }
    void describe(kvl::ChannelList& channels, uint32_t& vertex_count) override;
    void produce(void* destination, uint32_t first, uint32_t vertices) override;
    // New vertices for the device.
    void freeze(uint32_t) override { increment_version(); }

    void fill(MergeKey& key, kvl::RenderAtom& geometry, GuiBox& bounds) override;
    float depth() override;

    // Shown (on) or hidden (off) joins or leaves the merger.
    void set_merged(bool on);
    // Leaves the merger for good, before the owner goes.
    void detach();
    // Direct drawing: the description to the device unless culled or empty.
    void draw(kvl::RenderDevice& device, uint32_t triangles);
    // The owner's changed geometry: the merger hears of it, the device sees
    // a new version (at the freeze when threaded).
    void invalidate();
    // The same when only the vertices changed: the merger need not fill the
    // part's key, description and box again.
    void invalidate_vertices();
    // The same after a colour change (packed) or a change of the texture
    // coordinates of corners 0 to 3 (eight floats), carried to the merger.
    void invalidate_color(uint32_t color);
    void invalidate_texture_coordinates(const float* corners);

    // The merger's walk over its events asks for the lines it reads a few
    // events ahead: first the helper's, then its owner's records.
    static void prefetch_merged(const AtomMergerObject* object);
    void prefetch_records() const;

    const kvl::RenderAtom& render_atom() const { return _geometry; }
    AtomMerger* merger() const { return _merger; }
    bool merged() const { return _merged; }
    WorkspaceObject* owner() const { return _owner; }
    int32_t part() const { return _part; }

private:
    // The device sees a new version (at the freeze when threaded).
    void new_version();
    // Part 0's slot, or none, kept on its owner's first line.
    void note_slot();

    // What the merger's rebuild reads first, on the line of the merger's
    // own fields.
    WorkspaceObject* _owner;
    int32_t _part;
    kvl::RenderAtom _geometry;
};

// The vertex layout of gui geometry with the number of coordinate sets.
void gui_vertex_channels(kvl::ChannelList& channels, int32_t uv_channels);
// The texture variable the merge key and the atoms ask for ("diffuse_texture").
int32_t gui_diffuse_texture_index();
// Bytes of one gui vertex.
inline uint32_t gui_vertex_size(int32_t uv_channels) { return 16u + 8u * uint32_t(uv_channels); }

} // namespace kvl_gui
