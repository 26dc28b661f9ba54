#include "korvelx/gui/atommerger.h"

#include "korvelx/gui/workspace.h"
#include "korvelx/gui/workspace_object.h"
#include "korvelx/korvel.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <utility>

namespace kvl_gui {

AtomMerger::AtomMerger() = default;

AtomMerger::~AtomMerger() {
    for (Atom* atom : _atoms)
        delete atom;
    for (Atom* atom : _retired)
        delete atom;
}

int32_t AtomMerger::queued_position(int32_t slot) const {
    if (slot < 0 || size_t(slot) >= _marks.size())
        return AtomMergerObject::NOT_IN_QUEUE;
    const QueueMark& mark = _marks[size_t(slot)];
    return mark.generation == _queue_generation ? mark.position : AtomMergerObject::NOT_IN_QUEUE;
}

void AtomMerger::set_queued_position(int32_t slot, int32_t position) {
    // An object never added has no mark: its removal fails on the render side.
    if (slot < 0 || size_t(slot) >= _marks.size())
        return;
    QueueMark& mark = _marks[size_t(slot)];
    mark.position = position;
    mark.generation = _queue_generation;
}

void AtomMerger::check_position(int32_t slot) const {
    if (!(queued_position(slot) < int32_t(_event_queue.size())))
        position_failure();
}

void AtomMerger::position_failure() const {
    kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "o->_add_invalidate_position < int(_event_queue.size())",
                             "Internal consistency");
}

void AtomMerger::grow_and_invalidate_color(AtomMergerObject* object, int32_t slot, uint32_t color) {
    _event_queue.reserve(std::max<size_t>(64, 2 * _event_queue.capacity()));
    invalidate_color(object, slot, color);
}

int32_t AtomMerger::take_slot() {
    if (_free_slots.empty()) {
        _marks.emplace_back();
        return _slot_count++;
    }
    const int32_t slot = _free_slots.back();
    _free_slots.pop_back();
    return slot;
}

void AtomMerger::free_slot(AtomMergerObject* object) {
    // A slot given back may be handed out again before the render side
    // drops its entry: the removal comes first in the queue.
    _free_slots.push_back(object->_slot);
    object->_slot = AtomMergerObject::NO_ENTRY;
}

void AtomMerger::add(AtomMergerObject* object) {
    if (queued_position(object) != AtomMergerObject::NOT_IN_QUEUE)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__,
                                 "o->_add_invalidate_position == AtomMergerObject::NOT_IN_QUEUE", "");
    if (object->_slot != AtomMergerObject::NO_ENTRY)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "o->_slot == AtomMergerObject::NO_ENTRY",
                                 "Internal consistency");
    object->_slot = take_slot();
    set_queued_position(object->_slot, int32_t(_event_queue.size()));
    Event& event = _event_queue.emplace_back();
    event.kind = ADD;
    event.object = object;
    event.slot = object->_slot;
    schedule_render_state(0);
}

void AtomMerger::invalidate(AtomMergerObject* object) {
    queue_invalidation(object, object->_slot, true, 0, 0, nullptr);
}

void AtomMerger::invalidate_vertices(AtomMergerObject* object) {
    queue_invalidation(object, object->_slot, false, OTHER_CHANGE, 0, nullptr);
}

void AtomMerger::invalidate_color(AtomMergerObject* object, uint32_t color) {
    invalidate_color(object, object->_slot, color);
}

void AtomMerger::invalidate_texture_coordinates(AtomMergerObject* object, const float* corners) {
    queue_invalidation(object, object->_slot, false, COORDINATES_CHANGE, 0, corners);
}

void AtomMerger::fold_changes(Event& into, std::vector<Coordinates>& store, bool refill, uint8_t changes,
                              uint32_t color, const float* coordinates) {
    into.refill = into.refill || refill;
    into.changes |= changes;
    if (changes & COLOR_CHANGE)
        into.color = color;
    if (changes & COORDINATES_CHANGE) {
        if (into.coordinates == NO_COORDINATES) {
            into.coordinates = uint32_t(store.size());
            store.emplace_back();
        }
        std::copy(coordinates, coordinates + 8, store[into.coordinates].begin());
    }
}

void AtomMerger::queue_invalidation(AtomMergerObject* object, int32_t slot, bool refill, uint8_t changes,
                                    uint32_t color, const float* coordinates) {
    const int32_t position = queued_position(slot);
    if (position == AtomMergerObject::NOT_IN_QUEUE) {
        set_queued_position(slot, int32_t(_event_queue.size()));
        Event& event = _event_queue.emplace_back();
        event.kind = INVALIDATE;
        event.object = object;
        event.slot = slot;
        event.refill = false;
        fold_changes(event, _event_coordinates, refill, changes, color, coordinates);
        schedule_render_state(0);
        return;
    }
    // The pending add or invalidate covers this one; a change beyond the
    // vertices makes a pending invalidation fill the object again, and the
    // newer colour or coordinates replace the older.
    check_position(slot);
    fold_changes(_event_queue[size_t(position)], _event_coordinates, refill, changes, color, coordinates);
}

void AtomMerger::remove(AtomMergerObject* object) {
    const int32_t position = queued_position(object);
    if (position != AtomMergerObject::NOT_IN_QUEUE) {
        check_position(object->_slot);
        Event& pending = _event_queue[size_t(position)];
        pending.valid = false;
        if (pending.kind == ADD) {
            // Nothing reached the render side.
            set_queued_position(object->_slot, AtomMergerObject::NOT_IN_QUEUE);
            free_slot(object);
            schedule_render_state(0);
            return;
        }
    }
    Event& event = _event_queue.emplace_back();
    event.kind = REMOVE;
    event.object = object;
    event.slot = object->_slot;
    set_queued_position(object->_slot, AtomMergerObject::NOT_IN_QUEUE);
    free_slot(object);
    schedule_render_state(0);
}

void AtomMerger::freeze(uint32_t) {
    if (_render_queue.empty()) {
        // The usual frame: the queue is handed over whole, invalid events
        // and all (the render side skips them).
        _render_queue.swap(_event_queue);
        _render_coordinates.swap(_event_coordinates);
    } else {
        // Events the render side has not taken yet meet this frame's.
        std::unordered_map<AtomMergerObject*, Event*> pending;
        for (Event& event : _render_queue) {
            if (!event.valid || event.kind == REMOVE)
                continue;
            if (!pending.emplace(event.object, &event).second)
                kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "lookup[rit->object] == 0",
                                         "Internal consistency");
        }
        for (Event& event : _event_queue) {
            if (!event.valid || event.kind == ADD)
                continue;
            const auto found = pending.find(event.object);
            if (found == pending.end())
                continue;
            if (event.kind == REMOVE) {
                found->second->valid = false;
                if (found->second->kind == ADD)
                    event.valid = false;
            } else {
                // The pending render event builds the object anew anyway,
                // filling it again if either asks.
                const float* coordinates =
                    event.coordinates == NO_COORDINATES ? nullptr : _event_coordinates[event.coordinates].data();
                fold_changes(*found->second, _render_coordinates, event.refill, event.changes, event.color,
                             coordinates);
                event.valid = false;
            }
        }
        for (const Event& event : _event_queue) {
            if (!event.valid)
                continue;
            Event& moved = _render_queue.emplace_back(event);
            if (event.coordinates != NO_COORDINATES) {
                moved.coordinates = uint32_t(_render_coordinates.size());
                _render_coordinates.push_back(_event_coordinates[event.coordinates]);
            }
        }
    }
    _event_queue.clear();
    _event_coordinates.clear();
    // Every position kept by slot now points into a queue gone by.
    ++_queue_generation;
    // The render side no longer draws them.
    for (Atom* atom : _retired)
        delete atom;
    _retired.clear();
}

void AtomMerger::update(kvl::RenderDevice& device) {
    if (!threaded_rendering())
        freeze(0);
    const size_t events = _render_queue.size();
    see_templates();
    for (size_t i = 0; i < events; ++i) {
        // Each object's records and entry are far apart in memory: they are
        // asked for a few events ahead, so that the misses overlap.
        if (i + 2 * PREFETCH_DISTANCE < events)
            prefetch_object(_render_queue[i + 2 * PREFETCH_DISTANCE]);
        if (i + PREFETCH_DISTANCE < events)
            prefetch_records(_render_queue[i + PREFETCH_DISTANCE]);
        const Event& event = _render_queue[i];
        if (!event.valid)
            continue;
        if (event.kind == ADD)
            build_entry(event.object, event.slot);
        else if (event.kind == INVALIDATE) {
            if (!recolor_entry(event))
                rebuild_entry(event);
        }
        else
            drop_entry(event.slot);
    }
    _render_queue.clear();
    _render_coordinates.clear();
    for (Atom* atom : _atoms)
        atom->draw(device);
    retire_empty_atoms();
    write_statistics();
}

void AtomMerger::prefetch_object(const Event& event) const {
    // Only a live object is read: a removed one may be gone. A colour or
    // coordinates change of a kept quad reads nothing of its object.
    if (event.valid && event.kind == INVALIDATE && (event.refill || (event.changes & OTHER_CHANGE)))
        DrawHelper::prefetch_merged(event.object);
}

void AtomMerger::prefetch_records(const Event& event) const {
    // A colour or coordinates change of a kept quad reads its entry alone,
    // and entries are read in slot order, which the hardware follows; a
    // fill reads the object, the key and the description too.
    if (!event.valid || event.kind != INVALIDATE || (!event.refill && !(event.changes & OTHER_CHANGE)))
        return;
    static_cast<const DrawHelper*>(event.object)->prefetch_records();
    if (const Entry* entry = entry_at(event.slot)) {
        __builtin_prefetch(entry);
        __builtin_prefetch(&entry->key.material);
        __builtin_prefetch(&entry->geometry.primitive_count);
    }
}

AtomMerger::Entry* AtomMerger::entry_at(int32_t slot) const {
    if (slot < 0 || size_t(slot) >= _entry_chunks.size() * ENTRY_CHUNK)
        return nullptr;
    Entry* entry = &_entry_chunks[size_t(slot) / ENTRY_CHUNK][size_t(slot) % ENTRY_CHUNK];
    return entry->object ? entry : nullptr;
}

const AtomMerger::Entry* AtomMerger::entry_of(const AtomMergerObject* object) const {
    const Entry* entry = entry_at(object->_slot);
    return entry && entry->object == object ? entry : nullptr;
}

void AtomMerger::build_entry(AtomMergerObject* object, int32_t slot) {
    if (slot < 0 || entry_at(slot))
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "slot >= 0 && !entry_at(slot)", "Internal consistency");
    while (_entry_chunks.size() * ENTRY_CHUNK <= size_t(slot))
        _entry_chunks.push_back(std::make_unique<Entry[]>(ENTRY_CHUNK));
    Entry* entry = &_entry_chunks[size_t(slot) / ENTRY_CHUNK][size_t(slot) % ENTRY_CHUNK];
    entry->object = object;
    // The merger batches draw helpers only.
    entry->workspace = static_cast<const DrawHelper*>(object)->owner()->workspace();
    fill_entry(*entry, entry->key, entry->geometry, entry->bounds);
    keep_source(*entry);
    ++_entry_count;
    Atom* atom = atom_for(entry);
    entry->atom = atom;
    atom->_entries.push_back(entry);
    atom->note_joined(*entry);
    atom->_bounds.add(entry->bounds);
    atom->_geometry.primitive_count += entry->geometry.primitive_count;
    atom->increment_version();
}

AtomMerger::Atom* AtomMerger::atom_for(Entry* entry) {
    const uint32_t triangles = entry->geometry.primitive_count;
    const auto [first, last] = _atoms_by_key.equal_range(entry->key);
    for (auto it = first; it != last; ++it)
        if ((uint64_t(it->second->triangles()) + triangles) * 6 < ATOM_INDEX_LIMIT)
            return it->second;
    auto* atom = new Atom(entry->key, this);
    _atoms.push_back(atom);
    _atoms_by_key.emplace(entry->key, atom);
    return atom;
}

void AtomMerger::fill_entry(Entry& entry, MergeKey& key, kvl::RenderAtom& geometry, GuiBox& bounds) {
    entry.object->fill(key, geometry, bounds);
    entry.filled_screen = key.screen;
    entry.filled_billboard = key.billboard;
    entry.world_version = entry.workspace->render_world_version();
    see_templates();
    entry.templates = _templates_seen;
    entry.template_generation = _generation_seen;
}

void AtomMerger::see_templates() {
    _templates_seen = kvl::model_render_context().templates;
    _generation_seen = _templates_seen ? _templates_seen->generation() : 0;
}

void AtomMerger::keep_source(Entry& entry) {
    // One quad of two triangles, always: its range holds six vertices.
    entry.sourced = static_cast<DrawHelper*>(entry.object)->owner()->render_quad_source(entry.source) &&
                    entry.geometry.primitive_count == 2;
}

bool AtomMerger::fill_holds(const Entry& entry) const {
    // The kinds that invalidate their vertices alone keep their key's own
    // fields, box and triangle count through such a change (a count that
    // moved anyway fails the write); what the fill reads beyond the object
    // is checked here. Off the screen the camera moves the depth and the box.
    const Workspace::RenderState& state = entry.workspace->render_state();
    if (!entry.filled_screen || !state.screen || state.billboard != entry.filled_billboard ||
        entry.workspace->render_world_version() != entry.world_version)
        return false;
    return _templates_seen == entry.templates && (!_templates_seen || _generation_seen == entry.template_generation);
}

inline bool AtomMerger::recolor_entry(const Event& event) {
    if (event.refill || event.changes != COLOR_CHANGE)
        return false;
    Entry* entry = entry_at(event.slot);
    if (!entry || entry->object != event.object || !entry->sourced || !entry->written_plain ||
        entry->atom->_relayout || !fill_holds(*entry))
        return false;
    entry->source.color = event.color;
    entry->atom->rewrite_color(*entry);
    entry->atom->increment_version();
    return true;
}

void AtomMerger::rebuild_entry(const Event& event) {
    AtomMergerObject* object = event.object;
    Entry* found = entry_at(event.slot);
    if (!found || found->object != object)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "_lookup.find(o) != _lookup.end()",
                                 "Internal consistency");
    Entry& entry = *found;
    Atom& atom = *entry.atom;
    if (!event.refill && fill_holds(entry)) {
        // The fill would repeat itself: only the vertices are written again,
        // from the kept record where the change is one it can take.
        if (entry.sourced && !(event.changes & OTHER_CHANGE)) {
            if (event.changes & COLOR_CHANGE)
                entry.source.color = event.color;
            if (event.changes & COORDINATES_CHANGE)
                std::copy(_render_coordinates[event.coordinates].begin(), _render_coordinates[event.coordinates].end(),
                          entry.source.t);
            // A colour alone over a quad written plain took recolor_entry.
            atom.rewrite_entry(entry, entry.source);
        } else {
            keep_source(entry);
            atom.rewrite_entry(entry);
            see_templates();
        }
        atom.increment_version();
        return;
    }
    MergeKey key;
    GuiBox bounds;
    // Filled into a kept description: its producer list keeps its storage.
    kvl::RenderAtom& geometry = _fresh_geometry;
    fill_entry(entry, key, geometry, bounds);
    const int64_t growth = int64_t(geometry.primitive_count) - int64_t(entry.geometry.primitive_count);
    if (key == entry.key && (growth <= 0 || (int64_t(atom.triangles()) + growth) * 6 < ATOM_INDEX_LIMIT)) {
        entry.key = key;
        // Swapped, not copied: the kept description is filled whole next time.
        std::swap(entry.geometry, geometry);
        entry.bounds = bounds;
        keep_source(entry);
        atom._geometry.primitive_count = uint32_t(int64_t(atom._geometry.primitive_count) + growth);
        // Only this entry's range is written again, unless the ranges move.
        // It is written now, while the object's records are still in the
        // cache, rather than in a second pass over every changed object at
        // the fetch; a layout still to come writes it anyway.
        if (growth != 0)
            atom._relayout = true;
        else
            atom.rewrite_entry(entry);
        atom._bounds.add(bounds);
        atom.increment_version();
        return;
    }
    drop_entry(event.slot);
    build_entry(object, event.slot);
}

void AtomMerger::drop_entry(int32_t slot) {
    // The object may be gone already: only the slot is used.
    Entry* entry = entry_at(slot);
    if (!entry)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "_lookup.find(o) != _lookup.end()",
                                 "Internal consistency");
    Atom& atom = *entry->atom;
    atom._entries.erase(std::find(atom._entries.begin(), atom._entries.end(), entry));
    atom.note_left(*entry);
    atom._geometry.primitive_count -= entry->geometry.primitive_count;
    atom.increment_version();
    --_entry_count;
    *entry = Entry();
}

void AtomMerger::retire_empty_atoms() {
    auto kept = _atoms.begin();
    for (Atom* atom : _atoms) {
        if (!atom->_entries.empty()) {
            *kept++ = atom;
            continue;
        }
        const auto [first, last] = _atoms_by_key.equal_range(atom->_key);
        for (auto it = first; it != last; ++it)
            if (it->second == atom) {
                _atoms_by_key.erase(it);
                break;
            }
        _retired.push_back(atom);
    }
    _atoms.erase(kept, _atoms.end());
}

void AtomMerger::write_statistics() {
    kvl::Korvel* engine = kvl::Korvel::instance();
    if (!engine)
        return;
    std::ostream& output = engine->debug_outputs.get_stream("atommerger", 0.07f, -1.0f, -0.4f);
    if (!engine->debug_outputs.has_stream("atommerger"))
        return;
    uint64_t triangles = 0;
    for (const Atom* atom : _atoms)
        triangles += atom->triangles();
    output << "Merged " << _entry_count << " -> " << _atoms.size() << " (" << triangles << " tris)\n";
}

} // namespace kvl_gui
