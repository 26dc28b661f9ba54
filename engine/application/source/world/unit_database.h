#pragma once
// The unit types of the game, read at start-up from the XML files under the
// units folder: every file whose root is "unit" describes one type.
#include "world/unit_data.h"

#include "korvelx/collections/idstring.h"

#include <map>
#include <memory>
#include <string>

namespace kvl {
class FileSystem;
class XMLNode;
} // namespace kvl

class UnitDatabase {
public:
    UnitDatabase();
    ~UnitDatabase();
    UnitDatabase(const UnitDatabase&) = delete;
    UnitDatabase& operator=(const UnitDatabase&) = delete;

    // Reads every ".xml" file in the folder and its subfolders. A file that
    // does not parse is logged and skipped; other roots than "unit" are not
    // unit types.
    void load(kvl::FileSystem& files, const std::string& path);
    // One "unit" node; its name defaults to default_name. A later type of the
    // same name replaces the earlier one.
    void load_unit(const kvl::XMLNode& node, kvl::idstring default_name);
    // Null for an unknown type.
    const UnitData* get_unit_data(kvl::idstring name) const;
    size_t size() const { return _units.size(); }

private:
    void load_folder(kvl::FileSystem& files, const std::string& folder);
    void load_file(kvl::FileSystem& files, const std::string& path, const std::string& file_name);

    std::map<kvl::idstring, std::unique_ptr<UnitData>> _units;
};
