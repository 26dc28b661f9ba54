#pragma once
// Font fixtures: a temp folder as the virtual file system, a small AngelCode
// font and writers of ".abc" glyph tables.
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/layered/priority_filesystem.h"

#include "../files/temp_folder.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kvl_test {

// Three glyphs listed out of code order, two kerning pairs out of order.
inline const char* const small_fnt =
    "<?xml version=\"1.0\"?>\n"
    "<font>\n"
    "  <info face=\"Arial\" size=\"16\"/>\n"
    "  <common lineHeight=\"19\" base=\"15\" scaleW=\"128\" scaleH=\"64\"/>\n"
    "  <pages><page id=\"0\" file=\"a_0.tga\"/></pages>\n"
    "  <chars count=\"3\">\n"
    "    <char id=\"66\" x=\"10\" y=\"20\" width=\"7\" height=\"9\" xoffset=\"-1\" yoffset=\"2\" xadvance=\"8\"/>\n"
    "    <char id=\"63\" x=\"30\" y=\"1\" width=\"5\" height=\"9\" xoffset=\"0\" yoffset=\"2\" xadvance=\"6\"/>\n"
    "    <char id=\"65\" x=\"300\" y=\"40\" width=\"6\" height=\"9\" xoffset=\"1\" yoffset=\"3\" xadvance=\"7\"/>\n"
    "  </chars>\n"
    "  <kernings count=\"2\">\n"
    "    <kerning first=\"66\" second=\"65\" ammount=\"-2\"/>\n"
    "    <kerning first=\"65\" second=\"66\" ammount=\"-1\"/>\n"
    "  </kernings>\n"
    "</font>\n";

// A temp folder mounted as the whole virtual file system.
class FontFolder {
public:
    FontFolder() {
        auto top = std::make_unique<kvl::PriorityFileSystem>();
        auto* disk = new kvl::DiskFileSystem(folder.path());
        top->mount("", disk, 100, false, true);
        top->mount("", disk, 100, true, false);
        vfs = std::make_unique<kvl::VirtualFileSystem>(std::move(top));
    }
    void write(const std::string& relative, const std::string& bytes) const { folder.write(relative, bytes); }
    std::string read(const std::string& relative) const { return folder.read(relative); }
    bool exists(const std::string& relative) const { return std::filesystem::exists(folder / relative); }
    void remove(const std::string& relative) const { std::filesystem::remove(folder / relative); }
    // Moves a file's time by seconds from now.
    void age(const std::string& relative, int seconds) const {
        std::filesystem::last_write_time(folder / relative,
                                         std::filesystem::file_time_type::clock::now() + std::chrono::seconds(seconds));
    }

    TempFolder folder;
    std::unique_ptr<kvl::VirtualFileSystem> vfs;
};

// Little-endian writer of binary fixtures.
class Bytes {
public:
    template <class T>
    Bytes& put(T value) {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        text.append(raw, sizeof(T));
        return *this;
    }
    std::string text;
};

struct AbcGlyph {
    float u_left, v_top, u_right, v_bottom;
    int16_t width, advance;
};

// Version 4: codes first, first + 1, ...
inline std::string abc_version4(uint32_t size, uint32_t width, uint32_t height, uint16_t first,
                                const std::vector<AbcGlyph>& glyphs) {
    Bytes b;
    b.put<uint32_t>(4).put(size).put(width).put(height).put<uint32_t>(0).put(first).put<uint16_t>(0);
    b.put<uint32_t>(static_cast<uint32_t>(glyphs.size()));
    for (const AbcGlyph& g : glyphs)
        b.put(g.u_left).put(g.v_top).put(g.u_right).put(g.v_bottom).put<int16_t>(0).put<int16_t>(0).put(g.advance);
    return b.text;
}

// Version 5: codes[c] is the glyph index of code c (0: none).
inline std::string abc_version5(float size, float line_height, const std::vector<uint16_t>& codes,
                                const std::vector<AbcGlyph>& glyphs) {
    Bytes b;
    b.put<uint32_t>(5).put(size).put<uint64_t>(0).put(line_height);
    b.put<uint16_t>(static_cast<uint16_t>(codes.size() - 1));
    for (uint16_t entry : codes)
        b.put(entry);
    b.put<uint32_t>(static_cast<uint32_t>(glyphs.size()));
    for (const AbcGlyph& g : glyphs)
        b.put(g.u_left).put(g.v_top).put(g.u_right).put(g.v_bottom).put<int16_t>(0).put(g.width).put(g.advance).put<int16_t>(0);
    return b.text;
}

} // namespace kvl_test
