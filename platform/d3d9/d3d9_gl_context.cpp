#include "platform/d3d9/d3d9_gl_context.h"

#include <SDL2/SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace d3d9::gl {

namespace {

std::mutex hidden_mutex;
std::string hidden_extension;

class EglContext final : public Context {
public:
    EglContext(EGLDisplay display, EGLContext context) : _display(display), _context(context) {}
    ~EglContext() override {
        eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(_display, _context);
        eglReleaseThread();
    }
    void present(unsigned, int, int) override { glFlush(); }
    bool has_window() const override { return false; }

private:
    EGLDisplay _display;
    EGLContext _context;
};

class SdlContext final : public Context {
public:
    SdlContext(SDL_Window* window, SDL_GLContext context) : _window(window), _context(context) {}
    ~SdlContext() override {
        SDL_GL_MakeCurrent(_window, nullptr);
        SDL_GL_DeleteContext(_context);
    }
    void present(unsigned framebuffer, int width, int height) override {
        int window_width = 0, window_height = 0;
        SDL_GL_GetDrawableSize(_window, &window_width, &window_height);
        const PresentArea area = present_area(width, height, window_width, window_height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The blit and the clear are cut by the scissor; the clear also obeys the colour mask.
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        glDisable(GL_SCISSOR_TEST);
        if (area.width != window_width || area.height != window_height) {
            // A display that keeps its own mode shows the frame with black bars around it.
            GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
            glGetBooleani_v(GL_COLOR_WRITEMASK, 0, mask);
            glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            glClearBufferfv(GL_COLOR, 0, black);
            glColorMaski(0, mask[0], mask[1], mask[2], mask[3]);
        }
        // The back buffer holds its top row first; the window's first row is its bottom.
        const bool same_size = area.width == width && area.height == height;
        glBlitFramebuffer(0, 0, width, height, area.x, window_height - area.y, area.x + area.width,
                          window_height - area.y - area.height, GL_COLOR_BUFFER_BIT,
                          same_size ? GL_NEAREST : GL_LINEAR);
        SDL_GL_SwapWindow(_window);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        if (scissor)
            glEnable(GL_SCISSOR_TEST);
    }
    bool has_window() const override { return true; }

private:
    SDL_Window* _window;
    SDL_GLContext _context;
};

std::unique_ptr<Context> create_egl_context(std::string& error) {
    EGLDisplay display = EGL_NO_DISPLAY;
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
        return nullptr;
    }
    if (!eglInitialize(display, nullptr, nullptr)) {
        error = "eglInitialize failed on the surfaceless platform";
        return nullptr;
    }
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) {
        error = "EGL lacks EGL_KHR_surfaceless_context";
        return nullptr;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "EGL cannot bind the OpenGL API";
        return nullptr;
    }
    EGLConfig config = nullptr;
    if (!epoxy_has_egl_extension(display, "EGL_KHR_no_config_context")) {
        const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, config_attributes, &config, 1, &count) || count < 1) {
            error = "EGL offers no OpenGL configuration";
            return nullptr;
        }
    }
    const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    if (context == EGL_NO_CONTEXT) {
        error = "EGL could not create an OpenGL 3.3 core context";
        return nullptr;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        eglDestroyContext(display, context);
        error = "EGL could not make the surfaceless context current";
        return nullptr;
    }
    return std::make_unique<EglContext>(display, context);
}

std::unique_ptr<Context> create_sdl_context(SDL_Window* window, std::string& error) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        error = std::string("SDL could not create an OpenGL 3.3 core context: ") + SDL_GetError();
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        SDL_GL_DeleteContext(context);
        error = std::string("SDL could not make the context current: ") + SDL_GetError();
        return nullptr;
    }
    return std::make_unique<SdlContext>(window, context);
}

} // namespace

PresentArea present_area(int frame_width, int frame_height, int drawable_width, int drawable_height) {
    if (frame_width <= 0 || frame_height <= 0 || drawable_width <= 0 || drawable_height <= 0)
        return {};
    PresentArea area;
    const int64_t fw = frame_width, fh = frame_height, dw = drawable_width, dh = drawable_height;
    if (fw * dh <= dw * fh) {
        // As tall as the drawable (bars left and right when narrower).
        area.height = drawable_height;
        area.width = int((fw * dh + fh / 2) / fh);
    } else {
        // As wide as the drawable, bars above and below.
        area.width = drawable_width;
        area.height = int((fh * dw + fw / 2) / fw);
    }
    area.x = (drawable_width - area.width) / 2;
    area.y = (drawable_height - area.height) / 2;
    return area;
}

bool display_available() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        return false;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0))
        return false;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        const char* current = SDL_GetCurrentVideoDriver();
        if (current && (std::strcmp(current, "dummy") == 0 || std::strcmp(current, "offscreen") == 0))
            return false;
    }
    return true;
}

std::unique_ptr<Context> create_context(void* window, std::string& error) {
    if (window && display_available())
        return create_sdl_context(static_cast<SDL_Window*>(window), error);
    return create_egl_context(error);
}

bool has_extension(const char* name) {
    {
        std::lock_guard lock(hidden_mutex);
        if (!hidden_extension.empty() && hidden_extension == name)
            return false;
    }
    return epoxy_has_gl_extension(name);
}

std::string missing_required_extension() {
    static const char* const required[] = {"GL_ARB_separate_shader_objects", "GL_ARB_shading_language_420pack",
                                           "GL_ARB_clip_control", "GL_EXT_texture_compression_s3tc"};
    for (const char* name : required)
        if (!has_extension(name))
            return name;
    return {};
}

void hide_extension_for_tests(const std::string& name) {
    std::lock_guard lock(hidden_mutex);
    hidden_extension = name;
}

} // namespace d3d9::gl
