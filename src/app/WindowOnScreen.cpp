#include "app/WindowOnScreen.h"

#include <wx/toplevel.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

wxRect WindowOnScreen(const wxTopLevelWindow& window)
{
#ifdef __WXGTK__
    // The window's own frame as the window manager reports it, else the
    // window it put the program's window into.
    GtkWidget* widget = window.GetHandle();
    GdkWindow* shown = widget ? gtk_widget_get_window(widget) : nullptr;
    if (shown && window.IsShown() && !window.IsIconized()) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(shown, &frame);
        return wxRect(frame.x, frame.y, frame.width, frame.height);
    }
#endif
    return window.GetRect();
}
