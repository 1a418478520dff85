// Finds and clicks things in a real window through the accessibility bus, as a person with a mouse
// would: the web view exposes the page's buttons, fields and texts there with their roles and
// names. Test-only, used by the smoke test.
//
//   a11y_driver wait  <role> <name> [seconds]   waits until a match exists (status 1 on timeout)
//   a11y_driver gone  <role> <name> [seconds]   waits until no match exists (status 1 on timeout)
//   a11y_driver click <role> <name> [index]     clicks the centre of the index-th match (from 0)
//   a11y_driver count <role> <name>             prints how many match
//   a11y_driver texts <role> <name>             prints the text of every match, one a line
//   a11y_driver place <role> <name> [index]     prints the screen position "x y" of the index-th
//                                               match's centre, for a pointer that clicks there
//   a11y_driver box <role> <name> [index]       prints the index-th match's box on the screen,
//                                               "x y width height"
//
// <role> is an AT-SPI role name ("push button", "entry", ...) or "*"; <name> matches a node's
// accessible name or its text exactly, or, written "~text", when either contains the text.
// Matches are looked for inside web documents only, or, after "--native" before the command, in
// every window, the native widgets of a GTK dialog included. Places are given in the screen's pixels:
// under GDK_SCALE (set for the program and this driver alike) the accessibility bus tells them in
// GTK's application pixels, GDK_SCALE times fewer.
#include <atspi/atspi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Query {
  std::string role;
  std::string name;
  bool contains = false;
};

std::string take(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\n\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1);
}

std::string text_of(AtspiAccessible* node) {
  AtspiText* text = atspi_accessible_get_text_iface(node);
  if (!text) return "";
  const gint count = atspi_text_get_character_count(text, nullptr);
  std::string out = count > 0 ? take(atspi_text_get_text(text, 0, count, nullptr)) : "";
  g_object_unref(text);
  // Embedded objects stand in the text as U+FFFC; they are children of their own.
  std::string clean;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out.compare(i, 3, "\xEF\xBF\xBC") == 0) {
      i += 2;
      continue;
    }
    clean += out[i];
  }
  return trimmed(clean);
}

bool matches(AtspiAccessible* node, const Query& query) {
  if (query.role != "*" && take(atspi_accessible_get_role_name(node, nullptr)) != query.role) return false;
  const std::string name = take(atspi_accessible_get_name(node, nullptr));
  if (query.contains) {
    return name.find(query.name) != std::string::npos || text_of(node).find(query.name) != std::string::npos;
  }
  return name == query.name || text_of(node) == query.name;
}

// Depth first, in document order; only inside web documents, so the window's own chrome never counts.
void collect(AtspiAccessible* node, const Query& query, bool in_document,
             std::vector<AtspiAccessible*>& out) {
  const AtspiRole role = atspi_accessible_get_role(node, nullptr);
  const bool document = in_document || role == ATSPI_ROLE_DOCUMENT_WEB;
  if (in_document && matches(node, query)) {
    g_object_ref(node);
    out.push_back(node);
  }
  const gint count = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (!child) continue;
    collect(child, query, document, out);
    g_object_unref(child);
  }
}

bool g_native = false;

std::vector<AtspiAccessible*> find(const Query& query) {
  std::vector<AtspiAccessible*> out;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < apps; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    collect(app, query, g_native, out);
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return out;
}

int screen_scale() {
  const char* scale = std::getenv("GDK_SCALE");
  const long value = scale != nullptr ? std::strtol(scale, nullptr, 10) : 1;
  return value > 1 ? static_cast<int>(value) : 1;
}

void release(std::vector<AtspiAccessible*>& nodes) {
  for (AtspiAccessible* node : nodes) g_object_unref(node);
  nodes.clear();
}

int usage() {
  std::fprintf(
      stderr,
      "usage: a11y_driver [--native] wait|gone|click|place|box|count|texts <role> <name> [seconds|index]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--native") {
    g_native = true;
    --argc;
    ++argv;
  }
  if (argc < 4) return usage();
  const std::string command = argv[1];
  Query query{argv[2], argv[3]};
  if (!query.name.empty() && query.name[0] == '~') {
    query.contains = true;
    query.name.erase(0, 1);
  }
  if (atspi_init() < 0) {
    std::fprintf(stderr, "a11y_driver: no accessibility bus\n");
    return 2;
  }

  std::vector<AtspiAccessible*> nodes;
  if (command == "wait" || command == "gone") {
    const bool want = command == "wait";
    const double seconds = argc > 4 ? std::atof(argv[4]) : 10;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
      nodes = find(query);
      const bool found = !nodes.empty();
      release(nodes);
      if (found == want) return 0;
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "a11y_driver: %s \"%s\" %s\n", argv[2], argv[3], want ? "did not appear" : "stayed");
    return 1;
  }

  nodes = find(query);
  int status = 0;
  if (command == "count") {
    std::printf("%zu\n", nodes.size());
  } else if (command == "texts") {
    for (AtspiAccessible* node : nodes) std::printf("%s\n", text_of(node).c_str());
  } else if (command == "click" || command == "place" || command == "box") {
    const std::size_t index = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 0;
    if (index >= nodes.size()) {
      std::fprintf(stderr, "a11y_driver: %zu of %s \"%s\" found, wanted #%zu\n", nodes.size(), argv[2],
                   argv[3], index);
      status = 1;
    } else {
      AtspiComponent* component = atspi_accessible_get_component_iface(nodes[index]);
      AtspiRect* box =
          component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
      if (!box || box->width <= 0 || box->height <= 0) {
        std::fprintf(stderr, "a11y_driver: %s \"%s\" has no place on the screen\n", argv[2], argv[3]);
        status = 1;
      } else {
        const int scale = screen_scale();
        const int x = box->x * scale, y = box->y * scale, width = box->width * scale,
                  height = box->height * scale;
        if (command == "place") {
          std::printf("%d %d\n", x + width / 2, y + height / 2);
        } else if (command == "box") {
          std::printf("%d %d %d %d\n", x, y, width, height);
        } else {
          atspi_generate_mouse_event(x + width / 2, y + height / 2, "b1c", nullptr);
        }
      }
      if (box) g_free(box);
      if (component) g_object_unref(component);
    }
  } else {
    status = usage();
  }
  release(nodes);
  std::fflush(stdout);
  return status;
}
