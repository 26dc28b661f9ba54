#include "korvelx/materials/texture_properties.h"

#include "korvelx/config/database/database_entry.h"
#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/little_endian.h"
#include "korvelx/utility/xml/xml_string_table.h"

#include <cstdlib>
#include <string>

namespace kvl {

std::unique_ptr<EntryCustomData> TextureProperties::clone() const { return std::make_unique<TextureProperties>(*this); }

std::unique_ptr<EntryCustomData> TextureProperties::make() { return std::make_unique<TextureProperties>(); }

void TextureProperties::register_for_textures() {
    DatabaseEntry::register_custom_data(idstring("texture"), &TextureProperties::make);
}

void TextureProperties::load_xml(const Node& element) {
    static const idstring metadata("metadata"), key_name("key"), value_name("value");
    if (element.name() != metadata || !element.has_parameter(key_name))
        return;
    const std::string& key = element.parameter(key_name);
    const bool has_value = element.has_parameter(value_name);
    const std::string value = has_value ? element.parameter(value_name) : std::string();
    if (key == "width") {
        if (has_value)
            width = std::atoi(value.c_str());
    } else if (key == "height") {
        if (has_value)
            height = std::atoi(value.c_str());
    } else if (key == "content_type") {
        colour_map = value == "COLORMAP";
    } else if (key == "category") {
        category = idstring::from_string(value);
    }
}

void TextureProperties::collect_strings(StringTable& strings) const { strings.index_of(category); }

void TextureProperties::save(Archive& archive, StringTable& strings) const {
    const unsigned char flag = colour_map ? 1 : 0;
    archive.checked_write(&flag, 1);
    write_u32_le(archive, static_cast<uint32_t>(width));
    write_u32_le(archive, static_cast<uint32_t>(height));
    write_u32_le(archive, strings.index_of(category));
}

void TextureProperties::load(Archive& archive, StringTable& strings) {
    unsigned char flag = 0;
    read_exact(archive, &flag, 1);
    colour_map = flag != 0;
    width = static_cast<int32_t>(read_u32_le(archive));
    height = static_cast<int32_t>(read_u32_le(archive));
    const uint32_t index = read_u32_le(archive);
    if (index >= strings.size())
        throw ErrorWithCStack("Damaged binary database index " + archive.name() + ": texture category index " +
                              std::to_string(index) + " beyond the table of " + std::to_string(strings.size()) +
                              " strings");
    category = strings.idstring_at(index);
}

} // namespace kvl
