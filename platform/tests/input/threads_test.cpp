// One thread drains SDL's queue into the layer while another reads the
// devices: the snapshots are shared under the layer's lock.
#include "platform/input/dinput.h"
#include "platform/input/xinput.h"
#include "platform/tests/input/input_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace dinput;

TEST(InputLayerThreads, FeedingOnOneThreadWhileAnotherReads) {
    IDirectInput8A* input = input_test::create_direct_input();
    ASSERT_NE(input, nullptr);
    IDirectInputDevice8A *keyboard = nullptr, *mouse = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
    keyboard->SetDataFormat(&c_dfDIKeyboard);
    mouse->SetDataFormat(&c_dfDIMouse2);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    ASSERT_EQ(mouse->Acquire(), DI_OK);

    constexpr int rounds = 2000;
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        for (int i = 0; i < rounds; ++i) {
            input_test::push_key(SDL_SCANCODE_SPACE, i % 2 == 0);
            input_test::push_motion(1, 2);
            platform::input::pump_events();
        }
        fed = true;
    });
    long moved_x = 0, moved_y = 0;
    bool keys_ok = true;
    while (!fed) {
        BYTE keys[256];
        if (keyboard->GetDeviceState(sizeof(keys), keys) == DI_OK)
            keys_ok = keys_ok && (keys[DIK_SPACE] == 0 || keys[DIK_SPACE] == 0x80);
        DIMOUSESTATE2 state{};
        if (mouse->GetDeviceState(sizeof(state), &state) == DI_OK) {
            moved_x += state.lX;
            moved_y += state.lY;
        }
        xinput::XINPUT_STATE pad{};
        xinput::XInputGetState(0, &pad);
    }
    feeder.join();
    DIMOUSESTATE2 state{};
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    moved_x += state.lX;
    moved_y += state.lY;
    // Every motion is read once, none twice.
    EXPECT_EQ(moved_x, rounds);
    EXPECT_EQ(moved_y, 2 * rounds);
    EXPECT_TRUE(keys_ok);
    keyboard->Release();
    mouse->Release();
    input->Release();
}

} // namespace
