#pragma once
// The older loading screen: no script of its own. The main program hands over
// gui workspaces as the frames of an animation, in one or more lists; the
// thread "kvlLoadingEnvironment" steps through them on a timer while the render
// thread draws the current frame straight with the render device. The render
// interface's loading flag stays up for the whole run.
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "platform/threads/event.h"

#include "lua.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class RenderInterface;
namespace gui {
class Workspace;
}
namespace kvl {
class Camera;
}

class OldLoadingEnvironment : public kvl::ScriptReference<OldLoadingEnvironment> {
public:
    static constexpr uint32_t TYPE_ID = 2790752960u;
    static constexpr const char* TYPE_NAME = "OldLoadingEnvironment";
    static void register_script_methods(kvl::script::ClassBinding<OldLoadingEnvironment>& binding);

    explicit OldLoadingEnvironment(RenderInterface* render_interface);
    // Stops a running thread first.
    ~OldLoadingEnvironment() override;
    OldLoadingEnvironment(const OldLoadingEnvironment&) = delete;
    OldLoadingEnvironment& operator=(const OldLoadingEnvironment&) = delete;

    // The arguments first to last of L: (frames, frame ms) or (lists, frame ms,
    // list seconds). A running animation is stopped first.
    void start(lua_State* L, int first, int last);
    // Ends the thread and lowers the loading flag; nothing when not running.
    void stop();
    // The current frame: (workspace within the list, list); 0, 0 when there is
    // no list or the current list is empty.
    std::pair<uint32_t, uint32_t> position() const;
    // The render thread's callback: draws the current frame.
    static void draw_frame(void* self);

    bool running() const { return _thread != kvl::INVALID_THREAD_ID; }
    const std::vector<std::vector<gui::Workspace*>>& lists() const { return _lists; }
    float frame_period() const { return _frame_period; }
    float list_period() const { return _list_period; }
    kvl::Camera* camera() const { return _camera.get(); }
    // Frame and list steps since the start.
    uint32_t frame_steps() const { return _frame_counter.load(std::memory_order_acquire); }
    uint32_t list_steps() const { return _list_counter.load(std::memory_order_acquire); }

private:
    struct alignas(32) StopWord {
        std::atomic<uint32_t> word{0};
    };

    static uint32_t thread_main(void* self);
    void run_thread();
    bool stop_requested() const;
    // The workspace to draw, or none.
    gui::Workspace* current_workspace() const;
    void draw();

    std::unique_ptr<platform::Event> _end_event;
    std::unique_ptr<StopWord> _stop;
    kvl::ThreadId _thread = kvl::INVALID_THREAD_ID;
    RenderInterface* _render_interface;
    std::unique_ptr<kvl::Camera> _camera;
    std::vector<std::vector<gui::Workspace*>> _lists;
    std::atomic<uint32_t> _list_counter{0};
    std::atomic<uint32_t> _frame_counter{0};
    float _frame_period = 0.0f;
    float _list_period = 0.0f;
};
