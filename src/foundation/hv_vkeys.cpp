/*
 * Translates between Windows virtual-key codes and Qt keys in both directions. Letters, digits and
 * function keys are computed from their ranges, and the rest is looked up in two tables. Qt gives
 * the number pad's digits and operators the same key codes as the main keyboard, so a separate
 * keypad flag travels with the key to tell them apart on the way back.
 */
#include "hv_vkeys.h"

#include <array>

namespace hv_vkeys {
namespace {

// One code and its Qt key; both directions search the same entries.
struct VKPair {
    int vk;
    Qt::Key key;
};

// Keys other than letters, digits, function keys and the number pad (computed below).
constexpr std::array<VKPair, 49> kTable{{
    {0x08, Qt::Key_Backspace},  {0x09, Qt::Key_Tab},        {0x0C, Qt::Key_Clear},
    {0x0D, Qt::Key_Return},     {0x10, Qt::Key_Shift},      {0x11, Qt::Key_Control},
    {0x12, Qt::Key_Alt},        {0x13, Qt::Key_Pause},      {0x14, Qt::Key_CapsLock},
    {0x1B, Qt::Key_Escape},     {0x20, Qt::Key_Space},      {0x21, Qt::Key_PageUp},
    {0x22, Qt::Key_PageDown},   {0x23, Qt::Key_End},        {0x24, Qt::Key_Home},
    {0x25, Qt::Key_Left},       {0x26, Qt::Key_Up},         {0x27, Qt::Key_Right},
    {0x28, Qt::Key_Down},       {0x29, Qt::Key_Select},     {0x2A, Qt::Key_Print},
    {0x2B, Qt::Key_Execute},    {0x2C, Qt::Key_SysReq},     {0x2D, Qt::Key_Insert},
    {0x2E, Qt::Key_Delete},     {0x2F, Qt::Key_Help},       {0x5B, Qt::Key_Meta},
    {0x5D, Qt::Key_Menu},       {0x5F, Qt::Key_Sleep},      {0x90, Qt::Key_NumLock},
    {0x91, Qt::Key_ScrollLock}, {0xAD, Qt::Key_VolumeMute}, {0xAE, Qt::Key_VolumeDown},
    {0xAF, Qt::Key_VolumeUp},   {0xB0, Qt::Key_MediaNext},  {0xB1, Qt::Key_MediaPrevious},
    {0xB2, Qt::Key_MediaStop},  {0xB3, Qt::Key_MediaTogglePlayPause},
    {0xBA, Qt::Key_Semicolon},  {0xBB, Qt::Key_Equal},      {0xBC, Qt::Key_Comma},
    {0xBD, Qt::Key_Minus},      {0xBE, Qt::Key_Period},     {0xBF, Qt::Key_Slash},
    {0xC0, Qt::Key_QuoteLeft},  {0xDB, Qt::Key_BracketLeft}, {0xDC, Qt::Key_Backslash},
    {0xDD, Qt::Key_BracketRight}, {0xDE, Qt::Key_Apostrophe},
}};

// Number-pad operators: VK_MULTIPLY .. VK_DIVIDE.
constexpr std::array<VKPair, 6> kPadOps{{
    {0x6A, Qt::Key_Asterisk}, {0x6B, Qt::Key_Plus}, {0x6C, Qt::Key_Comma},
    {0x6D, Qt::Key_Minus},    {0x6E, Qt::Key_Period}, {0x6F, Qt::Key_Slash},
}};

} // namespace

// 0x65 gives Key_5 with the flag set, while 0x35 gives Key_5 with it clear. Lower-case letters are
// not valid input: 0x61 is number-pad 1, not 'a'. A code found nowhere gives Key_unknown.
Qt::Key VKToQtKey(int vk, bool* keypad)
{
    // Cleared first so that every return leaves it defined; the pointer may be null.
    if (keypad)
        *keypad = false;
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return Qt::Key(vk); // Qt uses the same (ASCII) codes for these
    if (vk >= 0x70 && vk <= 0x87) // F1..F24
        return Qt::Key(Qt::Key_F1 + (vk - 0x70));
    if (vk >= 0x60 && vk <= 0x69) { // number-pad digits
        if (keypad)
            *keypad = true;
        return Qt::Key(Qt::Key_0 + (vk - 0x60));
    }
    for (const VKPair& p : kPadOps)
        if (p.vk == vk) {
            if (keypad)
                *keypad = true;
            return p.key;
        }
    for (const VKPair& p : kTable)
        if (p.vk == vk)
            return p.key;
    return Qt::Key_unknown;
}

// Returns 0 for a key without a code. Several Qt keys can share one code, so a round trip from Qt
// need not give the same key: Key_Backtab becomes 0x09, which maps back to Key_Tab.
int QtKeyToVK(int key, bool keypad)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key;
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return keypad ? 0x60 + (key - Qt::Key_0) : key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    // Must come before the general table, which also holds comma, minus, period and slash:
    // Key_Minus is 0x6D with the flag and 0xBD without it. Other keys, such as arrows, fall
    // through even when the flag is set.
    if (keypad)
        for (const VKPair& p : kPadOps)
            if (p.key == key)
                return p.vk;
    if (key == Qt::Key_Enter) // the number-pad Enter has the same code as Return
        return 0x0D;
    if (key == Qt::Key_Backtab) // Shift+Tab arrives as a key of its own
        return 0x09;
    if (key == Qt::Key_Asterisk) // shifted keys without their own code
        return 0x6A;
    // Without the flag, plus shares the code of the Key_Equal entry; the number-pad plus has
    // already returned 0x6B above.
    if (key == Qt::Key_Plus)
        return 0xBB;
    for (const VKPair& p : kTable)
        if (p.key == key)
            return p.vk;
    return 0;
}

} // namespace hv_vkeys
