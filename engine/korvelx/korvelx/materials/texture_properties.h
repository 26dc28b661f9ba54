#pragma once
// TextureProperties: what a "texture" entry of the project database tells
// about its image (size, colour map, quality category), read from the
// entry's "metadata" elements and kept in the binary index as 13 bytes:
// colour map (1), width (4), height (4), category's string index (4).
// The texture cache and the data compiler both register it.
#include "korvelx/config/database/entry_custom_data.h"

#include <cstdint>

namespace kvl {

class TextureProperties : public EntryCustomData {
public:
    static constexpr uint32_t RECORD_BYTES = 13;

    std::unique_ptr<EntryCustomData> clone() const override;
    // Only "metadata" elements: keys "width", "height", "content_type", "category".
    void load_xml(const Node& element) override;
    void collect_strings(StringTable& strings) const override;
    void save(Archive& archive, StringTable& strings) const override;
    // A category index beyond the table is a damaged index.
    void load(Archive& archive, StringTable& strings) override;

    // Registers the record as the custom data of "texture" entries.
    static void register_for_textures();
    static std::unique_ptr<EntryCustomData> make();

    bool colour_map = false;
    int32_t width = 0;
    int32_t height = 0;
    idstring category;
};

} // namespace kvl
