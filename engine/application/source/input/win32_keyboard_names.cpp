#include "input/win32_keyboard_names.h"

namespace {

const KeyboardButtonName keyboard_names_table[] = {
    {1, "esc"}, {2, "1"}, {3, "2"}, {4, "3"}, {5, "4"}, {6, "5"}, {7, "6"}, {8, "7"}, {9, "8"}, {10, "9"},
    {11, "0"}, {12, "-"}, {13, "="}, {14, "backspace"}, {15, "tab"}, {16, "q"}, {17, "w"}, {18, "e"},
    {19, "r"}, {20, "t"}, {21, "y"}, {22, "u"}, {23, "i"}, {24, "o"}, {25, "p"}, {26, "["}, {27, "]"},
    {28, "enter"}, {29, "left ctrl"}, {30, "a"}, {31, "s"}, {32, "d"}, {33, "f"}, {34, "g"}, {35, "h"},
    {36, "j"}, {37, "k"}, {38, "l"}, {39, ";"}, {40, "'"}, {41, "`"}, {42, "left shift"}, {43, "\\"},
    {44, "z"}, {45, "x"}, {46, "c"}, {47, "v"}, {48, "b"}, {49, "n"}, {50, "m"}, {51, ","}, {52, "."},
    {53, "/"}, {54, "right shift"}, {55, "num *"}, {56, "left alt"}, {57, "space"}, {58, "caps lock"},
    {59, "f1"}, {60, "f2"}, {61, "f3"}, {62, "f4"}, {63, "f5"}, {64, "f6"}, {65, "f7"}, {66, "f8"},
    {67, "f9"}, {68, "f10"}, {69, "num lock"}, {70, "scroll lock"}, {71, "num 7"}, {72, "num 8"},
    {73, "num 9"}, {74, "num -"}, {75, "num 4"}, {76, "num 5"}, {77, "num 6"}, {78, "num +"}, {79, "num 1"},
    {80, "num 2"}, {81, "num 3"}, {82, "num 0"}, {83, "num ."}, {86, "oem 102"}, {87, "f11"}, {88, "f12"},
    {100, "f13"}, {101, "f14"}, {102, "f15"}, {112, "kana"}, {115, "num abnt c1"}, {121, "convert"},
    {123, "no convert"}, {125, "yen"}, {126, "num abnt c2"}, {141, "num ="}, {144, "prev track"}, {145, "@"},
    {146, ":"}, {147, "_"}, {148, "kanji"}, {149, "stop"}, {150, "ax"}, {151, "unlabeled"},
    {153, "next track"}, {156, "num enter"}, {157, "right ctrl"}, {160, "mute"}, {161, "calculator"},
    {162, "play pause"}, {164, "media stop"}, {174, "volume down"}, {176, "volume up"}, {178, "web home"},
    {179, "num ,"}, {181, "num /"}, {183, "sys rq"}, {184, "right alt"}, {197, "pause"}, {199, "home"},
    {200, "up"}, {201, "page up"}, {203, "left"}, {205, "right"}, {207, "end"}, {208, "down"},
    {209, "page down"}, {210, "insert"}, {211, "delete"}, {219, "left windows"}, {220, "right windows"},
    {221, "applications"}, {222, "power"}, {223, "sleep"}, {227, "wake"}, {229, "web search"},
    {230, "web favorites"}, {231, "web refresh"}, {232, "web stop"}, {233, "web forward"}, {234, "web back"},
    {235, "my computer"}, {236, "mail"}, {237, "media select"},
};

} // namespace

const KeyboardButtonName* keyboard_button_names(int& count) {
    count = static_cast<int>(sizeof(keyboard_names_table) / sizeof(keyboard_names_table[0]));
    return keyboard_names_table;
}
