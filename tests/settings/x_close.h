// What a window manager does when the user clicks a window's close button.
#pragma once

#include <string>

// Sends WM_DELETE_WINDOW to the window (an X id in decimal) on the display.
bool SendCloseRequest(const std::string& display, const std::string& window_id);
