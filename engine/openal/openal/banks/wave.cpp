#include "openal/banks/wave.h"

#include "openal/audio/audio_header.h"
#include "openal/audio/file_stream.h"
#include "openal/audio/ogg_stream.h"
#include "openal/audio/wave_upload.h"
#include "openal/banks/wave_bank.h"
#include "openal/banks/wave_bank_list.h"
#include "openal/device/device.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/thread_registry.h"

#include <exception>
#include <sstream>
#include <vector>

namespace openal {

namespace {

WaveCache* wave_cache_of_device() {
    Device* device = Device::instance();
    return device ? &device->wave_cache() : nullptr;
}

} // namespace

kvl::idstring wave_name_from_file(const std::string& file) {
    std::string name = file;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    return kvl::idstring(name.c_str());
}

Wave::Wave(WaveBank* bank) : _bank(bank) { _description.format = -1; }

Wave::~Wave() {
    unload();
    _stream.reset();
    if (_request) kvl::FileRequestManager::instance()->cancel_request(_request);
    _request = nullptr;
}

void Wave::mark_changed() {
    if (_bank && _bank->list()) _bank->list()->set_changed();
}

void Wave::read(const kvl::Node& node) {
    std::string file;
    if (node.has_parameter(kvl::idstring("name")))
        _name = node.parameter_id(kvl::idstring("name"));
    else if (node.get_parameter(kvl::idstring("file"), file))
        _name = wave_name_from_file(file);
    bool streamed = false;
    node.get_parameter(kvl::idstring("stream"), streamed);

    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    if (database) _wave_db_entry = database->lookup(kvl::idstring("wave"), _name);
    if (!_wave_db_entry.valid()) {
        kvl::log_err << "[OpenAL] Cannot find wave named " << _name.to_string() << " in database" << std::endl;
        streamed = false;
    }
    if (streamed) {
        const std::string path = kvl::combine_paths(database->root(), _wave_db_entry.file_name());
        const kvl::idstring bank_name = _bank ? _bank->name() : kvl::idstring();
        if (_wave_db_entry.extension() == kvl::idstring("ogg"))
            _stream = std::make_unique<OggStream>(path, _name, bank_name);
        else
            _stream = std::make_unique<FileStream>(path, _name, bank_name);
        _stream->read_wave_node(node);
    }
    node.get_parameter(kvl::idstring("resident_win32"), _resident);
    if (_resident && !_stream) load_now();
}

void Wave::decode(const uint8_t* bytes, size_t size, const std::string& description) {
    alGenBuffers(1, &_buffer);
    alGetError();
    std::string refusal;
    try {
        _description = read_audio_header(bytes, size, description);
        ALenum code = AL_NO_ERROR;
        if (!upload_wave_data(_buffer, _description, bytes, size, &code)) {
            std::ostringstream text;
            text << "OpenAL refused its data, error code " << std::hex << code;
            refusal = text.str();
        }
    } catch (const std::exception& error) {
        refusal = error.what();
    }
    if (refusal.empty()) return;
    // A file that cannot be decoded plays nothing, and says why.
    alDeleteBuffers(1, &_buffer);
    _buffer = 0;
    const kvl::MainDatabase* database = kvl::MainDatabase::instance();
    const std::string path = database && _wave_db_entry.valid()
                                 ? kvl::combine_paths(database->root(), _wave_db_entry.file_name())
                                 : _name.to_string();
    kvl::log_err << "[OpenAL] Could not load wave " << _name.to_string() << " from " << path << ": " << refusal
                 << std::endl;
}

void Wave::load_now() {
    if (_loaded) return;
    _loaded = true;
    mark_changed();
    KVL_CHECK_MSG(_wave_db_entry.valid(), "Wave " + _name.to_string() + " cannot be found.");
    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    kvl::Archive file = database->open_file(_wave_db_entry, "r");
    std::vector<uint8_t> bytes;
    if (kvl::is_valid_archive(file)) {
        bytes.resize(static_cast<size_t>(file.size()));
        if (!bytes.empty()) file.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
        file.close();
    }
    decode(bytes.data(), bytes.size(), _name.to_string());
    if (!_buffer) return;
    ALint size = 0;
    alGetBufferi(_buffer, AL_SIZE, &size);
    if (WaveCache* cache = wave_cache_of_device()) cache->add(this, size);
}

void Wave::request_load() {
    if (_stream || _requested) return;
    _requested = true;
    KVL_CHECK_MSG(!kvl::ThreadRegistry::in_thread(kvl::LOADING_THREAD),
                  "!kvl::ThreadRegistry::in_thread(kvl::LOADING_THREAD)");
    if (_buffer || _request) return;
    KVL_CHECK_MSG(_wave_db_entry.valid(), "Wave " + _name.to_string() + " cannot be found.");
    const kvl::MainDatabase* database = kvl::MainDatabase::instance();
    const std::string path = kvl::combine_paths(database->root(), _wave_db_entry.file_name());
    // The streamer raises a missing file where it delivers the read, in the
    // frame: without a request the wave loads as silent.
    if (!kvl::file_exists(path)) return;
    auto request = std::make_unique<kvl::FileRequest>(path);
    request->set_callback(&Wave::on_request_loaded, this);
    kvl::FileRequestManager::instance()->add_request(request.get());
    _request = request.release();
}

void Wave::on_request_loaded(kvl::FileRequest*, void* wave) { static_cast<Wave*>(wave)->on_loaded(); }

void Wave::on_loaded() {
    _loaded = true;
    mark_changed();
    kvl::FileRequest* request = _request;
    if (!request) return;
    if (request->status() == kvl::REQSTAT_ERROR) {
        kvl::log_err << "[OpenAL] Could not load audio file " << _name.to_string() << std::endl;
        _request = nullptr;
        kvl::FileRequestManager::instance()->cancel_request(request);
        return;
    }
    decode(request->buffer(), request->size(), std::string());
    ALint size = 0;
    if (_buffer) alGetBufferi(_buffer, AL_SIZE, &size);
    _request = nullptr;
    // Inside the streamer's callback the request is already complete.
    kvl::FileRequestManager::instance()->complete_request(request);
    kvl::FileRequestManager::instance()->cancel_request(request);
    if (_buffer)
        if (WaveCache* cache = wave_cache_of_device()) cache->add(this, size);
}

bool Wave::ensure_loaded() {
    if (_loaded) {
        if (WaveCache* cache = wave_cache_of_device()) cache->touch(this);
        return true;
    }
    request_load();
    if (_stream) {
        if (!_stream->prepare()) return false;
        _loaded = true;
        mark_changed();
        _description = _stream->info();
        return true;
    }
    if (!_request) {
        kvl::log_err << "[OpenAL] Failed to load wave " << _name.to_string() << std::endl;
        _loaded = true;
        return true;
    }
    const int32_t status = _request->status();
    if (status == kvl::REQSTAT_NONE) kvl::FileRequestManager::instance()->add_request(_request);
    // The streamer gives a failed read no callback: its end is seen here.
    if (status == kvl::REQSTAT_LOADED || status == kvl::REQSTAT_ERROR) {
        if (status == kvl::REQSTAT_LOADED) kvl::FileRequestManager::instance()->complete_request(_request);
        else on_loaded();
        return true;
    }
    return _loaded;
}

void Wave::unload() {
    KVL_CHECK_MSG(!kvl::ThreadRegistry::in_thread(kvl::LOADING_THREAD),
                  "!kvl::ThreadRegistry::in_thread(kvl::LOADING_THREAD)");
    if (_request) kvl::FileRequestManager::instance()->cancel_request(_request);
    _request = nullptr;
    _requested = false;
    if (_buffer) {
        ALint size = 0;
        alGetBufferi(_buffer, AL_SIZE, &size);
        alDeleteBuffers(1, &_buffer);
        _buffer = 0;
        if (WaveCache* cache = wave_cache_of_device(); cache && cache->holds(this)) cache->remove(this, size);
    }
    _loaded = false;
    mark_changed();
}

bool Wave::is_stereo() const {
    KVL_CHECK_MSG(_loaded, "_loaded");
    const int32_t format = _description.format;
    return format == 0x1102 || format == 0x1103 || (format != 0 && format == stereo_ima4_format());
}

} // namespace openal
