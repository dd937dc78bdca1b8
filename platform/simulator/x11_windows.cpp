/*
 * Finds and moves the X window behind a GTK toplevel; moveWindow() relies on windowId() to turn
 * away a widget without an X11 surface.
 */
#include "platform/simulator/x11_windows.h"

#include <gdk/x11/gdkx.h>

namespace platform::simulator::x11 {

unsigned long windowId(GtkWidget* toplevel) {
  GdkSurface* surface = toplevel ? gtk_native_get_surface(GTK_NATIVE(toplevel)) : nullptr;
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return 0;
  return gdk_x11_surface_get_xid(surface);
}

bool moveWindow(GtkWidget* toplevel, int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  unsigned long id = windowId(toplevel);
  if (!display || !GDK_IS_X11_DISPLAY(display) || !id) return false;
  // Xlib buffers this request, so true does not mean the window has moved.
  XMoveWindow(gdk_x11_display_get_xdisplay(display), id, x, y);
  return true;
}

}  // namespace platform::simulator::x11
