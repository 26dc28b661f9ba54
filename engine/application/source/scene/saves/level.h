#pragma once
// A level: units placed in named layers, each with its unit name, editor id,
// place and a piece of script data, plus named script data for the whole
// level. Scripts make, fill, save, load and "create" levels; scripts own
// them ("destroy" deletes one). Units inside script data are stored by their
// editor ids.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/values/script_serializer.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/xml/xml_string_table.h"

#include "lua.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvl {
class Archive;
}

class Unit;

struct LevelUnit {
    kvl::idstring name;
    int32_t editor_id = -1;
    kvl::Vector3 position;
    kvl::GQuat rotation;
    // A serialised script value.
    std::string data;
};

struct LevelLayer {
    kvl::idstring name;
    std::vector<LevelUnit> units;
};

class Level : public kvl::ScriptReference<Level> {
public:
    static constexpr uint32_t TYPE_ID = 0xA0DB49BA;
    static constexpr const char* TYPE_NAME = "Level";
    static constexpr uint32_t FILE_VERSION = 1;
    static void register_script_methods(kvl::script::ClassBinding<Level>& binding);

    Level();
    ~Level() override;
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // A new level read from the file; the archive's range errors pass out
    // for a file that is cut short or whose counts do not fit it, and a
    // version other than 1 fails "Unknown level file version.". A unit whose
    // position is not finite or beyond 1e10, or whose rotation is not of
    // unit length, is refused by a range error naming the file and the unit.
    static std::unique_ptr<Level> load(const std::string& path);
    // Reads the file's contents into this (empty) level.
    void read(kvl::Archive& archive);
    // Writes the level file whole: nothing on disk changes unless all of it
    // is written.
    void save(const std::string& path);
    void write(kvl::Archive& archive);

    // Selects the layer of that name, appending it when there is none.
    void set_layer(kvl::idstring name);
    // Appends the unit with the serialised value at the index to the
    // current layer; fails "must set_layer before add_unit" without one.
    void add_unit(lua_State* L, const Unit& unit, int value_index);
    void add_data(lua_State* L, kvl::idstring key, int value_index);
    // Pushes the deserialised data of the key, nil when empty; a missing key
    // gets an empty entry.
    void push_data(lua_State* L, kvl::idstring key);

    // The script value of the bytes, pushed (nil for none).
    void push_value(lua_State* L, const std::string& bytes);
    std::string serialise(lua_State* L, int index);

    const std::vector<LevelLayer>& layers() const { return _layers; }
    const std::map<kvl::idstring, std::string, kvl::IdstringTextLess>& data() const { return _data; }
    int32_t current_layer() const { return _current_layer; }
    const std::string& file_name() const { return _file_name; }
    const kvl::StringTable& strings() const { return _strings; }

private:
    int32_t _current_layer = -1;
    std::vector<LevelLayer> _layers;
    std::map<kvl::idstring, std::string, kvl::IdstringTextLess> _data;
    kvl::ScriptSerializer _serializer;
    kvl::StringTable _strings{4};
    std::string _file_name;
};
