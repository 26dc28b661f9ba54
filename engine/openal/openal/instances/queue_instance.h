#pragma once
// QueueInstance: waves and streamed waves played one after the other on one
// voice by queueing AL buffers: the sounds of a queue definition, or one
// streamed wave. Five cursors walk the entries: prepare (waves loading,
// blocks asked for), load (ready), queue (on the source), play (sounding)
// and last-queued.
#include "openal/instances/instance_class_binders.h"
#include "openal/instances/playing_instance.h"

#include <AL/al.h>

#include <deque>
#include <set>
#include <vector>

namespace openal {

class Stream;
struct QueueDefinition;

struct QueueEntry {
    kvl::idstring cue;
    Wave* wave = nullptr;
    float gain = 1.0f;
    float pitch = 1.0f;
};

// An entry by its absolute position and, inside a streamed entry, a block.
struct QueueCursor {
    int64_t position = 0;
    int32_t buffer = 0;

    bool operator<(const QueueCursor& o) const {
        return position != o.position ? position < o.position : buffer < o.buffer;
    }
    bool operator==(const QueueCursor& o) const = default;
};

class QueueInstance;

} // namespace openal

OPENAL_INSTALLED_CLASS_BINDER(openal::QueueInstance, openal::PlayingInstance)

namespace openal {

class QueueInstance : public kvl::ScriptReference<QueueInstance, PlayingInstance> {
public:
    static constexpr uint32_t TYPE_ID = 0xA622A916;
    static constexpr const char* TYPE_NAME = "QueueInstance";

    QueueInstance(const InstanceContext& context, const QueueDefinition* queue);
    QueueInstance(const InstanceContext& context, Wave* streamed);
    ~QueueInstance() override;

    void pause() override;
    void unpause() override;
    bool is_ready() override;
    void loop(bool looping) override { _looping = looping; }
    void switch_sound(kvl::Sound* sound) override;
    kvl::idstring last_queued_wave() override;
    kvl::idstring last_queued_cue() override;
    ScriptResults offset(lua_State* L) override;
    bool update() override;
    bool plays_in_order() const override { return true; }
    void describe(kvl::TextTable& table) override;
    bool uses_wave(const Wave& wave) const override;

private:
    struct Pending {
        const QueueDefinition* queue;
        size_t next;
    };

    void start_queue();
    bool at_end(const QueueCursor& cursor) const;
    QueueEntry& entry_at(const QueueCursor& cursor) { return _entries[size_t(cursor.position - _removed)]; }
    void advance(QueueCursor& cursor);
    // Advances from behind to ahead; 0 when ahead is not ahead.
    int32_t distance(QueueCursor behind, const QueueCursor& ahead);
    // Appends the next wave of the pending queues, if any.
    void expand();
    // Expands at the end of the entries, looping when it must; false when none is left.
    bool extend();
    void fill();
    void load();
    void queue();
    void unqueue();
    void skip();
    void restart_starving();
    void take_entry_levels();
    // True when the callback stopped this instance (its world took it out).
    bool call_cue_change(const QueueEntry& entry);
    ALuint buffer_at(const QueueCursor& cursor);
    void queue_buffer(const QueueCursor& cursor);

    std::vector<Pending> _pending;
    std::deque<QueueEntry> _entries;
    // Entries dropped from the front: positions count from the instance's start.
    int64_t _removed = 0;
    int32_t _queue_target = 2;
    QueueCursor _prepare, _load, _queue, _play, _last_queued;
    bool _queued_any = false;
    kvl::idstring _last_cue;
    kvl::idstring _last_wave;
    bool _last_streamed = false;
    float _wait_start = -1.0f;
    float _last_duration = -1.0f;
    bool _playing = false;
    kvl::idstring _current_cue;
    Wave* _current_wave = nullptr;
    const QueueDefinition* _current_queue = nullptr;
    bool _looping = false;
    bool _error = false;
    bool _stopped_by_callback = false;
    std::set<Stream*> _open_streams;
    float _skip_offset = 0.0f;
    float _entry_offset = 0.0f;
};

} // namespace openal
