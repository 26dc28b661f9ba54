#include "openal/instances/queue_instance.h"

#include "openal/audio/stream.h"
#include "openal/banks/sound_definition.h"
#include "openal/banks/wave.h"
#include "openal/objects/sound_object.h"
#include "openal/source/source.h"
#include "openal/world/world.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/text/text_table.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>

namespace openal {

namespace {

float wave_duration(const Wave& wave) {
    const AudioInfo& info = wave.description();
    return audio_seconds(info.format, info.frequency, info.data_size);
}

float main_time() { return static_cast<float>(kvl::TimerManager::instance()->main().time()); }

} // namespace

QueueInstance::QueueInstance(const InstanceContext& context, const QueueDefinition* queue)
    : ScriptReference(context) {
    _pending.push_back({queue, 0});
    _current_queue = queue;
    start_queue();
}

QueueInstance::QueueInstance(const InstanceContext& context, Wave* streamed) : ScriptReference(context) {
    _entries.push_back({_context.owner->name(), streamed, 1.0f, 1.0f});
    _current_cue = _context.owner->name();
    _current_wave = streamed;
    start_queue();
}

void QueueInstance::start_queue() {
    // A queue never loops in AL: looping re-expands the entries.
    alSourcei(source().name(), AL_BUFFER, 0);
    source().looping = false;
    _looping = _context.definition->loop;
    _skip_offset = _context.options.offset;
    if (_skip_offset > 0.0f) skip();
    else fill();
}

QueueInstance::~QueueInstance() {
    source().stop();
    alSourcei(source().name(), AL_BUFFER, 0);
    // Every block prepared goes back, queued or not: a stream kept no block
    // of an ended player for the next one to find half decoded.
    for (QueueCursor c = _play; c < _prepare && !at_end(c); advance(c)) {
        const QueueEntry& entry = entry_at(c);
        if (Stream* stream = entry.wave->stream()) stream->release_buffer(c.buffer);
    }
    for (Stream* stream : _open_streams) stream->release();
}

bool QueueInstance::at_end(const QueueCursor& cursor) const {
    return cursor.position >= _removed + static_cast<int64_t>(_entries.size());
}

void QueueInstance::advance(QueueCursor& cursor) {
    const QueueEntry& entry = entry_at(cursor);
    if (Stream* stream = entry.wave->stream()) {
        if (++cursor.buffer < stream->block_count()) return;
    }
    ++cursor.position;
    cursor.buffer = 0;
}

int32_t QueueInstance::distance(QueueCursor behind, const QueueCursor& ahead) {
    int32_t count = 0;
    while (behind < ahead && !at_end(behind)) {
        advance(behind);
        ++count;
    }
    return count;
}

void QueueInstance::expand() {
    for (;;) {
        while (!_pending.empty() && _pending.back().next >= _pending.back().queue->sounds.size()) _pending.pop_back();
        if (_pending.empty()) return;
        Pending& item = _pending.back();
        SoundDefinition* sound = item.queue->sounds[item.next];
        float gain = 1.0f, pitch = 1.0f;
        Variation* variation = sound ? sound->choose_variation(gain, pitch) : nullptr;
        const bool plays = variation && (variation->wave || variation->queue);
        // A looping sound stays current; one that cannot play moves on.
        if (!plays || !variation->owner->loop) ++item.next;
        if (plays && variation->wave) {
            _entries.push_back({variation->owner->name(), variation->wave, gain, pitch});
            return;
        }
        if (plays) {
            _pending.push_back({variation->queue.get(), 0});
            continue;
        }
        kvl::log_wrn << "[OpenAL] Queue " << _context.definition->name() << " may only contain wave and queue sounds."
                     << std::endl;
    }
}

bool QueueInstance::extend() {
    if (!at_end(_prepare)) return true;
    expand();
    if (at_end(_prepare) && _looping) {
        if (_current_queue) _pending.push_back({_current_queue, 0});
        else if (_current_wave) _entries.push_back({_current_cue, _current_wave, 1.0f, 1.0f});
        expand();
    }
    return !at_end(_prepare);
}

void QueueInstance::fill() {
    while (!_error && extend()) {
        QueueEntry& entry = entry_at(_prepare);
        Stream* stream = entry.wave->stream();
        if (stream && !entry.wave->ensure_loaded()) return;
        _queue_target = std::max(_queue_target, stream ? stream->queue_depth() : 5);
        if (distance(_play, _prepare) >= _queue_target) return;
        if (stream) {
            if (!_open_streams.count(stream)) {
                // Refused: this instance ends and leaves the stream to its player.
                if (!stream->acquire()) {
                    _error = true;
                    return;
                }
                _open_streams.insert(stream);
            }
            stream->acquire_buffer(_prepare.buffer);
        } else {
            entry.wave->ensure_loaded();
        }
        advance(_prepare);
    }
}

void QueueInstance::load() {
    while (_load < _prepare) {
        QueueEntry& entry = entry_at(_load);
        if (Stream* stream = entry.wave->stream()) {
            if (!stream->is_buffer_ready(_load.buffer)) return;
        } else if (!entry.wave->ensure_loaded()) {
            return;
        }
        advance(_load);
    }
}

ALuint QueueInstance::buffer_at(const QueueCursor& cursor) {
    const QueueEntry& entry = entry_at(cursor);
    if (Stream* stream = entry.wave->stream()) return stream->buffer(cursor.buffer);
    return entry.wave->buffer();
}

void QueueInstance::queue_buffer(const QueueCursor& cursor) {
    ALuint buffer = buffer_at(cursor);
    alSourceQueueBuffers(source().name(), 1, &buffer);
    const QueueEntry& entry = entry_at(cursor);
    _last_queued = cursor;
    _queued_any = true;
    _last_cue = entry.cue;
    _last_wave = entry.wave->name();
    _last_streamed = entry.wave->stream() != nullptr;
}

void QueueInstance::queue() {
    while (_queue < _load && !_error) {
        // Plain waves go on only when the one before has about a second left,
        // so that a switch takes effect soon.
        if (_queued_any && !(_last_queued < _play) && !_last_streamed) {
            if (_play.position < _last_queued.position) return;
            if (_wait_start < 0.0f) _wait_start = main_time();
            if (_last_duration - (main_time() - _wait_start) > 1.0f) return;
        }
        QueueEntry& entry = entry_at(_queue);
        if (Stream* stream = entry.wave->stream()) {
            if (stream->buffer_failed(_queue.buffer)) {
                _error = true;
                kvl::log_err << "[OpenAL] Error in queue " << stream->name() << " " << last_queued_cue() << " "
                             << last_queued_wave() << std::endl;
                return;
            }
        } else {
            if (!entry.wave->has_buffer()) {
                _error = true;
                kvl::log_err << "[OpenAL] Error in queue " << entry.wave->name() << " " << last_queued_cue() << " "
                             << last_queued_wave() << std::endl;
                return;
            }
            _last_duration = wave_duration(*entry.wave);
            _wait_start = -1.0f;
        }
        queue_buffer(_queue);
        advance(_queue);
    }
}

void QueueInstance::take_entry_levels() {
    if (at_end(_play)) return;
    const QueueEntry& entry = entry_at(_play);
    driver().entry_gain = entry.gain;
    driver().entry_pitch = entry.pitch;
}

bool QueueInstance::call_cue_change(const QueueEntry& entry) {
    if (!_cue_change_callback.can_deref()) return false;
    lua_State* L = _cue_change_callback.state();
    const int base = lua_gettop(L);
    _cue_change_callback.deref(L);
    lua_pushstring(L, entry.cue.c_str());
    _context.sound->push(L);
    push(L);
    // The callback may stop this instance's sound: the world deletes the
    // instance only after this instance's work of the frame.
    const bool registered = _context.world->is_registered(this);
    _context.world->begin_instance_script_call();
    const int status = lua_pcall(L, 3, 0, 0);
    _context.world->end_instance_script_call();
    if (status != 0) kvl::log_err << "[OpenAL] " << lua_tostring(L, -1) << std::endl;
    lua_settop(L, base);
    _stopped_by_callback = _stopped_by_callback || (registered && !_context.world->is_registered(this));
    return _stopped_by_callback;
}

void QueueInstance::unqueue() {
    ALint processed = 0;
    alGetSourcei(source().name(), AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed && _play < _queue; ++i) {
        if (!source().unqueue_one()) break;
        if (Stream* stream = entry_at(_play).wave->stream()) stream->release_buffer(_play.buffer);
        advance(_play);
        // Moving on inside one stream is no change of cue.
        if (_play < _prepare && _play.buffer == 0) {
            // The callback stopped this instance: nothing more of it runs.
            if (call_cue_change(entry_at(_play))) return;
        }
        while (_removed < _play.position) {
            _entries.pop_front();
            ++_removed;
        }
        take_entry_levels();
    }
}

void QueueInstance::skip() {
    while (_skip_offset > 0.0f) {
        if (!extend()) {
            _skip_offset = _entry_offset = 0.0f;
            return;
        }
        QueueEntry& entry = entry_at(_prepare);
        if (!entry.wave->ensure_loaded()) return;
        Stream* stream = entry.wave->stream();
        const float length = stream ? stream->length_in_seconds(_prepare.buffer) : wave_duration(*entry.wave);
        if (length > _skip_offset) {
            _entry_offset = _skip_offset;
            _skip_offset = 0.0f;
            return;
        }
        _skip_offset -= length;
        advance(_prepare);
        _load = _queue = _play = _prepare;
    }
}

void QueueInstance::restart_starving() {
    // Only blocks the stream still holds can be queued again; a queue that
    // lost one cannot start again and ends as a queue with an error does.
    for (QueueCursor c = _play; c < _queue; advance(c)) {
        Stream* stream = entry_at(c).wave->stream();
        if (stream && !stream->holds_buffer(c.buffer)) {
            kvl::log_err << "[OpenAL] Stream " << _context.definition->name()
                         << " starved and lost a queued block -- stopping." << std::endl;
            _error = true;
            return;
        }
    }
    kvl::log_wrn << "[OpenAL] Stream " << _context.definition->name() << " is starving -- restarting." << std::endl;
    source().stop();
    alSourcei(source().name(), AL_BUFFER, 0);
    for (QueueCursor c = _play; c < _queue; advance(c)) queue_buffer(c);
    take_entry_levels();
    source().play();
}

bool QueueInstance::update() {
    if (_error) return true;
    driver().update();
    if (_skip_offset > 0.0f) {
        _skip_offset += kvl::TimerManager::instance()->main().delta();
        skip();
        return at_end(_play) && !_looping && _pending.empty();
    }
    if (_entry_offset > 0.0f && _context.options.running_offset) _entry_offset += _context.world->delta();
    if (_playing) unqueue();
    if (_stopped_by_callback) return true;
    fill();
    load();
    queue();
    if (_error) return false;

    if (!_playing) {
        if (_paused) return false;
        const bool more = !at_end(_load) || !_pending.empty();
        if (distance(_play, _load) < _queue_target && more) return false;
        // Nothing came of the definition.
        if (at_end(_play)) return true;
        if (entry_at(_play).wave->is_stereo() && !acquire_partner()) return true;
        run_start_hook();
        driver().update();
        if (!_context.sound->forced_effect().empty()) driver().delete_probe();
        if (_entry_offset > 0.0f) {
            source().set_offset(_entry_offset);
            _entry_offset = 0.0f;
        }
        take_entry_levels();
        source().play();
        _playing = true;
        return false;
    }
    if (at_end(_play) && !_looping) return true;
    const ALint state = source().state();
    if (state != AL_STOPPED && state != AL_INITIAL) return false;
    if (!(_play < _queue) || _paused) return false;
    restart_starving();
    return false;
}

void QueueInstance::pause() { pause_voice(); }

void QueueInstance::unpause() { unpause_voice(_playing); }

bool QueueInstance::is_ready() {
    return distance(_play, _load) >= _queue_target || (at_end(_load) && _pending.empty());
}

void QueueInstance::switch_sound(kvl::Sound* sound) {
    auto* object = dynamic_cast<SoundObject*>(sound);
    if (!object || !object->definition()) return;
    // What is queued plays out; a stream partly queued plays to its end.
    QueueCursor keep = _queue;
    if (keep.buffer != 0 && !at_end(keep)) keep = {keep.position + 1, 0};
    for (QueueCursor c = keep; c < _prepare && !at_end(c); advance(c))
        if (Stream* stream = entry_at(c).wave->stream()) stream->release_buffer(c.buffer);
    _prepare = keep;
    if (keep < _load) _load = keep;
    while (_removed + static_cast<int64_t>(_entries.size()) > keep.position) _entries.pop_back();

    SoundDefinition& definition = *object->definition();
    _looping = definition.loop;
    _pending.clear();
    _current_wave = nullptr;
    _current_queue = nullptr;
    float gain = 1.0f, pitch = 1.0f;
    Variation* variation = definition.choose_variation(gain, pitch);
    if (variation && variation->wave) {
        _entries.push_back({variation->owner->name(), variation->wave, gain, pitch});
        _current_wave = variation->wave;
        _current_cue = variation->owner->name();
    } else if (variation && variation->queue) {
        _pending.push_back({variation->queue.get(), 0});
        _current_queue = variation->queue.get();
    } else {
        kvl::log_err << "[OpenAL] Cannot switch to other sound than wave or queue." << std::endl;
    }
    fill();
}

kvl::idstring QueueInstance::last_queued_wave() { return _queued_any ? _last_wave : kvl::idstring(); }

kvl::idstring QueueInstance::last_queued_cue() {
    return _queued_any && !(_last_queued < _play) ? _last_cue : kvl::idstring();
}

Instance::ScriptResults QueueInstance::offset(lua_State* L) {
    if (_playing) unqueue();
    ALfloat seconds = 0.0f;
    alGetSourcef(source().name(), AL_SEC_OFFSET, &seconds);
    if (at_end(_play)) return push_offset(L, kvl::idstring(), seconds);
    const QueueEntry& entry = entry_at(_play);
    if (Stream* stream = entry.wave->stream()) seconds += stream->offset(_play.buffer);
    return push_offset(L, entry.cue, seconds);
}

void QueueInstance::describe(kvl::TextTable& table) {
    table.write_cell(_context.definition->name().c_str());
    table.write_cell("queue");
    table.write_cell(_queued_any && _last_streamed && !(_last_queued < _play) ? "stream" : "");
    table.write_cell(double(driver().attenuation()));
    table.write_cell(double(driver().total_gain()));
    table.write_cell(_current_cue.c_str());
}

bool QueueInstance::uses_wave(const Wave& wave) const {
    return std::any_of(_entries.begin(), _entries.end(), [&wave](const QueueEntry& e) { return e.wave == &wave; });
}

} // namespace openal
