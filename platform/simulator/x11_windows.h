// The few X11 calls the device window makes, kept apart: Xlib's macros (None, Always, Bool, ...)
// clash with the toolkit's names, so no file that includes the toolkit includes Xlib.
// Main thread (GTK's).
#pragma once

#include <gtk/gtk.h>

namespace platform::simulator::x11 {

// The X window of a realised toplevel; 0 when it is not on X11.
unsigned long windowId(GtkWidget* toplevel);
// Moves a mapped toplevel to (x, y) on the X screen; false when it is not on X11.
bool moveWindow(GtkWidget* toplevel, int x, int y);

}  // namespace platform::simulator::x11
