#include "pc_d3d9_device/shaders/d3d_program_cache.h"

#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <ostream>

namespace kvl::wd3d {

namespace {

// Layout: magic, version, the file's size and an FNV-1a hash of every byte after the
// header; then the driver and the programs, each a stage byte, the binary format, the
// code and the binary. Integers are little-endian.
constexpr char program_cache_magic[8] = {'K', 'V', 'L', 'P', 'R', 'O', 'G', 'S'};
constexpr uint32_t program_cache_version = 1;
constexpr size_t program_cache_header = 8 + 4 + 4 + 8;

uint64_t program_cache_hash(const uint8_t* bytes, size_t size) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

void program_cache_put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void program_cache_put_block(std::vector<uint8_t>& out, const void* data, size_t size) {
    program_cache_put(out, size, 4);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Reads from the checked body; every read past its end fails.
class ProgramCacheReader {
public:
    ProgramCacheReader(const uint8_t* bytes, size_t size) : _bytes(bytes), _size(size) {}
    bool number(uint64_t& value, int bytes) {
        if (_size - _at < size_t(bytes))
            return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= uint64_t(_bytes[_at++]) << (8 * i);
        return true;
    }
    template <class Bytes>
    bool block(Bytes& out) {
        uint64_t size = 0;
        if (!number(size, 4) || _size - _at < size)
            return false;
        out.assign(_bytes + _at, _bytes + _at + size);
        _at += size_t(size);
        return true;
    }
    bool at_end() const { return _at == _size; }

private:
    const uint8_t* _bytes;
    size_t _size;
    size_t _at = 0;
};

bool program_cache_fail(std::string& problem, const char* reason) {
    problem = reason;
    return false;
}

} // namespace

std::string program_cache_path(const std::string& library) { return library + ".programs"; }

std::vector<uint8_t> encode_program_cache(const std::string& driver, const std::vector<d3d9::ProgramBinary>& binaries) {
    std::vector<uint8_t> out(program_cache_magic, program_cache_magic + sizeof program_cache_magic);
    program_cache_put(out, program_cache_version, 4);
    program_cache_put(out, 0, 4); // size, below
    program_cache_put(out, 0, 8); // hash, below
    program_cache_put_block(out, driver.data(), driver.size());
    program_cache_put(out, binaries.size(), 4);
    for (const d3d9::ProgramBinary& binary : binaries) {
        out.push_back(binary.vertex ? 0 : 1);
        program_cache_put(out, binary.format, 4);
        program_cache_put_block(out, binary.code.data(), binary.code.size());
        program_cache_put_block(out, binary.bytes.data(), binary.bytes.size());
    }
    const uint32_t size = uint32_t(out.size());
    const uint64_t hash = program_cache_hash(out.data() + program_cache_header, out.size() - program_cache_header);
    for (int i = 0; i < 4; ++i)
        out[12 + i] = uint8_t(size >> (8 * i));
    for (int i = 0; i < 8; ++i)
        out[16 + i] = uint8_t(hash >> (8 * i));
    return out;
}

bool decode_program_cache(const std::string& text, const std::string& driver,
                          std::vector<d3d9::ProgramBinary>& binaries, std::string& problem) {
    binaries.clear();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (text.size() < program_cache_header) {
        // Cut inside the header: truncated while what is left still starts as the magic.
        const size_t kept = std::min(text.size(), sizeof program_cache_magic);
        return program_cache_fail(problem, std::memcmp(bytes, program_cache_magic, kept) == 0 ? "truncated" : "damaged");
    }
    ProgramCacheReader header(bytes + sizeof program_cache_magic, program_cache_header - sizeof program_cache_magic);
    uint64_t version = 0, size = 0, hash = 0;
    header.number(version, 4);
    header.number(size, 4);
    header.number(hash, 8);
    if (std::memcmp(bytes, program_cache_magic, sizeof program_cache_magic) != 0 || version != program_cache_version)
        return program_cache_fail(problem, "damaged");
    if (text.size() < size)
        return program_cache_fail(problem, "truncated");
    if (text.size() != size ||
        program_cache_hash(bytes + program_cache_header, text.size() - program_cache_header) != hash)
        return program_cache_fail(problem, "damaged");

    ProgramCacheReader body(bytes + program_cache_header, text.size() - program_cache_header);
    std::string made_by;
    uint64_t count = 0;
    if (!body.block(made_by) || !body.number(count, 4))
        return program_cache_fail(problem, "damaged");
    if (made_by != driver)
        return program_cache_fail(problem, "made by another driver");
    for (uint64_t i = 0; i < count; ++i) {
        d3d9::ProgramBinary binary;
        uint64_t stage = 0, format = 0;
        if (!body.number(stage, 1) || stage > 1 || !body.number(format, 4) || !body.block(binary.code) ||
            !body.block(binary.bytes)) {
            binaries.clear();
            return program_cache_fail(problem, "damaged");
        }
        binary.vertex = stage == 0;
        binary.format = uint32_t(format);
        binaries.push_back(std::move(binary));
    }
    if (!body.at_end()) {
        binaries.clear();
        return program_cache_fail(problem, "damaged");
    }
    return true;
}

D3DProgramCache::D3DProgramCache(const std::string& library) : _path(program_cache_path(library)) {
    _driver = d3d9::ProgramBinaryDriver();
    VirtualFileSystem* files = VirtualFileSystem::instance();
    if (_driver.empty() || !files)
        return;
    std::vector<d3d9::ProgramBinary> binaries;
    try {
        if (files->exists(_path)) {
            Archive archive = files->open(_path, "r", "", 0);
            if (is_valid_archive(archive)) {
                const std::string bytes = read_rest(archive);
                archive.close();
                std::string problem;
                if (!decode_program_cache(bytes, _driver, binaries, problem))
                    log_wrn << "[D3D:ShaderManager]program cache " << _path << " " << problem
                            << ": its programs are compiled and the cache is written anew" << std::endl;
            }
        }
    } catch (const std::exception& error) {
        binaries.clear();
        log_wrn << "[D3D:ShaderManager]program cache " << _path << " unreadable (" << error.what()
                << "): its programs are compiled and the cache is written anew" << std::endl;
    }
    d3d9::BeginProgramBinaries(std::move(binaries));
    _open = true;
}

D3DProgramCache::~D3DProgramCache() {
    if (_open)
        d3d9::EndProgramBinaries();
}

void D3DProgramCache::finish() {
    if (!_open)
        return;
    _open = false;
    const d3d9::ProgramBinaryReport report = d3d9::EndProgramBinaries();
    if (report.compiled == 0 && report.refused == 0)
        return;
    if (report.refused != 0)
        log_wrn << "[D3D:ShaderManager]program cache " << _path << ": the driver refused " << report.refused
                << " of its programs; they are compiled and the cache is written anew" << std::endl;
    VirtualFileSystem* files = VirtualFileSystem::instance();
    if (!files || files->is_read_only() || report.binaries.empty())
        return;
    try {
        const std::vector<uint8_t> bytes = encode_program_cache(_driver, report.binaries);
        write_whole_file(*files, _path, bytes.data(), bytes.size());
    } catch (const std::exception& error) {
        log_wrn << "[D3D:ShaderManager]program cache " << _path << " not written: " << error.what() << std::endl;
    }
}

} // namespace kvl::wd3d
