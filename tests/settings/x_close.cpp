/*
 * Opens the named X display, sends the window a WM_PROTOCOLS client message that carries
 * WM_DELETE_WINDOW, then syncs and closes the connection. It answers true only when the id parses
 * to a non-zero window and XSendEvent accepts the event.
 */
#include "x_close.h"

#include <X11/Xlib.h>

#include <cstdlib>

bool SendCloseRequest(const std::string& display, const std::string& window_id) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  // A non-numeric id parses to 0, so no event is sent.
  const Window window = std::strtoul(window_id.c_str(), nullptr, 10);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = window != 0 && XSendEvent(dpy, window, False, NoEventMask, &event) != 0;
  // Syncing before the connection closes makes sure the queued event has left.
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return sent;
}
