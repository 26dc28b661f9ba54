#pragma once
// TextureCache: the one owner of the textures named by "texture" entries of
// the project database. Engine code and scripts get them by name, share them
// by count and give them back; scripts may have a texture streamed in the
// background and be called back once it is made. Main thread only; with
// threaded rendering, streamed textures are made and script releases done
// inside the render-state freeze, while the render thread waits.
#include "korvelx/collections/idstring.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/script/binding/script_callback.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/materials/texture_handles.h"
#include "korvelx/utility/singleton.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvl {
class FileRequest;
class PersistentObject;
class Texture;
} // namespace kvl

class TextureCache;

// One streamed texture on its way: the file read, then the texture made.
class TextureRequest : public kvl::RenderStateObject {
public:
    TextureRequest(TextureCache& cache, const std::string& path, kvl::idstring name, int32_t type,
                   kvl::ScriptCallback callback);
    // Withdraws the file read from the streamer and this from the freezer.
    ~TextureRequest() override;
    TextureRequest(const TextureRequest&) = delete;
    TextureRequest& operator=(const TextureRequest&) = delete;

    // Hands the read to the file streamer.
    void start();
    // The texture is made here when rendering is threaded.
    void freeze(uint32_t flags) override;

    const std::string& path() const { return _path; }
    kvl::idstring name() const { return _name; }
    int32_t type() const { return _type; }
    kvl::FileRequest* file_request() const { return _request; }
    const kvl::ScriptCallback& callback() const { return _callback; }

private:
    static void on_loaded(kvl::FileRequest* request, void* user_data);

    std::string _path;
    kvl::idstring _name;
    int32_t _type;
    kvl::FileRequest* _request = nullptr;
    TextureCache& _cache;
    kvl::ScriptCallback _callback;
};

class TextureCache : public kvl::ScriptReference<TextureCache>,
                     public kvl::Singleton<TextureCache, kvl::EmptySingeltonTagStruct>,
                     public kvl::RenderStateObject,
                     public kvl::TextureSupplier {
public:
    static constexpr uint32_t TYPE_ID = 0xCFB8C84D;
    static constexpr const char* TYPE_NAME = "TextureCache";
    static void register_script_methods(kvl::script::ClassBinding<TextureCache>& binding);

    enum TextureType : int32_t { NORMAL = 0, CUBEMAP = 1, VOLUMEMAP = 2 };
    // "NORMAL", "CUBEMAP", "VOLUMEMAP"; any other text is NORMAL.
    static int32_t type_of(const std::string& text);
    // The kinds as materials name them: "normal", "cubemap", "volumemap";
    // any other name is NORMAL.
    static int32_t type_of_kind(const std::string& kind);

    // Registers the texture record with the database and supplies fonts.
    TextureCache();
    // Every entry loses one count; those left unused go with their holders.
    ~TextureCache() override;
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The named texture with one more count, made from the database on first
    // use (its device copy at once with load_now); null when it cannot be made.
    kvl::Texture* get_texture(const std::string& name, bool load_now, int32_t type) override;
    void add_reference(kvl::Texture* texture);
    // One count less; the texture goes at zero. Unknown textures are ignored.
    void release(kvl::Texture* texture) override;

    // Streams the named texture unless it is cached; the callback (when
    // valid) is called with the name once the texture is there.
    void request(kvl::idstring name, int32_t type, kvl::ScriptCallback callback);
    // Called by a request whose file has been read.
    void request_loaded(TextureRequest* request);
    // Makes the texture of a finished request and destroys the request.
    void add_request(TextureRequest* request);
    // Once a frame after the render call and the freeze: drops failed reads
    // and runs the callbacks of finished requests.
    void update();

    // A script's release: deferred to the next freeze while rendering is threaded.
    void unretrieve(kvl::Texture* texture);
    // Runs the deferred releases.
    void freeze(uint32_t flags) override;

    // Test views.
    int32_t count(kvl::idstring name) const;
    kvl::Texture* cached(kvl::idstring name) const;
    size_t pending_requests() const { return _requests.size(); }
    size_t deferred_releases() const { return _deferred.size(); }
    size_t completed_callbacks() const { return _completed.size(); }

private:
    // The objects one texture owns, destroyed in list order.
    struct Holder {
        Holder() = default;
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        ~Holder();
        std::vector<kvl::PersistentObject*> objects;
        kvl::Texture* texture = nullptr;
    };
    struct Entry {
        std::unique_ptr<Holder> holder;
        int32_t count = 0;
    };
    using Entries = std::map<kvl::idstring, Entry>;

    std::unique_ptr<Holder> create_from_database(const std::string& name, int32_t type);
    std::unique_ptr<Holder> create_from_bytes(const TextureRequest& request);
    void enter(kvl::idstring name, std::unique_ptr<Holder> holder, int32_t count);
    void destroy_entry(Entries::iterator entry);
    void drop_request(TextureRequest* request);

    Entries _entries;
    std::map<kvl::Texture*, Entries::iterator> _index;
    std::vector<TextureRequest*> _requests;
    std::vector<kvl::Texture*> _deferred;
    kvl::ScriptCallbackList _completed;
};
