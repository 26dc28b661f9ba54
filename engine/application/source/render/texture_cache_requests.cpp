// Streamed requests: the file read through the streamer, the texture made
// from the read bytes (inside the freeze when rendering is threaded), the
// callbacks run at the next update.
#include "texture_cache.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/image/general_image_parser.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/materials/texture.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cstring>
#include <new>

std::string texture_cache_file_path(const kvl::DatabaseEntry& entry);

TextureRequest::TextureRequest(TextureCache& cache, const std::string& path, kvl::idstring name, int32_t type,
                               kvl::ScriptCallback callback)
    : _path(path), _name(name), _type(type), _cache(cache), _callback(std::move(callback)) {
    if (_callback.function().can_deref())
        _callback.add_string_argument(name.to_string());
}

TextureRequest::~TextureRequest() {
    if (_request)
        kvl::FileRequestManager::instance()->cancel_request(_request);
}

void TextureRequest::start() {
    _request = new kvl::FileRequest(_path);
    _request->set_callback(&TextureRequest::on_loaded, this);
    kvl::FileRequestManager::instance()->add_request(_request);
}

void TextureRequest::on_loaded(kvl::FileRequest*, void* user_data) {
    auto* request = static_cast<TextureRequest*>(user_data);
    request->_cache.request_loaded(request);
}

void TextureRequest::freeze(uint32_t) {
    kvl::log_inf << "Finished downloading: " << _name << std::endl;
    // Destroys this.
    _cache.add_request(this);
}

void TextureCache::request(kvl::idstring name, int32_t type, kvl::ScriptCallback callback) {
    if (_entries.count(name)) {
        if (callback.function().can_deref()) {
            callback.add_string_argument(name.to_string());
            callback.call();
        }
        return;
    }
    const kvl::MainDatabase* database = kvl::MainDatabase::instance();
    const kvl::DatabaseEntry* entry =
        database ? &database->lookup(kvl::idstring("texture"), name) : nullptr;
    if (!entry || entry->name().empty()) {
        kvl::log_err << "[TextureCache] Failed requesting texture " << name << " for stream download" << std::endl;
        return;
    }
    auto request = std::make_unique<TextureRequest>(*this, texture_cache_file_path(*entry), name, type,
                                                    std::move(callback));
    _requests.push_back(request.get());
    TextureRequest* started = request.release();
    started->start();
}

void TextureCache::request_loaded(TextureRequest* request) {
    _completed.push_back(request->callback());
    if (threaded_rendering()) {
        request->schedule_render_state(0);
        return;
    }
    request->freeze(0);
}

std::unique_ptr<TextureCache::Holder> TextureCache::create_from_bytes(const TextureRequest& request) {
    const kvl::FileRequest& read = *request.file_request();
    // The streamed bytes are decoded from memory: the store keeps its own copy,
    // since the read's buffer goes with the request.
    const uint32_t size = read.size();
    void* bytes = ::operator new(size ? size : 1);
    std::memcpy(bytes, read.buffer(), size);
    auto* store = new kvl::ConstMemoryDataStore(bytes, size, true);
    const kvl::Archive archive(request.path(), store, 0, size, false);
    auto holder = std::make_unique<Holder>();
    auto* parser = new kvl::GeneralImageParser(archive);
    parser->set_name(request.path());
    kvl::Texture* texture = nullptr;
    if (request.type() == NORMAL) {
        auto* simple = new kvl::SimpleTexture;
        simple->set_producer(parser);
        texture = simple;
    } else if (request.type() == CUBEMAP) {
        auto* cubic = new kvl::CubicTexture;
        cubic->faces()[0] = parser;
        texture = cubic;
    } else {
        delete parser;
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false",
                                 "[TextureCache::add_request] Unsupported texture type");
    }
    holder->objects.push_back(texture);
    holder->objects.push_back(parser);
    holder->texture = texture;
    return holder;
}

void TextureCache::add_request(TextureRequest* request) {
    if (!_entries.count(request->name())) {
        const kvl::FileRequest* read = request->file_request();
        if (!read || !read->completed()) {
            // A read that failed makes no texture and calls nobody back.
            kvl::log_err << "[TextureCache] Failed streaming texture " << request->name() << " from " << request->path()
                    << std::endl;
            drop_request(request);
            return;
        }
        std::unique_ptr<Holder> holder = create_from_bytes(*request);
        kvl::Texture* texture = holder->texture;
        texture->set_name(request->name());
        if (auto* resources = kvl::RenderDeviceResourceInterface::instance())
            resources->update_texture(texture);
        enter(request->name(), std::move(holder), 0);
    }
    drop_request(request);
}

void TextureCache::drop_request(TextureRequest* request) {
    auto found = std::find(_requests.begin(), _requests.end(), request);
    if (found == _requests.end())
        return;
    *found = _requests.back();
    _requests.pop_back();
    delete request;
}

void TextureCache::update() {
    // The streamer finishes a failed read without a callback: such requests
    // are dropped here, with their callbacks.
    std::vector<TextureRequest*> failed;
    for (TextureRequest* request : _requests)
        if (request->file_request() && request->file_request()->status() == kvl::REQSTAT_ERROR)
            failed.push_back(request);
    for (TextureRequest* request : failed) {
        kvl::log_err << "[TextureCache] Failed streaming texture " << request->name() << " from " << request->path()
                << std::endl;
        drop_request(request);
    }
    kvl::ScriptCallbackList callbacks;
    callbacks.swap(_completed);
    for (kvl::ScriptCallback& callback : callbacks)
        callback.call();
    callbacks.clear();
}
