// The debug console's host for the console tests, as the panel starts itself with --debug-console.
#include "platform/win32/win_platform.h"

int main() { return runner::RunDebugConsoleHost(); }
