#pragma once
// A two-page font for workspace text tests: two small ".fnt" fonts merged
// under one name. Page 0 ("latin"): size 10, line height 12, 64 x 32 texels;
// advances: space 4, a 6, b 7, H 8, i 3, ? 5. Page 1 ("extra"): 32 x 16
// texels; U+1F600 advance 9, U+00E9 advance 6. Page textures are keys that
// a counting supplier hands out by name.
#include "korvelx/config/node.h"
#include "korvelx/materials/texture_handles.h"
#include "korvelx/text/font_angelcode.h"
#include "korvelx/text/merged_font.h"

#include "../../text/font_files.h"

#include <map>
#include <memory>
#include <string>

namespace kvl_gui_test {

inline const char* const latin_fnt =
    "<font><info face=\"Latin\" size=\"10\"/>"
    "<common lineHeight=\"12\" base=\"10\" scaleW=\"64\" scaleH=\"32\"/>"
    "<chars>"
    "<char id=\"32\" x=\"0\" y=\"0\" width=\"1\" height=\"1\" xoffset=\"0\" yoffset=\"0\" xadvance=\"4\"/>"
    "<char id=\"97\" x=\"8\" y=\"0\" width=\"5\" height=\"8\" xoffset=\"1\" yoffset=\"2\" xadvance=\"6\"/>"
    "<char id=\"98\" x=\"16\" y=\"0\" width=\"5\" height=\"10\" xoffset=\"0\" yoffset=\"1\" xadvance=\"7\"/>"
    "<char id=\"72\" x=\"24\" y=\"0\" width=\"7\" height=\"10\" xoffset=\"0\" yoffset=\"1\" xadvance=\"8\"/>"
    "<char id=\"105\" x=\"32\" y=\"0\" width=\"2\" height=\"10\" xoffset=\"0\" yoffset=\"1\" xadvance=\"3\"/>"
    "<char id=\"63\" x=\"40\" y=\"0\" width=\"5\" height=\"10\" xoffset=\"0\" yoffset=\"1\" xadvance=\"5\"/>"
    "</chars></font>";

inline const char* const extra_fnt =
    "<font><info face=\"Extra\" size=\"10\"/>"
    "<common lineHeight=\"12\" base=\"10\" scaleW=\"32\" scaleH=\"16\"/>"
    "<chars>"
    "<char id=\"128512\" x=\"4\" y=\"2\" width=\"8\" height=\"8\" xoffset=\"1\" yoffset=\"2\" xadvance=\"9\"/>"
    "<char id=\"233\" x=\"16\" y=\"0\" width=\"5\" height=\"8\" xoffset=\"0\" yoffset=\"2\" xadvance=\"6\"/>"
    "</chars></font>";

// Textures are only keys: one per name.
class KeyTextures : public kvl::TextureSupplier {
public:
    KeyTextures() { kvl::TextureHandles::set_supplier(this); }
    ~KeyTextures() override { kvl::TextureHandles::set_supplier(nullptr); }
    KeyTextures(const KeyTextures&) = delete;
    KeyTextures& operator=(const KeyTextures&) = delete;
    kvl::Texture* get_texture(const std::string& name, bool, int32_t) override {
        return reinterpret_cast<kvl::Texture*>(&keys[name]);
    }
    void release(kvl::Texture*) override {}
    kvl::Texture* key(const std::string& name) { return reinterpret_cast<kvl::Texture*>(&keys[name]); }
    std::map<std::string, int> keys;
};

class TwoFontSource : public kvl::FontSource {
public:
    kvl::Font* get(kvl::idstring name) override {
        const auto found = fonts.find(name.c_str());
        return found == fonts.end() ? nullptr : found->second;
    }
    void release(kvl::Font*) override {}
    std::map<std::string, kvl::Font*> fonts;
};

// The two fonts and their merge; members are torn down after the merge.
class TwoPageFont {
public:
    TwoPageFont() {
        files.write("fonts/latin.fnt", latin_fnt);
        files.write("fonts/extra.fnt", extra_fnt);
        latin = std::make_unique<kvl::AngelCodeFont>("fonts/latin.fnt", "latin_page");
        extra = std::make_unique<kvl::AngelCodeFont>("fonts/extra.fnt", "extra_page");
        source.fonts = {{"latin", latin.get()}, {"extra", extra.get()}};
        kvl::Node entry(kvl::idstring("merged_font"), false);
        for (const char* name : {"latin", "extra"}) {
            kvl::Node child(kvl::idstring("font"), false);
            child.parameters().emplace_back(kvl::idstring("name"), name);
            entry.children().push_back(child);
        }
        merged = std::make_unique<kvl::MergedFont>(entry, source);
    }
    ~TwoPageFont() {
        merged.reset();
        latin.reset();
        extra.reset();
    }
    TwoPageFont(const TwoPageFont&) = delete;
    TwoPageFont& operator=(const TwoPageFont&) = delete;

    KeyTextures textures;
    kvl_test::FontFolder files;
    std::unique_ptr<kvl::AngelCodeFont> latin;
    std::unique_ptr<kvl::AngelCodeFont> extra;
    TwoFontSource source;
    std::unique_ptr<kvl::MergedFont> merged;
};

} // namespace kvl_gui_test
