#pragma once
// The SDL layer's twin for tests: it records every message box and answers
// with the buttons queued for it, and its pop-up windows keep what they were
// given; it makes no engine window, has the desktop it is given and counts
// the changes of its cursor. Select it with select_layer;
// RecordingLayerScope does both ends.
#include "platform/sdl/sdl_layer.h"

#include <deque>
#include <mutex>
#include <vector>

namespace platform::sdl {

class RecordingLayer : public Layer {
public:
    bool display = true;
    // Pressed buttons, first answer first; when empty, the default button.
    std::deque<int> answers;

    bool display_available() override { return display; }
    int show_message_box(const MessageBoxRequest& request) override;
    std::unique_ptr<PopupWindow> create_popup_window(const std::string& title, int width, int height) override;
    std::unique_ptr<SystemWindow> create_window(const std::string&, int, int, int, int) override { return nullptr; }
    bool desktop_size(int& width, int& height) override;
    std::optional<bool> cursor_showing() override;
    void set_cursor_shown(bool shown) override;

    int desktop_width = 1920;
    int desktop_height = 1080;
    // How often the cursor was hidden or shown.
    int cursor_changes() const;

    std::vector<MessageBoxRequest> boxes() const;
    int windows_created() const;

private:
    mutable std::mutex _lock;
    std::vector<MessageBoxRequest> _boxes;
    int _windows = 0;
    bool _cursor_shown = true;
    int _cursor_changes = 0;
};

class RecordingLayerScope {
public:
    RecordingLayerScope() { select_layer(&recording); }
    ~RecordingLayerScope() { select_layer(nullptr); }
    RecordingLayerScope(const RecordingLayerScope&) = delete;
    RecordingLayerScope& operator=(const RecordingLayerScope&) = delete;
    RecordingLayer recording;
};

} // namespace platform::sdl
