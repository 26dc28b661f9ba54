// Screenshots: the script asks, the render device fills the pixels at a
// present and reports back (possibly from the render thread), and the frame
// crops the image and writes it as a Targa file.
#include "application/application.h"
#include "application/application_script.h"
#include "image_utility.h"
#include "render_interface.h"

#include "korvelx/image/targa_image_parser.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"

#include <exception>
#include <string>

void Application::screenshot(lua_State* L) {
    platform::ScopedLock lock(_script_lock);
    if (_screenshot) {
        kvl::log_wrn << "[Application] Screenshot could not be finished since another one is in progress\n";
        return;
    }
    const int arguments = lua_gettop(L) - 1;
    if (!(arguments >= 1))
        kvl::throw_check_failure("engine/application/source/application", 6995, "vl.size() >= 1",
                                 "[Application] Missing filename argument");
    auto request = std::make_unique<ScreenshotRequest>();
    request->owner = this;
    const char* name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    request->file_name = name ? name : "";
    if (arguments > 1) {
        request->x1 = kvl::script::integer_number(L, 3, "Application:screenshot", "x1");
        request->y1 = kvl::script::integer_number(L, 4, "Application:screenshot", "y1");
        request->x2 = kvl::script::integer_number(L, 5, "Application:screenshot", "x2");
        request->y2 = kvl::script::integer_number(L, 6, "Application:screenshot", "y2");
    }
    if (_render_interface) request->description = _render_interface->screenshot_format();
    request->pixels.resize(size_t(kvl::bytes_per_pixel(request->description.pixel_format)) *
                           request->description.width * request->description.height);
    ScreenshotRequest* handed = request.get();
    _screenshot = std::move(request);
    // A hand-over nobody took would never complete and block every later
    // screenshot: it finishes as a renderer failure instead.
    const bool taken = _render_interface &&
                       _render_interface->request_screenshot(&Application::complete_screenshot,
                                                             handed->pixels.data(), handed);
    if (!taken && !handed->done) {
        handed->done = true;
        handed->succeeded = false;
    }
}

bool Application::complete_screenshot(void* user_data, bool success) {
    auto* request = static_cast<ScreenshotRequest*>(user_data);
    platform::ScopedLock lock(request->owner->_script_lock);
    request->done = true;
    request->succeeded = success;
    return true;
}

namespace {

bool screenshot_region_inside(const Application::ScreenshotRequest& request) {
    const int64_t width = request.description.width;
    const int64_t height = request.description.height;
    return 0 <= request.x1 && request.x1 <= request.x2 && request.x2 <= width && 0 <= request.y1 &&
           request.y1 <= request.y2 && request.y2 <= height;
}

// The file goes to disk only once the writer has taken the image, so a
// refused image leaves nothing behind.
bool write_screenshot_targa(const std::string& file_name, const RawImage& image) {
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    if (!files) return false;
    try {
        auto* bytes = new kvl::MemoryDataStore();
        kvl::Archive encoded(file_name, bytes, 0, 0, true);
        if (!kvl::TargaImageParser::save(encoded, image.format, image.pixels.data())) return false;
        kvl::write_whole_file(*files, file_name, bytes->data(), size_t(encoded.size()));
        return true;
    } catch (const std::exception& error) {
        kvl::log_err << "[Application] " << error.what() << "\n";
        return false;
    }
}

} // namespace

void Application::finish_screenshot() {
    platform::ScopedLock lock(_script_lock);
    if (!_screenshot || !_screenshot->done) return;
    const std::unique_ptr<ScreenshotRequest> request = std::move(_screenshot);
    if (!request->succeeded) {
        kvl::log_err << "[Application] Screenshot failed in the renderer\n";
        return;
    }
    const bool whole = request->x1 == -1 && request->y1 == -1 && request->x2 == -1 && request->y2 == -1;
    // An unchecked rectangle would read outside the back buffer.
    if (!whole && !screenshot_region_inside(*request)) {
        kvl::log_err << "[Application] Screenshot region outside the back buffer\n";
        return;
    }
    ImageManager images;
    RawImage* image = &images.create_raw_image(request->description);
    image->pixels = std::move(request->pixels);
    if (!whole) {
        kvl::ImageFormat cropped_format = image->format;
        cropped_format.width = uint32_t(request->x2 - request->x1);
        cropped_format.height = uint32_t(request->y2 - request->y1);
        RawImage& cropped = images.create_raw_image(cropped_format);
        blit(cropped, {0, 0, int32_t(cropped_format.width), int32_t(cropped_format.height)}, *image,
             {request->x1, request->y1, request->x2, request->y2});
        images.remove_owned_entry(image);
        image = &cropped;
    }
    if (write_screenshot_targa(request->file_name, *image))
        kvl::log_inf << "[Application] Screenshot " << request->file_name << " written\n";
    else
        kvl::log_err << "[Application] Screenshot " << request->file_name << " failed to be saved\n";
}

void Application::report_unfilled_screenshot() {
    platform::ScopedLock lock(_script_lock);
    if (_screenshot && !_screenshot->done)
        kvl::log_err << "[Application] Screenshot " << _screenshot->file_name
                     << " not written: the game quit before a frame was drawn for it\n";
}

namespace application_script {
namespace {

int screenshot(lua_State* L) {
    self(L, "screenshot").screenshot(L);
    return 0;
}

} // namespace

void add_screenshot_rows(Rows& rows) { rows.push_back({"screenshot", kvl::lua_guarded<screenshot>}); }

} // namespace application_script
