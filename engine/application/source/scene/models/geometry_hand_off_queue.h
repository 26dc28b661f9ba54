#pragma once
// While an object description is read, the loader frees the device buffers
// and data of LOD steps it drops and puts small graphics models on the
// device. Both wait in one list that the read clears at its start and
// processes at its end. Main thread only; reads do not nest.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kvl {
class GeometryProducer;
class IndexProducer;
class Model;
class PersistentObject;
} // namespace kvl

class GeometryHandOffQueue {
public:
    enum Kind : uint32_t { RELEASE = 0, UPLOAD = 1 };
    struct Entry {
        uint32_t kind = RELEASE;
        kvl::GeometryProducer* geometry = nullptr;
        kvl::IndexProducer* indices = nullptr;
        bool operator==(const Entry&) const = default;
    };

    static GeometryHandOffQueue& instance();

    void clear() { _entries.clear(); }
    void append_release(kvl::GeometryProducer* geometry, kvl::IndexProducer* indices);
    // Queues the upload of a model of the graphics prefixes whose first atom
    // has one producer with vertices and indices; an entry already queued is
    // logged instead.
    void offer_upload(kvl::Model& model);
    // Frees and uploads in order, logs the bytes saved, then empties the list.
    void process();

    const std::vector<Entry>& entries() const { return _entries; }

private:
    std::vector<Entry> _entries;
};

// The row of the model-name prefix table the name starts with, or 10.
int32_t name_prefix_group(const char* name);

// Bytes per element of a channel format number; 0 past the table.
uint32_t korvel_channel_element_size(uint32_t format);
// What one index producer's data costs in the memory estimate.
uint32_t korvel_index_estimate(uint32_t primitive_kind, uint32_t index_count);

// Whether an LOD step is dropped: empty, or (with a previous kept step and at
// least as many atoms) more than 65 % of the previous step's vertex bytes.
// The previous figures start at -1 for each LOD object and follow the kept steps.
bool lod_step_is_badly_optimised(const std::unordered_map<kvl::idstring, kvl::PersistentObject*>& objects,
                                 kvl::idstring step, kvl::idstring author_tag, int32_t& previous_bytes,
                                 int32_t& previous_atoms);
