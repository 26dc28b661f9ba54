#pragma once
// Cameras documents and single elements given as text.
#include "camera/camera_database.h"

#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/xml/xml_document.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kvl_test {

// The document of the text, or null (with a test failure) when it does not parse.
inline std::unique_ptr<kvl::XMLDocument> xml_from_text(const std::string& text) {
    auto* store = new kvl::MemoryDataStore;
    store->write(0, text.data(), static_cast<uint32_t>(text.size()));
    kvl::Archive archive("cameras.xml", store, 0, text.size(), false);
    auto document = std::make_unique<kvl::XMLDocument>();
    document->set_file_name("cameras.xml");
    if (!document->parse(archive)) {
        ADD_FAILURE() << "does not parse: " << text;
        return nullptr;
    }
    return document;
}

// Fills the process's camera database from a cameras document given as text.
inline void load_cameras_text(const std::string& text) {
    const auto document = xml_from_text(text);
    ASSERT_NE(document, nullptr);
    static_cast<CameraDatabase&>(camera_database()).parse(*document);
}

} // namespace kvl_test
