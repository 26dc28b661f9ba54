#include "korvelx/utility/log.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kvl {

namespace {

constexpr unsigned log_lock_spin_count = 4000;

// Raw storage that is zero at load time, so the channel references below are
// bound before any static initialiser runs; the objects themselves are built
// by the Schwarz counter.
template <class T>
union Storage {
    constexpr Storage() : unused() {}
    ~Storage() {}
    char unused;
    T value;
};

// Where lines of streams without a target go.
struct LineRouting {
    platform::CriticalSection lock{log_lock_spin_count};
    ConsoleLineSink sink = nullptr;
    LogCapture* captures = nullptr;
};

constinit Storage<LineRouting> routing_storage;
constinit Storage<DebugStream> inf_storage;
constinit Storage<DebugStream> ech_storage;
constinit Storage<DebugStream> wrn_storage;
constinit Storage<DebugStream> err_storage;
constinit Storage<DebugStream> nul_storage;
int init_count = 0;

LineRouting& routing() { return routing_storage.value; }

// Length of the text up to the first zero byte, at most n.
std::size_t text_length(const char* p, std::size_t n) {
    const void* zero = std::memchr(p, 0, n);
    return zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : n;
}

} // namespace

constinit DebugStream& log_inf = inf_storage.value;
constinit DebugStream& log_ech = ech_storage.value;
constinit DebugStream& log_wrn = wrn_storage.value;
constinit DebugStream& log_err = err_storage.value;
constinit DebugStream& log_nul = nul_storage.value;

namespace detail {

LogChannelsInit::LogChannelsInit() {
    if (init_count++ != 0)
        return;
    new (&routing_storage.value) LineRouting();
    new (&inf_storage.value) DebugStream("INF", nullptr);
    new (&ech_storage.value) DebugStream("ECH", nullptr);
    new (&wrn_storage.value) DebugStream("WRN", nullptr);
    new (&err_storage.value) DebugStream("ERR", nullptr);
    new (&nul_storage.value) DebugStream("NUL", nullptr);
}

LogChannelsInit::~LogChannelsInit() {
    if (--init_count != 0)
        return;
    nul_storage.value.~DebugStream();
    err_storage.value.~DebugStream();
    wrn_storage.value.~DebugStream();
    ech_storage.value.~DebugStream();
    inf_storage.value.~DebugStream();
    routing_storage.value.~LineRouting();
}

} // namespace detail

// ---------------------------------------------------------------------------
// BasicDebugBuf

DebugBuf::BasicDebugBuf(const std::string& name, std::ostream* target)
    : _name(name), _target(target), _lock(log_lock_spin_count) {}

// Pending text is lost: nothing is handed on here.
DebugBuf::~BasicDebugBuf() = default;

void DebugBuf::write_line(const std::string& line) {
    platform::ScopedLock buffer_lock(_lock);
    if (_target) {
        *_target << line;
        return;
    }
    LineRouting& route = routing();
    platform::ScopedLock routing_lock(route.lock);
    for (LogCapture* capture = route.captures; capture; capture = capture->_next)
        capture->add(_name, line);
    if (route.sink)
        route.sink(_name, line);
}

void DebugBuf::hand_on_pending() {
    const std::size_t length = text_length(_begin, static_cast<std::size_t>(_pos - _begin));
    _pos = _begin;
    write_line(std::string(_begin, length));
}

void DebugBuf::flush_line() {
    platform::ScopedLock lock(_lock);
    if (_begin)
        hand_on_pending();
}

DebugBuf::int_type DebugBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    platform::ScopedLock lock(_lock);
    const char ch = traits_type::to_char_type(c);
    if (!_begin) {
        // Unbuffered: the character is a line of its own (empty for a zero byte).
        write_line(ch == '\0' ? std::string() : std::string(1, ch));
        return c;
    }
    if (_pos < _end) {
        // A character that fits is stored without looking for a line break,
        // as the standard single-character path would.
        *_pos++ = ch;
        return c;
    }
    // Full: the character takes the first held-back byte, a zero the second.
    *_pos = ch;
    _pos[1] = '\0';
    char* newline = nullptr;
    for (char* p = _pos + 1; p != _begin;) {
        if (*--p == '\n') {
            newline = p;
            break;
        }
    }
    if (!newline) {
        const std::size_t length = text_length(_begin, static_cast<std::size_t>(_pos + 1 - _begin));
        _pos = _begin;
        write_line(std::string(_begin, length));
        return c;
    }
    const std::size_t line_length = text_length(_begin, static_cast<std::size_t>(newline + 1 - _begin));
    std::string line(_begin, line_length);
    const std::size_t rest = static_cast<std::size_t>(_pos - newline);
    std::memmove(_begin, newline + 1, rest);
    _pos = _begin + rest;
    write_line(line);
    return c;
}

DebugBuf::int_type DebugBuf::pbackfail(int_type) { return traits_type::eof(); }

std::streamsize DebugBuf::xsputn(const char_type* s, std::streamsize n) {
    platform::ScopedLock lock(_lock);
    const char* next = s;
    const char* const last = s + n;
    while (next < last) {
        if (_begin && _pos < _end) {
            const std::size_t room = static_cast<std::size_t>(_end - _pos);
            const std::size_t count = std::min(room, static_cast<std::size_t>(last - next));
            const void* newline = std::memchr(next, '\n', count);
            const std::size_t copied =
                newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - next) + 1 : count;
            std::memcpy(_pos, next, copied);
            _pos += copied;
            next += copied;
            if (newline)
                flush_line();
        } else {
            const char ch = *next++;
            overflow(traits_type::to_int_type(ch));
            // A line break that arrives at a full area hands on the line and
            // then the (now empty) pending text.
            if (ch == '\n')
                flush_line();
        }
    }
    return n;
}

std::basic_streambuf<char, std::char_traits<char>>* DebugBuf::setbuf(char_type* p, std::streamsize n) {
    sync();
    platform::ScopedLock lock(_lock);
    if (p && n >= 2) {
        _begin = p;
        _pos = p;
        _end = p + (n - 2);
    } else {
        _begin = _pos = _end = nullptr;
    }
    return this;
}

int DebugBuf::sync() {
    flush_line();
    return 0;
}

// ---------------------------------------------------------------------------
// BasicDebugStream

DebugStream::BasicDebugStream(const std::string& name, std::ostream* target)
    : std::basic_iostream<char, std::char_traits<char>>(nullptr), _buf(name, target) {
    rdbuf(&_buf);
    _buf.pubsetbuf(_area, static_cast<std::streamsize>(area_size));
}

DebugStream::~BasicDebugStream() = default;

// ---------------------------------------------------------------------------
// Console sink and capture

void set_console_line_sink(ConsoleLineSink sink) {
    LineRouting& route = routing();
    platform::ScopedLock lock(route.lock);
    route.sink = sink;
}

LogCapture::LogCapture() {
    LineRouting& route = routing();
    platform::ScopedLock lock(route.lock);
    _next = route.captures;
    route.captures = this;
}

LogCapture::~LogCapture() {
    LineRouting& route = routing();
    platform::ScopedLock lock(route.lock);
    for (LogCapture** link = &route.captures; *link; link = &(*link)->_next) {
        if (*link == this) {
            *link = _next;
            break;
        }
    }
}

void LogCapture::add(const std::string& channel, const std::string& text) { _lines.push_back({channel, text}); }

std::vector<LogCapture::Line> LogCapture::lines() const {
    platform::ScopedLock lock(routing().lock);
    return _lines;
}

bool LogCapture::contains(const std::string& channel, const std::string& text) const {
    platform::ScopedLock lock(routing().lock);
    return std::any_of(_lines.begin(), _lines.end(), [&](const Line& line) {
        return line.channel == channel && line.text.find(text) != std::string::npos;
    });
}

void LogCapture::clear() {
    platform::ScopedLock lock(routing().lock);
    _lines.clear();
}

// ---------------------------------------------------------------------------
// DebugChannel

DebugChannel::DebugChannel(const std::string&) { register_instance(this); }

DebugChannel::~DebugChannel() = default;

} // namespace kvl
