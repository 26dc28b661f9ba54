#pragma once
// Log channels: five global streams ("INF", "ECH", "WRN", "ERR", "NUL") whose
// buffers cut the text into lines and hand each line on: to the stream's
// target when it has one, else to the console line sink when one is
// installed; otherwise the line is dropped.
//
//     kvl::log_wrn << "[Tag] text" << std::endl;
//
// Any thread may write to any channel. Every buffer operation, including the
// single-character put, runs under the buffer's lock; writers interleave at
// the granularity of single stream operations, so a line written with one
// insertion that ends in "\n" arrives whole.
#include "korvelx/utility/singleton.h"
#include "platform/threads/critical_section.h"

#include <cstddef>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace kvl {

template <class CharT, class Traits = std::char_traits<CharT>>
class BasicDebugBuf;
template <class CharT, class Traits = std::char_traits<CharT>>
class BasicDebugStream;

// The line-cutting buffer under a channel. The put area is an array the
// buffer does not own; two of its bytes are held back, one for the character
// that overflows a full area and one for the terminating zero.
template <>
class BasicDebugBuf<char, std::char_traits<char>> : public std::basic_streambuf<char, std::char_traits<char>> {
public:
    BasicDebugBuf(const std::string& name, std::ostream* target);
    ~BasicDebugBuf() override;

    // Hands one line on (target, else console sink, else dropped).
    void write_line(const std::string& line);
    // Hands the pending text on as one line (possibly empty) when a put area exists.
    void flush_line();

    const std::string& name() const { return _name; }

protected:
    int_type overflow(int_type c) override;
    int_type pbackfail(int_type c) override;
    std::streamsize xsputn(const char_type* s, std::streamsize n) override;
    std::basic_streambuf<char, std::char_traits<char>>* setbuf(char_type* p, std::streamsize n) override;
    int sync() override;

private:
    void hand_on_pending();

    std::string _name;
    std::ostream* _target;
    platform::CriticalSection _lock;
    // The put area is kept here rather than in the standard put pointers,
    // which stay null: so every single character reaches overflow, under the
    // lock, instead of racing on the standard inline put path.
    char* _begin = nullptr;
    char* _pos = nullptr;
    char* _end = nullptr; // end of the room; two bytes held back behind it
};

// A channel stream: the buffer plus its own 1024-byte put area.
template <>
class BasicDebugStream<char, std::char_traits<char>> : public std::basic_iostream<char, std::char_traits<char>> {
public:
    static constexpr std::size_t area_size = 1024;

    BasicDebugStream(const std::string& name, std::ostream* target);
    ~BasicDebugStream() override;

    BasicDebugBuf<char>& debug_buf() { return _buf; }

private:
    BasicDebugBuf<char> _buf;
    char _area[area_size];
};

using DebugBuf = BasicDebugBuf<char>;
using DebugStream = BasicDebugStream<char>;

// The five channels. They are built by the first translation unit that
// includes this header, before its own static objects, so static
// initialisers and destructors anywhere may log.
extern BasicDebugStream<char>& log_inf;
extern BasicDebugStream<char>& log_ech;
extern BasicDebugStream<char>& log_wrn;
extern BasicDebugStream<char>& log_err;
extern BasicDebugStream<char>& log_nul;

// Receiver of lines of streams without a target: the console server installs
// itself here when it is created and clears the sink before it goes away.
// Installing or clearing waits for a line being handed on, so after clearing
// no call is in flight. Lock order: channel buffer, sink, then the
// receiver's own lock; do not install or clear while holding that lock.
using ConsoleLineSink = void (*)(const std::string& channel, const std::string& line);
void set_console_line_sink(ConsoleLineSink sink);

// Test seam: while alive, receives every line that the channels hand on
// (lines of streams without a target), whether or not a sink is installed.
class LogCapture {
public:
    struct Line {
        std::string channel;
        std::string text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    // True when some captured line of the channel contains the text.
    bool contains(const std::string& channel, const std::string& text) const;
    void clear();

private:
    friend class BasicDebugBuf<char, std::char_traits<char>>;
    void add(const std::string& channel, const std::string& text);

    std::vector<Line> _lines;
    LogCapture* _next = nullptr;
};

// The "XCMD" debug channel that main opens. It keeps nothing but its
// registration as the singleton.
class DebugChannel : public Singleton<DebugChannel, EmptySingeltonTagStruct> {
public:
    explicit DebugChannel(const std::string& name);
    virtual ~DebugChannel();
};

namespace detail {
// Schwarz counter: the first of these builds the channels, the last one
// destroys them.
struct LogChannelsInit {
    LogChannelsInit();
    ~LogChannelsInit();
    LogChannelsInit(const LogChannelsInit&) = delete;
    LogChannelsInit& operator=(const LogChannelsInit&) = delete;
};
static LogChannelsInit log_channels_init;
} // namespace detail

} // namespace kvl
