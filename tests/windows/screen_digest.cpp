// Prints what the X display shows now, in one line: a hash of the root
// window's pixels and how many colours they have, so that a script can
// tell a moving picture (the hash changes, many colours) from a still or a
// black one.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <unordered_set>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("screen_digest: no display\n", stderr);
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fputs("screen_digest: cannot read the screen\n", stderr);
        return 1;
    }
    std::uint64_t hash = 1469598103934665603u;  // FNV-1a over the pixels
    std::unordered_set<unsigned long> colours;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            colours.insert(pixel);
            hash = (hash ^ pixel) * 1099511628211u;
        }
    }
    std::printf("%016llx %zu\n", static_cast<unsigned long long>(hash), colours.size());
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
