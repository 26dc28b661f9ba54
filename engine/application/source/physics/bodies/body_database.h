#pragma once
// The bodies of one object file: every body description read from it, in
// reading order, and the numbers by which scene-model code finds a body or
// a phantom by name. It owns its builders.
#include "physics/bodies/body_builder.h"

#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class BodyDatabase {
public:
    BodyDatabase() = default;
    ~BodyDatabase();
    BodyDatabase(const BodyDatabase&) = delete;
    BodyDatabase& operator=(const BodyDatabase&) = delete;

    // Takes the builder. Its name maps to its place in the list and to the
    // next body (or phantom) number; a repeated name maps to the later one.
    void add(std::unique_ptr<BodyBuilder> builder);
    // -1 for "@world" (the world in constraints), -2 with a WRN line when
    // there is no body of that name.
    int32_t body_index(kvl::idstring name) const;
    // -2 with a WRN line when there is no phantom of that name.
    int32_t phantom_index(kvl::idstring name) const;
    // The position in builders(), -2 when absent.
    int32_t entry_index(kvl::idstring name) const;
    void delete_builders();

    // The object file's normalised path; builders point at it for messages.
    const std::string& file_name() const { return _file_name; }
    void set_file_name(const std::string& name) { _file_name = name; }
    const std::string* file_name_source() const { return &_file_name; }

    const std::vector<std::unique_ptr<BodyBuilder>>& builders() const { return _builders; }
    int32_t body_count() const { return _body_count; }
    int32_t phantom_count() const { return _phantom_count; }

private:
    std::map<kvl::idstring, int32_t> _body_indices;
    std::map<kvl::idstring, int32_t> _phantom_indices;
    std::map<kvl::idstring, int32_t> _entry_indices;
    int32_t _body_count = 0;
    int32_t _phantom_count = 0;
    std::string _file_name;
    std::vector<std::unique_ptr<BodyBuilder>> _builders;
};
