"""Gives a virtual display's desktop one solid colour: a root pixmap, which the compositor paints
beneath every window (without one xcompmgr paints grey)."""
import ctypes

_PIXMAP_ATOM = 20  # XA_PIXMAP
_RETAIN_PERMANENT = 1


def fill_root(display, rgb):
    x = ctypes.CDLL("libX11.so.6")
    p, ul = ctypes.c_void_p, ctypes.c_ulong
    x.XOpenDisplay.restype, x.XOpenDisplay.argtypes = p, [ctypes.c_char_p]
    x.XDefaultScreen.argtypes = [p]
    x.XRootWindow.restype, x.XRootWindow.argtypes = ul, [p, ctypes.c_int]
    x.XDefaultDepth.argtypes = [p, ctypes.c_int]
    x.XCreatePixmap.restype, x.XCreatePixmap.argtypes = ul, [p, ul, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
    x.XCreateGC.restype, x.XCreateGC.argtypes = p, [p, ul, ul, p]
    x.XSetForeground.argtypes = [p, p, ul]
    x.XFillRectangle.argtypes = [p, ul, p, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
    x.XInternAtom.restype, x.XInternAtom.argtypes = ul, [p, ctypes.c_char_p, ctypes.c_int]
    x.XChangeProperty.argtypes = [p, ul, ul, ul, ctypes.c_int, ctypes.c_int, p, ctypes.c_int]
    x.XSetWindowBackgroundPixmap.argtypes = [p, ul, ul]
    x.XClearWindow.argtypes = [p, ul]
    x.XSetCloseDownMode.argtypes = [p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [p]

    d = x.XOpenDisplay(display.encode())
    if not d:
        raise RuntimeError(f"cannot open display {display}")
    screen = x.XDefaultScreen(d)
    root = x.XRootWindow(d, screen)
    pixmap = x.XCreatePixmap(d, root, 1, 1, x.XDefaultDepth(d, screen))
    gc = x.XCreateGC(d, pixmap, 0, None)
    r, g, b = rgb
    x.XSetForeground(d, gc, (r << 16) | (g << 8) | b)
    x.XFillRectangle(d, pixmap, gc, 0, 0, 1, 1)
    value = ul(pixmap)
    for name in (b"_XROOTPMAP_ID", b"_XSETROOT_ID"):
        x.XChangeProperty(d, root, x.XInternAtom(d, name, 0), _PIXMAP_ATOM, 32, 0, ctypes.byref(value), 1)
    x.XSetWindowBackgroundPixmap(d, root, pixmap)
    x.XClearWindow(d, root)
    # The pixmap outlives this connection.
    x.XSetCloseDownMode(d, _RETAIN_PERMANENT)
    x.XCloseDisplay(d)
