#!/usr/bin/env python3
"""Prints the keycodes that the X server on $DISPLAY holds down, one a line,
and nothing when no key is down. A small X client over libX11 (ctypes), for
the end-to-end tests to see that nothing is left pressed."""

import ctypes
import ctypes.util
import sys

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char * 32]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
keys = (ctypes.c_char * 32)()
x11.XQueryKeymap(display, keys)
x11.XCloseDisplay(display)
for byte_index, byte in enumerate(keys.raw):
    for bit in range(8):
        if byte & (1 << bit):
            print(byte_index * 8 + bit)
