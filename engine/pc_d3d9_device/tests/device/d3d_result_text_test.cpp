#include "pc_d3d9_device/device/d3d_exceptions.h"
#include "pc_d3d9_device/device/d3d_result_text.h"

#include "platform/d3d9/d3d9_values.h"

#include <gtest/gtest.h>

namespace {

TEST(D3DResultText, KnownCodesAndTheUnrecognizedOnes) {
    struct Case {
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {d3d9::D3D_OK, "No error occurred."},
        {d3d9::D3DERR_WRONGTEXTUREFORMAT, "The pixel format of the surface is invalid."},
        {d3d9::D3DERR_DEVICELOST,
         "The device is lost and cannot be restored at the current time, so rendering is not possible."},
        {d3d9::D3DERR_DEVICENOTRESET, "The device cannot be reset."},
        {d3d9::D3DERR_OUTOFVIDEOMEMORY, "Direct3D does not have enough display memory to perform the operation."},
        {d3d9::D3DERR_INVALIDCALL, "The method call is invalid (probably due to invalid parameters)."},
        {d3d9::E_FAIL, "An undetermined error occurred inside the Direct3D subsystem."},
        {d3d9::E_INVALIDARG, "An invalid parameter was passed to the returning function."},
        {d3d9::E_OUTOFMEMORY, "Direct3D could not allocate sufficient memory to complete the call."},
        {d3d9::D3DERR_DEVICEREMOVED, "Unrecognized error code (88760870)"},
        {1, "Unrecognized error code (1)"},
        {int32_t(0x80004001u), "Unrecognized error code (80004001)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvl::wd3d::d3d_result_text(c.code), c.text);
}

TEST(D3DResultText, CallFailedExceptionCarriesTheMessageTheTextAndTheCode) {
    try {
        throw kvl::wd3d::D3DCallFailedException("Reset failed", d3d9::D3DERR_INVALIDCALL);
    } catch (const kvl::RenderAPIException& error) {
        EXPECT_STREQ(error.what(), "Reset failed\nThe method call is invalid (probably due to invalid parameters).");
        EXPECT_EQ(dynamic_cast<const kvl::wd3d::D3DCallFailedException&>(error).result(), d3d9::D3DERR_INVALIDCALL);
    }
}

} // namespace
