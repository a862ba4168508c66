// Tells when text first shows in given parts of the screen: for each rectangle named on the
// command line as NAME=X,Y,W,H it prints one line "NANOSECONDS NAME" (monotonic clock) once a
// pixel in it is dark (text on a note), and ends when every rectangle has been seen. It reads the
// screen only when the X server reports that it changed (Damage), and then only the rectangles
// still unseen, so it takes next to no time from the program it watches.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define MAX_AREAS 64
// A grey below this (0 black, 1 white) is text.
#define DARK 0.3

struct area {
    char name[64];
    int x, y, w, h;
    int seen;
};

static int ignore_errors(Display* d, XErrorEvent* e) {
    (void)d, (void)e;  // a part of the screen read while the screen changed
    return 0;
}

static int is_dark(Display* d, Window root, const struct area* a) {
    XImage* img = XGetImage(d, root, a->x, a->y, (unsigned)a->w, (unsigned)a->h, AllPlanes, ZPixmap);
    if (!img) return 0;
    int dark = 0;
    for (int y = 0; y < a->h && !dark; ++y) {
        for (int x = 0; x < a->w && !dark; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            double r = (double)((p & img->red_mask) >> __builtin_ctzl(img->red_mask)) /
                       (double)(img->red_mask >> __builtin_ctzl(img->red_mask));
            double g = (double)((p & img->green_mask) >> __builtin_ctzl(img->green_mask)) /
                       (double)(img->green_mask >> __builtin_ctzl(img->green_mask));
            double b = (double)((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask)) /
                       (double)(img->blue_mask >> __builtin_ctzl(img->blue_mask));
            dark = 0.2126 * r + 0.7152 * g + 0.0722 * b < DARK;
        }
    }
    XDestroyImage(img);
    return dark;
}

// Prints the areas that show text now; answers how many are still unseen.
static int look(Display* d, Window root, struct area* areas, int n) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    int unseen = 0;
    for (int i = 0; i < n; ++i) {
        if (areas[i].seen) continue;
        if (is_dark(d, root, &areas[i])) {
            areas[i].seen = 1;
            printf("%lld %s\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec, areas[i].name);
        } else {
            ++unseen;
        }
    }
    fflush(stdout);
    return unseen;
}

int main(int argc, char** argv) {
    struct area areas[MAX_AREAS];
    int n = 0;
    for (int i = 1; i < argc && n < MAX_AREAS; ++i) {
        struct area* a = &areas[n];
        const char* eq = strchr(argv[i], '=');
        if (!eq || eq - argv[i] >= (long)sizeof a->name || sscanf(eq + 1, "%d,%d,%d,%d", &a->x, &a->y, &a->w, &a->h) != 4 ||
            a->w <= 0 || a->h <= 0) {
            fprintf(stderr, "text_watch: expected NAME=X,Y,W,H, not %s\n", argv[i]);
            return 2;
        }
        memcpy(a->name, argv[i], (size_t)(eq - argv[i]));
        a->name[eq - argv[i]] = '\0';
        a->seen = 0;
        ++n;
    }
    Display* d = XOpenDisplay(NULL);
    int damage_event, damage_error;
    if (!d || !XDamageQueryExtension(d, &damage_event, &damage_error)) {
        fprintf(stderr, "text_watch: no display with the Damage extension\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    Window root = DefaultRootWindow(d);
    Damage damage = XDamageCreate(d, root, XDamageReportNonEmpty);
    XSync(d, False);
    printf("ready\n");
    fflush(stdout);
    int unseen = look(d, root, areas, n);
    while (unseen > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != damage_event + XDamageNotify) continue;
        // Every report of the burst at once, then one look at the screen as it stands.
        while (XPending(d)) XNextEvent(d, &e);
        XDamageSubtract(d, damage, None, None);
        unseen = look(d, root, areas, n);
    }
    XDamageDestroy(d, damage);
    XCloseDisplay(d);
    return 0;
}
