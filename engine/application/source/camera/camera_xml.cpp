#include "camera/camera_xml.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/xml/xml_node.h"

#include <cstdio>
#include <string>

namespace camera_xml {

bool read_vector(const kvl::XMLNode& node, const char* key, kvl::Vector3& value) {
    const kvl::idstring id(key);
    if (!node.has_parameter(id))
        return false;
    float parsed[3] = {value.x, value.y, value.z};
    std::sscanf(node.parameter_or_default(id, std::string()).c_str(), "%f %f %f", &parsed[0], &parsed[1], &parsed[2]);
    value = {parsed[0], parsed[1], parsed[2]};
    return true;
}

} // namespace camera_xml
