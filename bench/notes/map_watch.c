// Prints one line per window that becomes visible on the display: the monotonic time in
// nanoseconds and the process id that the window (or the client inside a window manager's frame)
// names in _NET_WM_PID, 0 when none. It only listens, so it does not slow the programs it times.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <time.h>

static Atom wm_pid;

static unsigned long pid_of(Display* d, Window w) {
    Atom type;
    int format;
    unsigned long count, rest;
    unsigned char* data = NULL;
    unsigned long pid = 0;
    if (XGetWindowProperty(d, w, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &rest, &data) == Success &&
        data && count == 1 && format == 32)
        pid = *(unsigned long*)data;
    if (data) XFree(data);
    return pid;
}

// The frame's own property, else the first client inside it that has one.
static unsigned long owner_pid(Display* d, Window w) {
    unsigned long pid = pid_of(d, w);
    if (pid) return pid;
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !pid; ++i) pid = owner_pid(d, children[i]);
        if (children) XFree(children);
    }
    return pid;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
    (void)d, (void)e;  // a window gone before it was looked at
    return 0;
}

int main(void) {
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "map_watch: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != MapNotify || e.xmap.event != DefaultRootWindow(d)) continue;
        struct timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        printf("%lld %lu\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec, owner_pid(d, e.xmap.window));
        fflush(stdout);
    }
}
