/*
 * Works on windows over the client's own X connection: a recursive walk of the window tree finds
 * one by its title, and the other calls take the id it gave. They share one Display, held as a
 * void pointer and null when the connection could not be opened. findWindow answers a null Display
 * with nothing, while isMapped, requestClose and pressReturnIn need a connected client. Requests
 * that await no reply are flushed before the call returns.
 */
#include "shell/x11_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace shell::testing {
namespace {

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

// A window without a name gives an empty string. Xlib allocates the property's value, so it is
// copied by its length and then freed here.
std::string titleOf(Display* display, Window window) {
  XTextProperty property{};
  if (!XGetWMName(display, window, &property) || !property.value) return {};
  std::string title(reinterpret_cast<const char*>(property.value), property.nitems);
  XFree(property.value);
  return title;
}

}  // namespace

X11Client::X11Client() : display_(XOpenDisplay(nullptr)) {}

X11Client::~X11Client() {
  if (display_) XCloseDisplay(asDisplay(display_));
}

std::optional<unsigned long> X11Client::findWindow(const std::string& title) {
  if (!display_) return std::nullopt;
  return search(DefaultRootWindow(asDisplay(display_)), title);
}

std::optional<unsigned long> X11Client::search(unsigned long window, const std::string& title) {
  Display* display = asDisplay(display_);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<unsigned long> found;
  // The direct children are all compared before any of them is searched, so a title directly below
  // this window wins over the same title deeper down.
  for (unsigned int i = 0; i < count && !found; ++i) {
    if (titleOf(display, children[i]) == title) found = children[i];
  }
  for (unsigned int i = 0; i < count && !found; ++i) found = search(children[i], title);
  // The list belongs to the caller and is null for a window without children; the id in `found` is
  // a plain number and outlives it.
  if (children) XFree(children);
  return found;
}

bool X11Client::isMapped(unsigned long window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(asDisplay(display_), window, &attributes)) return false;
  // IsViewable also asks that every ancestor is mapped, so a mapped window inside an unmapped
  // parent counts as not mapped.
  return attributes.map_state == IsViewable;
}

void X11Client::requestClose(unsigned long window) {
  Display* display = asDisplay(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 makes Xlib send the data as longs, which is why the atom and the time go into
  // data.l.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the X server delivers the event to the client that created the
  // window.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace shell::testing

namespace shell::testing {

void X11Client::pressReturnIn(unsigned long window) {
  Display* display = asDisplay(display_);
  // XTest keys carry no target window and go to whatever has the focus, so the focus request has
  // to come first on the same connection.
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  KeyCode key = XKeysymToKeycode(display, XK_Return);
  XTestFakeKeyEvent(display, key, True, 0);
  XTestFakeKeyEvent(display, key, False, 0);
  XFlush(display);
}

}  // namespace shell::testing
