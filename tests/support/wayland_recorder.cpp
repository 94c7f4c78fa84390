// A full-screen GTK 3 window that records the input it receives as lines on standard
// output, for tests that drive a Wayland desktop. Being full-screen, its surface
// coordinates are the screen's, so a pointer position reads as where on the screen the
// pointer is. Lines:
//   mapped                       the window is on the screen
//   focus in | focus out         it gained or lost the keyboard focus
//   motion X Y                   the pointer moved to (X, Y)
//   button press|release N       pointer button N (1 left, 2 middle, 3 right)
//   scroll up|down|left|right    one wheel step
//   key press|release NAME TEXT  a key with GDK's name of its keysym (without the
//                                XF86 prefix) and the UTF-8 text it types ("-" for
//                                none)
//   paste TEXT                   Ctrl+V was pressed, and the clipboard held TEXT ("-"
//                                for no text), as a program that pastes reads it
//   pasting off | pasting on     F12 turned that off or on again: while it is off,
//                                the recorder is a program that does not paste
// Started with `--clipboard TEXT`, it puts TEXT on the clipboard once it first has the
// keyboard focus (a Wayland client may set the clipboard only then).
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

void print_line(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer)
{
    print_line("mapped");
    return FALSE;
}

// The text to put on the clipboard at the first focus; null once it is there.
const char* clipboard_text = nullptr;
bool pastes = true;

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer)
{
    print_line(event->in ? "focus in" : "focus out");
    if (event->in && clipboard_text) {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), clipboard_text, -1);
        clipboard_text = nullptr;
    }
    return FALSE;
}

void print_pasted(GtkClipboard*, const gchar* text, gpointer)
{
    print_line(std::string("paste ") + (text ? text : "-"));
}

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer)
{
    print_line("motion " + std::to_string(static_cast<int>(event->x)) + " " +
               std::to_string(static_cast<int>(event->y)));
    return TRUE;
}

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer)
{
    // Double and triple clicks come as extra events besides the plain presses.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
        return TRUE;
    print_line(std::string("button ") + (event->type == GDK_BUTTON_PRESS ? "press " : "release ") +
               std::to_string(event->button));
    return TRUE;
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer)
{
    // On Wayland every wheel step comes twice, as a step and as a smooth delta: the
    // steps are what is recorded.
    const char* direction = nullptr;
    switch (event->direction) {
    case GDK_SCROLL_UP: direction = "up"; break;
    case GDK_SCROLL_DOWN: direction = "down"; break;
    case GDK_SCROLL_LEFT: direction = "left"; break;
    case GDK_SCROLL_RIGHT: direction = "right"; break;
    case GDK_SCROLL_SMOOTH: break;
    }
    if (direction)
        print_line(std::string("scroll ") + direction);
    return TRUE;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer)
{
    const char* name = gdk_keyval_name(event->keyval);
    const gunichar character = gdk_keyval_to_unicode(event->keyval);
    std::string text = "-";
    if (character != 0 && g_unichar_isgraph(character)) {
        char utf8[8] = {};
        text.assign(utf8, g_unichar_to_utf8(character, utf8));
    }
    print_line(std::string("key ") + (event->type == GDK_KEY_PRESS ? "press " : "release ") +
               (name ? name : "unnamed") + " " + text);
    if (event->type == GDK_KEY_PRESS && event->keyval == GDK_KEY_F12) {
        pastes = !pastes;
        print_line(pastes ? "pasting on" : "pasting off");
    }
    if (pastes && event->type == GDK_KEY_PRESS && (event->state & GDK_CONTROL_MASK) && event->keyval == GDK_KEY_v)
        gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), print_pasted, nullptr);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    if (argc == 3 && std::string(argv[1]) == "--clipboard")
        clipboard_text = argv[2];
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Input recorder");
    // Motion without a button held is reported only with the pointer-motion mask.
    gtk_widget_add_events(window, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                      GDK_FOCUS_CHANGE_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), nullptr);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), nullptr);
    g_signal_connect(window, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
    g_signal_connect(window, "button-press-event", G_CALLBACK(on_button), nullptr);
    g_signal_connect(window, "button-release-event", G_CALLBACK(on_button), nullptr);
    g_signal_connect(window, "scroll-event", G_CALLBACK(on_scroll), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "key-release-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_window_fullscreen(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
