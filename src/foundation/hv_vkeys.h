// Hot keys are stored as Windows virtual-key codes (the settings files carry them that way);
// this unit is the one table between those codes and Qt's key codes.
#pragma once
#include <QtCore/qnamespace.h>

namespace hv_vkeys {

// The Qt key of a virtual-key code, Qt::Key_unknown when the code has no key here.
// `keypad` (when given) is set for the number-pad keys, which Qt reports as the ordinary
// digit and operator keys with Qt::KeypadModifier.
Qt::Key VKToQtKey(int vk, bool* keypad = nullptr);

// The virtual-key code of a Qt key, 0 when there is none. With `keypad` set the number-pad
// code is returned for digits and operators that have one.
int QtKeyToVK(int key, bool keypad = false);

} // namespace hv_vkeys
