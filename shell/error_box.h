#pragma once
// A long text (a crash report's details) under a title, with an "OK" button;
// show returns once "OK" is pressed or the box is closed. One box at a time:
// a second show waits until the first box is gone. Where no box can be shown
// (no display, or the display refuses it) the title and text go to standard
// error and the "ERR" channel instead.
#include <string>

class CErrorBox {
public:
    static constexpr int ok_button = 1;

    CErrorBox() = default;
    CErrorBox(const CErrorBox&) = delete;
    CErrorBox& operator=(const CErrorBox&) = delete;

    void show(const std::string& title, const std::string& text);
    bool closed() const { return _closed; }

private:
    bool _closed = false;
};
