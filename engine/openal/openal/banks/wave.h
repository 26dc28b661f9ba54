#pragma once
// Wave: one sound file of a wave bank. A resident wave is loaded whole when
// its bank is read and stays; others load on demand through the file
// streamer and may be evicted by the wave cache; a streamed wave owns a
// stream instead of a buffer.
#include "openal/audio/audio_info.h"
#include "openal/audio/stream.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/config/database/database_entry.h"

#include <AL/al.h>

#include <memory>

namespace kvl {
class FileRequest;
class Node;
} // namespace kvl

namespace openal {

class WaveBank;

class Wave {
public:
    explicit Wave(WaveBank* bank);
    ~Wave();
    Wave(const Wave&) = delete;
    Wave& operator=(const Wave&) = delete;

    // The wave's node of its bank: name, stream and residency; a resident
    // wave that is not streamed loads here.
    void read(const kvl::Node& node);

    // Loads the whole file now (once).
    void load_now();
    void request_load();
    // True when the wave can play now; otherwise the caller asks again later.
    bool ensure_loaded();
    void unload();
    bool is_stereo() const;

    WaveBank* bank() const { return _bank; }
    kvl::idstring name() const { return _name; }
    bool loaded() const { return _loaded; }
    bool has_buffer() const { return _buffer != 0; }
    ALuint buffer() const { return _buffer; }
    bool resident() const { return _resident; }
    bool requested() const { return _requested; }
    Stream* stream() const { return _stream.get(); }
    const AudioInfo& description() const { return _description; }
    const kvl::FileRequest* request() const { return _request; }
    const kvl::DatabaseEntry& database_entry() const { return _wave_db_entry; }

private:
    static void on_request_loaded(kvl::FileRequest* request, void* wave);
    void on_loaded();
    // Header and samples of the file into a new buffer; a file that cannot
    // be decoded leaves the wave without one.
    void decode(const uint8_t* bytes, size_t size, const std::string& description);
    void mark_changed();

    WaveBank* _bank;
    kvl::idstring _name;
    kvl::DatabaseEntry _wave_db_entry;
    bool _loaded = false;
    AudioInfo _description;
    ALuint _buffer = 0;
    std::unique_ptr<Stream> _stream;
    bool _requested = false;
    kvl::FileRequest* _request = nullptr;
    bool _resident = false;
};

// The wave name a node with only a file takes: the file name without its
// folders and extension.
kvl::idstring wave_name_from_file(const std::string& file);

} // namespace openal
