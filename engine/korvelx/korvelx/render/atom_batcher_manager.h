#pragma once
// AtomBatcherManager: the instance structs read at start-up and one batcher
// per (geometry, indices, instance group, material, index range). Model
// instances hand their atoms to their batchers while a scene renders; the
// manager's `render` then draws every batcher that received atoms in the
// current slot. A render feature with a pass of its own takes a slot of its
// own; slot -1 switches batching off.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/singleton.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvl {
class Node;
class ObjectDatabase;
class RenderDevice;
} // namespace kvl

namespace kvl::atombatcher {

class AtomBatcher;
class InstanceParameters;
class ModelInstance;

// A batcher's place in the manager's map: four pointers (geometry and index
// producer, instance group and material name as interned strings), then two
// integers (first index, primitive count); ordered field by field, pointers
// by address, integers signed.
struct BatchKey {
    const void* a = nullptr;
    const void* b = nullptr;
    const void* c = nullptr;
    const void* d = nullptr;
    int32_t e = 0;
    int32_t f = 0;

    bool operator<(const BatchKey& other) const;
};

class AtomBatcherManager : public Singleton<AtomBatcherManager> {
public:
    // No instance structs.
    AtomBatcherManager();
    // Reads every instance_struct of the file; a struct without a positive
    // instances_per_batch is refused with an ERR line.
    explicit AtomBatcherManager(const std::string& path);
    AtomBatcherManager(const AtomBatcherManager&) = delete;
    AtomBatcherManager& operator=(const AtomBatcherManager&) = delete;
    // Deletes every batcher and struct and empties the maps and lists.
    virtual ~AtomBatcherManager();

    // Reads the instance_struct children of an XML text's root.
    void read_instance_structs(const std::string& text);

    // Rebuilds the instance's per-technique batcher lists; a missing struct
    // logs an ERR line and leaves the instance without lists.
    void add_instance(ModelInstance& instance, idstring struct_name, idstring group);
    // Draws the active batchers for current_slot, then forgets them.
    void render(RenderDevice& device);

    int32_t current_slot() const { return _current_slot; }
    void set_current_slot(int32_t slot) { _current_slot = slot; }
    // A new slot for a pass of its own.
    int32_t take_slot() { return ++_slot_counter; }
    int32_t slot_counter() const { return _slot_counter; }

    const InstanceParameters* instance_struct(idstring name) const;
    const std::map<idstring, std::unique_ptr<InstanceParameters>>& instance_structs() const { return _structs; }
    std::vector<AtomBatcher*>& active_batchers() { return _active; }

    // Deletes the batchers whose key has no instance entry, then empties the pending list.
    void cleanup_unused();

    std::map<BatchKey, AtomBatcher*>& batches() { return _batches; }
    std::map<BatchKey, uint32_t>& instances() { return _instances; }
    std::vector<BatchKey>& pending() { return _pending; }

private:
    void read_instance_structs_from(const Node& root);

    std::map<BatchKey, AtomBatcher*> _batches;
    std::map<BatchKey, ObjectDatabase*> _databases;
    std::vector<AtomBatcher*> _active;
    std::map<idstring, std::unique_ptr<InstanceParameters>> _structs;
    int32_t _slot_counter = 0;
    int32_t _current_slot = 0;
    std::map<BatchKey, uint32_t> _instances;
    std::vector<BatchKey> _pending;
};

} // namespace kvl::atombatcher
