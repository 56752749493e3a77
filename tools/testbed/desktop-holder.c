/* Holds Wine's desktop open for as long as the test bed runs.
 *
 * Wine starts its desktop process (explorer.exe) from the first program that
 * needs a window, and that process keeps the standard error it inherited
 * until the desktop closes, about a second after the last program using it
 * has ended. A test that happened to start it left ctest waiting on the
 * test's output pipe while any other windowed test ran, up to the time-out.
 * Started from here, the desktop inherits the bed's /dev/null and stays up
 * until the bed stops it. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command, int show) {
    (void)instance;
    (void)previous;
    (void)command;
    (void)show;
    /* Waits until the desktop window exists, which makes this process one of
       the desktop's users. */
    GetDesktopWindow();
    Sleep(INFINITE);
    return 0;
}
