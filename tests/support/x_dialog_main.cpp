// x_dialog: works a dialog window of the X display the way a user at the keyboard would,
// for the end-to-end tests (the web driver reaches only the web view, not the shell's own
// GTK dialogs).
//   x_dialog TITLE info        {"transientFor": title of the window it belongs to, or null}
//   x_dialog TITLE key KEYSYM   focuses the dialog and presses the key (Escape, Return, ...)
//   x_dialog TITLE type TEXT    focuses the dialog, selects the focused field's text, types
//                               TEXT (printable ASCII) over it and presses Return
// Exits 2 while no viewable window has that title, 1 on any other failure.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string name_of(Display* dpy, Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(dpy, w, &name) && name) out = name;
    if (name) XFree(name);
    return out;
}

Window find(Display* dpy, Window under, std::string_view title) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(dpy, under, &attrs) && attrs.map_state == IsViewable && name_of(dpy, under) == title)
        return under;
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, under, &root_return, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = find(dpy, children[i], title);
    if (children) XFree(children);
    return found;
}

void press(Display* dpy, KeyCode code, bool down) { XTestFakeKeyEvent(dpy, code, down ? True : False, CurrentTime); }

// Presses the key that gives `sym`, with Shift when the symbol sits on the shifted level.
bool tap(Display* dpy, KeySym sym, KeySym modifier = NoSymbol) {
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    if (code == 0) return false;
    KeyCode mod = modifier == NoSymbol ? 0 : XKeysymToKeycode(dpy, modifier);
    if (!mod && XkbKeycodeToKeysym(dpy, code, 0, 0) != sym && XkbKeycodeToKeysym(dpy, code, 0, 1) == sym)
        mod = XKeysymToKeycode(dpy, XK_Shift_L);
    if (mod) press(dpy, mod, true);
    press(dpy, code, true);
    press(dpy, code, false);
    if (mod) press(dpy, mod, false);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: x_dialog TITLE info | key KEYSYM | type TEXT\n");
        return 1;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "x_dialog: cannot open the display\n");
        return 1;
    }
    const Window dialog = find(dpy, DefaultRootWindow(dpy), argv[1]);
    if (!dialog) return 2;
    const std::string_view action = argv[2];

    if (action == "info") {
        Window owner = 0;
        const std::string owner_name = XGetTransientForHint(dpy, dialog, &owner) && owner ? name_of(dpy, owner) : "";
        if (owner_name.empty()) std::printf("{\"transientFor\":null}\n");
        else std::printf("{\"transientFor\":\"%s\"}\n", owner_name.c_str());  // titles here hold no quotes
        return 0;
    }

    XRaiseWindow(dpy, dialog);
    XSetInputFocus(dpy, dialog, RevertToParent, CurrentTime);
    XSync(dpy, False);
    bool ok = true;
    if (action == "key" && argc > 3) {
        ok = tap(dpy, XStringToKeysym(argv[3]));
    } else if (action == "type" && argc > 3) {
        ok = tap(dpy, XK_a, XK_Control_L);
        for (const char* c = argv[3]; *c && ok; ++c) ok = *c >= 0x20 && *c < 0x7f && tap(dpy, KeySym(*c));
        ok = ok && tap(dpy, XK_Return);
    } else {
        ok = false;
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    if (!ok) std::fprintf(stderr, "x_dialog: cannot do %s\n", argv[2]);
    return ok ? 0 : 1;
}
