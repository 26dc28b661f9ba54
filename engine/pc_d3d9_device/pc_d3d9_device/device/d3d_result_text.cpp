#include "pc_d3d9_device/device/d3d_result_text.h"

#include "korvelx/utility/text/text_format.h"

namespace kvl::wd3d {

namespace {

struct ResultDescription {
    uint32_t code;
    const char* text;
};

const ResultDescription result_descriptions[] = {
    {0x88760818, "The pixel format of the surface is invalid."},
    {0x88760819, "The device does not support a specified texture-blending operation for color values."},
    {0x8876081A, "The device does not support a specified texture-blending argument for color values."},
    {0x8876081B, "The device does not support a specified texture-blending operation for the alpha channel."},
    {0x8876081C, "The device does not support a specified texture-blending argument for the alpha channel."},
    {0x8876081D, "The application is requesting more texture-filtering operations than the device supports."},
    {0x8876081E, "The current texture filters cannot be used together."},
    {0x8876081F, "The device does not support the specified texture factor value."},
    {0x88760821, "The currently set render states cannot be used together."},
    {0x88760822, "The device does not support the specified texture filter."},
    {0x88760826, "The current textures cannot be used simultaneously because they do not share the same palette."},
    {0x88760827, "Internal driver error."},
    {0x88760866, "The requested item was not found."},
    {0x88760867, "There is more data available than the specified buffer size can hold."},
    {0x88760868, "The device is lost and cannot be restored at the current time, so rendering is not possible."},
    {0x88760869, "The device cannot be reset."},
    {0x8876086A, "This device does not support the queried technique."},
    {0x8876017C, "Direct3D does not have enough display memory to perform the operation."},
    {0x8876086B, "The requested device type is not valid."},
    {0x8876086C, "The method call is invalid (probably due to invalid parameters)."},
    {0x80004005, "An undetermined error occurred inside the Direct3D subsystem."},
    {0x80070057, "An invalid parameter was passed to the returning function."},
    {0x8007000E, "Direct3D could not allocate sufficient memory to complete the call."},
    {0, "No error occurred."},
};

} // namespace

std::string d3d_result_text(int32_t result) {
    for (const ResultDescription& entry : result_descriptions)
        if (entry.code == uint32_t(result))
            return entry.text;
    return "Unrecognized error code (" + to_hex_string(uint32_t(result)) + ")";
}

} // namespace kvl::wd3d
