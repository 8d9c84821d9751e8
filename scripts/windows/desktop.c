/* Holds the wine desktop while the bench runs: asks for the desktop window, then sleeps until
   the wine server ends it. */
#include <windows.h>

int main(void) {
    GetDesktopWindow();
    Sleep(INFINITE);
    return 0;
}
