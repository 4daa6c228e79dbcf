#pragma once
// The panel's icon (the drawing of data/icons/runner.svg), painted in code so the window, the tray and
// the Windows executable's icon resource need no SVG support of the toolkit. Needs Qt Gui only: the
// build's icon tool links it on the build machine.
#include <QImage>

namespace runner {

// The sizes the icon is drawn in, smallest first.
inline constexpr int kAppIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The icon at size x size pixels, on a transparent background, the servers' lights in the colour
// light (green: the stack runs).
inline constexpr QRgb kRunningLight = 0xff2eb84f;
QImage DrawAppIcon(int size, QRgb light = kRunningLight);

// The state of the stack as the tray shows it. Each look carries a badge of its own shape over the
// lower right of the icon, large enough to tell apart at 16 pixels: a square (stopped), an hourglass
// (starting or stopping), a tick (running), an exclamation mark (only one server runs).
enum class IconLook { Stopped, Changing, Running, Partial };
inline constexpr IconLook kIconLooks[] = {IconLook::Stopped, IconLook::Changing, IconLook::Running,
                                          IconLook::Partial};
QImage DrawStateIcon(int size, IconLook look);

}  // namespace runner
