// The window manager's close request, sent to a program of the end-to-end tests. Kept
// apart: Xlib's macros (None, Bool, Status) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace e2e {

// Looks through the root window's direct children for those that carry both this process id and
// exactly this title, and sends each the close request. True when at least one was sent, which
// does not say that the window has closed.
bool closeWindowOfProcess(long pid, const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    bool sent = false;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // A window without the property still gives Success, with no data, and is then ruled
            // out by the check below.
            if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) != Success)
                continue;
            // Xlib hands 32-bit property items over as longs, 8 bytes each on 64-bit Linux, hence
            // the cast.
            const bool ours =
                data && items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
            if (data) XFree(data);
            char* name = nullptr;
            if (!ours || !XFetchName(display, children[i], &name)) continue;
            const bool wanted = name && title == name;
            XFree(name);
            if (!wanted) continue;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            // A close request is a WM_PROTOCOLS message whose first data item names the protocol
            // meant.
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            // With an empty event mask the event goes to the client that created the window.
            if (XSendEvent(display, children[i], False, NoEventMask, &event)) sent = true;
        }
        if (children) XFree(children);
    }
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

}  // namespace e2e
