#pragma once
// gui::Video: a textured quad that reserves a video texture, from the video
// manager's pool when one fits, else a 1 x 1 texture of its own. Playback
// methods take their arguments and do nothing, and the queries answer fixed
// values: only the texture's life cycle and the settings are real.
#include "gui/drawables/drawable.h"

#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <string>

namespace kvl {
class BinkVideo;
class VideoTexture;
} // namespace kvl

namespace gui {

class Video : public Drawable<Video, kvl_gui::WorkspaceBitmap> {
public:
    static constexpr uint32_t TYPE_ID = 0x546FC8F8;
    static constexpr const char* TYPE_NAME = "Video";
    static void register_script_methods(kvl::script::ClassBinding<Video>& binding);

    explicit Video(Object* parent);
    ~Video() override;

    // The video's keys in their order ("video" always applied, so a table
    // without it raises), then the common settings.
    void configure(lua_State* L, int table) override;

    // An empty path raises and changes nothing. The old texture goes back
    // to the pool or to deferred deletion before the new one is chosen.
    void set_video(const std::string& path);

    kvl::VideoTexture* texture() const { return _texture; }
    bool texture_from_pool() const { return _texture_from_pool; }
    kvl::BinkVideo* decoder() const { return _decoder; }
    bool loop() const { return _loop; }
    bool in_mem() const { return _in_mem; }
    int32_t track_id() const { return _track_id; }
    int32_t fallback_track_id() const { return _fallback_track_id; }
    float speed() const { return _speed; }
    float length() const { return _length; }
    kvl::idstring category() const { return _category; }

private:
    void release_texture();

    kvl::VideoTexture* _texture = nullptr;
    bool _texture_from_pool = false;
    bool _loop = false;
    int32_t _track_id = -1;
    int32_t _fallback_track_id = -1;
    bool _in_mem = false;
    float _speed = 1.0f;
    float _length = -1.0f;
    kvl::idstring _category;
    kvl::BinkVideo* _decoder;
};

} // namespace gui
