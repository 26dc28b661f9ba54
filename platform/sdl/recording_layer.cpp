#include "platform/sdl/recording_layer.h"

#include <atomic>

namespace platform::sdl {

namespace {

class RecordingPopupWindow : public PopupWindow {
public:
    RecordingPopupWindow(int width, int height) {
        _contents.width = width;
        _contents.height = height;
        _contents.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    }
    bool set_opacity(int) override { return true; }
    void center() override {}
    void show(const Picture& frame) override {
        std::lock_guard<std::mutex> guard(_lock);
        _contents = frame;
        _hidden = false;
    }
    void hide() override { _hidden = true; }
    bool hidden() const override { return _hidden; }
    Picture contents() const override {
        std::lock_guard<std::mutex> guard(_lock);
        return _contents;
    }

private:
    mutable std::mutex _lock;
    Picture _contents;
    std::atomic<bool> _hidden{true};
};

} // namespace

int RecordingLayer::show_message_box(const MessageBoxRequest& request) {
    std::lock_guard<std::mutex> guard(_lock);
    _boxes.push_back(request);
    if (answers.empty()) return request.default_button;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

std::unique_ptr<PopupWindow> RecordingLayer::create_popup_window(const std::string&, int width, int height) {
    if (!display) return nullptr;
    std::lock_guard<std::mutex> guard(_lock);
    ++_windows;
    return std::make_unique<RecordingPopupWindow>(width, height);
}

std::vector<MessageBoxRequest> RecordingLayer::boxes() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _boxes;
}

int RecordingLayer::windows_created() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _windows;
}

bool RecordingLayer::desktop_size(int& width, int& height) {
    if (!display) return false;
    width = desktop_width;
    height = desktop_height;
    return true;
}

std::optional<bool> RecordingLayer::cursor_showing() {
    if (!display) return std::nullopt;
    std::lock_guard<std::mutex> guard(_lock);
    return _cursor_shown;
}

void RecordingLayer::set_cursor_shown(bool shown) {
    std::lock_guard<std::mutex> guard(_lock);
    _cursor_shown = shown;
    ++_cursor_changes;
}

int RecordingLayer::cursor_changes() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _cursor_changes;
}

} // namespace platform::sdl
