// A small helper for the smoke test, doing what xdotool cannot:
//
//   probe shot <window id> <file.png>   saves the window's content as PNG and prints
//                                       "<width>x<height> colours=<n>" (n stops counting at 1000)
//   probe close <window id>             asks the window to close the way a window manager does: a
//                                       WM_DELETE_WINDOW message, not a destroy
//   probe min-size <window id>          prints the minimum size the window asks of the window manager
//   probe differ <a.png> <b.png> [<x> <y> <w> <h>]
//                                       prints the percentage of the pixels (of the box, or of the
//                                       whole shot) that differ between two shots of the same size
//   probe tables <database file>        prints the names of the database's tables, one a line
//   probe query <database file> <sql>   prints the rows of a read-only query, one a line, columns
//                                       separated by '|'
//   probe clip <text>                   holds the text on the clipboard, prints "ready" once it
//                                       does, and ends when another program takes the clipboard or
//                                       after 60 seconds; a paste (ctrl+v) then enters text that
//                                       simulated key presses would have to reach by remapping keys
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <sqlite3.h>

#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "probe: %s\n", message.c_str());
  return 2;
}

int shot(Display* display, Window window, const char* file) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return fail("no such window");
  cairo_surface_t* source =
      cairo_xlib_surface_create(display, window, attributes.visual, attributes.width, attributes.height);
  cairo_surface_t* image =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, attributes.width, attributes.height);
  cairo_t* cr = cairo_create(image);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(image);
  if (cairo_surface_write_to_png(image, file) != CAIRO_STATUS_SUCCESS) return fail("cannot write the PNG");

  std::set<std::uint32_t> colours;
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < attributes.height && colours.size() < 1000; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < attributes.width; ++x) colours.insert(row[x] & 0xffffff);
  }
  std::printf("%dx%d colours=%zu\n", attributes.width, attributes.height, colours.size());
  cairo_surface_destroy(image);
  cairo_surface_destroy(source);
  return 0;
}

cairo_surface_t* read_png(const char* file) {
  cairo_surface_t* image = cairo_image_surface_create_from_png(file);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  cairo_surface_flush(image);
  return image;
}

std::uint32_t pixel_at(cairo_surface_t* image, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
  return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xffffff;
}

// The percentage of the box's pixels that differ between two shots of the same size.
int differ(const char* first, const char* second, int x, int y, int width, int height) {
  cairo_surface_t* a = read_png(first);
  cairo_surface_t* b = read_png(second);
  int status = 0;
  if (a == nullptr || b == nullptr) {
    status = fail("cannot read both shots");
  } else if (cairo_image_surface_get_width(a) != cairo_image_surface_get_width(b) ||
             cairo_image_surface_get_height(a) != cairo_image_surface_get_height(b)) {
    status = fail("the shots differ in size");
  } else {
    if (width < 0) {
      x = y = 0;
      width = cairo_image_surface_get_width(a);
      height = cairo_image_surface_get_height(a);
    }
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + width, cairo_image_surface_get_width(a));
    const int bottom = std::min(y + height, cairo_image_surface_get_height(a));
    long count = 0, all = 0;
    for (int row = top; row < bottom; ++row) {
      for (int column = left; column < right; ++column, ++all) {
        count += pixel_at(a, column, row) != pixel_at(b, column, row);
      }
    }
    if (all == 0) {
      status = fail("the box is outside the shots");
    } else {
      std::printf("%ld\n", count * 100 / all);
    }
  }
  if (a) cairo_surface_destroy(a);
  if (b) cairo_surface_destroy(b);
  return status;
}

int close_window(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(display, window, False, NoEventMask, &event)) return fail("cannot send the close request");
  XFlush(display);
  return 0;
}

int min_size(Display* display, Window window) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(display, window, &hints, &supplied) || !(hints.flags & PMinSize)) {
    return fail("the window asks for no minimum size");
  }
  std::printf("%dx%d\n", hints.min_width, hints.min_height);
  return 0;
}

int query(const char* file, const char* sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return fail(std::string("cannot open ") + file);
  }
  auto print = [](void*, int count, char** values, char**) {
    for (int i = 0; i < count; ++i) std::printf("%s%s", i ? "|" : "", values[i] ? values[i] : "NULL");
    std::printf("\n");
    return 0;
  };
  const int rc = sqlite3_exec(db, sql, print, nullptr, nullptr);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : fail(std::string("cannot run the query on ") + file);
}

int tables(const char* file) {
  return query(file, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
}

// Serves the text as UTF-8 to every program that asks for the clipboard.
int clip(Display* display, const std::string& text) {
  const Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom plain = XInternAtom(display, "text/plain;charset=utf-8", False);
  XSetSelectionOwner(display, clipboard, owner, CurrentTime);
  if (XGetSelectionOwner(display, clipboard) != owner) return fail("cannot hold the clipboard");
  std::printf("ready\n");
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (XPending(display) == 0) {
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(ConnectionNumber(display), &fds);
      timeval wait{0, 100000};
      select(ConnectionNumber(display) + 1, &fds, nullptr, nullptr, &wait);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) return 0;
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent answer{};
    answer.type = SelectionNotify;
    answer.display = display;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.time = request.time;
    answer.property = request.property != None ? request.property : request.target;
    if (request.target == targets) {
      const Atom offered[] = {targets, utf8, plain};
      XChangeProperty(display, request.requestor, answer.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 3);
    } else if (request.target == utf8 || request.target == plain) {
      XChangeProperty(display, request.requestor, answer.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    } else {
      answer.property = None;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
    XFlush(display);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    return fail(
        "usage: probe shot|close|min-size <window id> [file] | probe tables|query <file> [sql] | probe clip "
        "<text> | probe differ <png> <png> [x y w h]");
  const std::string mode = argv[1];
  if (mode == "tables") return tables(argv[2]);
  if (mode == "differ" && argc == 4) return differ(argv[2], argv[3], 0, 0, -1, -1);
  if (mode == "differ" && argc == 8) {
    return differ(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                  std::atoi(argv[7]));
  }
  if (mode == "query" && argc == 4) return query(argv[2], argv[3]);
  const Window window = std::strtoul(argv[2], nullptr, 0);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return fail("cannot open the display");
  int status = 2;
  if (mode == "clip") {
    status = clip(display, argv[2]);
  } else if (mode == "shot" && argc == 4) {
    status = shot(display, window, argv[3]);
  } else if (mode == "close") {
    status = close_window(display, window);
  } else if (mode == "min-size") {
    status = min_size(display, window);
  } else {
    status = fail("unknown mode " + mode);
  }
  XCloseDisplay(display);
  return status;
}
