#pragma once
// The recording twin of the device interface: while a Recording is alive, Direct3DCreate9
// answers objects that draw nothing, log every call with its arguments, and answer from a
// script. For what pixels cannot show: state changes, lock flags, frequencies, call order.
#include "platform/d3d9/d3d9.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace d3d9::recording {

// Log lines read "Name(arguments)"; a call on an object starts with the object's id
// ("#3.LockRect(0, null, 0x2000)"); a call that makes an object ends with its id
// ("CreateTexture(64, 64, 1, 0x0, \"DXT1\", 1) -> #3"). Objects are numbered from 1 in
// the order they are made, the Direct3D object first. Numbers are decimal, flags and
// usages hexadecimal, FOURCC formats quoted, floats as %g, rectangles {l, t, r, b}.
class Recording {
public:
    // One at a time: a second one while the first is alive throws std::logic_error.
    Recording();
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // The next call of that name (e.g. "Present", "CheckDeviceFormat", "LockRect") answers
    // result; calls of a name answer their scripted results in order, then D3D_OK.
    void script(const std::string& call, HRESULT result);
    std::vector<std::string> calls() const;
    void clear_calls();

    // What the twin answers for the adapter; tests may change them before asking.
    D3DCAPS9 caps{};
    D3DADAPTER_IDENTIFIER9 identifier{};
    std::vector<D3DDISPLAYMODE> modes;

    // Used by the twin's objects.
    HRESULT answer(const std::string& call);
    void log(std::string line);
    int next_id() { return ++_last_id; }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _calls;
    std::map<std::string, std::deque<HRESULT>> _script;
    int _last_id = 0;
};

// The recording in force, or null.
Recording* active();
// The twin's Direct3D object for the recording in force.
IDirect3D9* create_direct3d(Recording& recording);
// The twin's constant table of shader code: the twin compiles nothing, so the table
// lists no constants. Logged as "D3DXGetShaderConstantTable(N bytes) -> #id".
HRESULT create_constant_table(Recording& recording, const DWORD* function, ID3DXConstantTable** table);

} // namespace d3d9::recording
