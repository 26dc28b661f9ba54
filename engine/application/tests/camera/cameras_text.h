#pragma once
// Fills the process's camera database from a cameras document given as text.
#include "camera/camera_database.h"

#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/xml/xml_document.h"

#include <gtest/gtest.h>

#include <string>

namespace kvl_test {

inline void load_cameras_text(const std::string& text) {
    auto* store = new kvl::MemoryDataStore;
    store->write(0, text.data(), static_cast<uint32_t>(text.size()));
    kvl::Archive archive("cameras.xml", store, 0, text.size(), false);
    kvl::XMLDocument document;
    document.set_file_name("cameras.xml");
    ASSERT_TRUE(document.parse(archive));
    static_cast<CameraDatabase&>(camera_database()).parse(document);
}

} // namespace kvl_test
