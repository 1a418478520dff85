// The program's one icon drawing, and the build step that turns it into the window icon.
//
//   sedorin-icons draw <dir>              writes the bundle icons (PNG sizes, icon.icns, icon.ico)
//   sedorin-icons rgba <png> <dir> <name> writes <name>.bin (straight RGBA rows, top first) and
//                                          <name>.cpp (pulls the bytes in with .incbin)
//
// The picture: a warm rounded tile with a blackboard at the top and three rows of students at
// their desks, the middle one of the front row picked out, which is what the program is about.
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "sedorin-icons: " << message << "\n";
  std::exit(1);
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Draws the icon into a size x size surface; coordinates are in a 100 x 100 design space.
cairo_surface_t* draw(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, size / 100.0, size / 100.0);

  // The tile: terracotta to amber, like the page's accent.
  cairo_pattern_t* tile = cairo_pattern_create_linear(0, 0, 100, 100);
  cairo_pattern_add_color_stop_rgb(tile, 0, 0.97, 0.62, 0.35);
  cairo_pattern_add_color_stop_rgb(tile, 1, 0.86, 0.36, 0.24);
  rounded_rect(cr, 4, 4, 92, 92, 20);
  cairo_set_source(cr, tile);
  cairo_fill(cr);
  cairo_pattern_destroy(tile);

  // The blackboard.
  rounded_rect(cr, 20, 15, 60, 13, 4);
  cairo_set_source_rgb(cr, 0.20, 0.30, 0.27);
  cairo_fill(cr);

  // Three rows of three desks, each with its student; the front row's middle one is picked out.
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const double cx = 27.5 + col * 22.5;
      const double top = 36 + row * 20;
      const bool picked = row == 0 && col == 1;
      cairo_arc(cr, cx, top + 4.5, 4.5, 0, 2 * M_PI);
      if (picked) {
        cairo_set_source_rgb(cr, 0.20, 0.30, 0.27);
      } else {
        cairo_set_source_rgba(cr, 1, 0.97, 0.92, 0.95);
      }
      cairo_fill(cr);
      rounded_rect(cr, cx - 9, top + 10.5, 18, 6.5, 2.5);
      cairo_fill(cr);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

std::string png_bytes(cairo_surface_t* surface) {
  std::string out;
  auto writer = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  if (cairo_surface_write_to_png_stream(surface, writer, &out) != CAIRO_STATUS_SUCCESS)
    fail("PNG encoding failed");
  return out;
}

std::string png_of_size(int size) {
  cairo_surface_t* surface = draw(size);
  std::string png = png_bytes(surface);
  cairo_surface_destroy(surface);
  return png;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) fail("cannot write " + path.string());
}

void put_be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}
void put_le16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void put_le32(std::string& out, uint32_t v) {
  put_le16(out, v & 0xffff);
  put_le16(out, v >> 16);
}

// An Apple icon container whose entries are PNG images.
std::string icns() {
  const std::pair<const char*, int> types[] = {{"icp4", 16},  {"icp5", 32},  {"ic11", 32},  {"ic12", 64},
                                               {"ic07", 128}, {"ic13", 256}, {"ic08", 256}, {"ic14", 512},
                                               {"ic09", 512}, {"ic10", 1024}};
  std::string body;
  for (const auto& [type, size] : types) {
    const std::string png = png_of_size(size);
    body.append(type, 4);
    put_be32(body, static_cast<uint32_t>(png.size() + 8));
    body += png;
  }
  std::string out = "icns";
  put_be32(out, static_cast<uint32_t>(body.size() + 8));
  return out + body;
}

// A Windows icon container whose entries are PNG images.
std::string ico() {
  const int sizes[] = {16, 24, 32, 48, 64, 256};
  std::vector<std::string> images;
  for (int size : sizes) images.push_back(png_of_size(size));
  std::string out;
  put_le16(out, 0);
  put_le16(out, 1);
  put_le16(out, static_cast<uint32_t>(images.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    out += static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);
    out += static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);
    out += '\0';
    out += '\0';
    put_le16(out, 1);
    put_le16(out, 32);
    put_le32(out, static_cast<uint32_t>(images[i].size()));
    put_le32(out, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const auto& image : images) out += image;
  return out;
}

// Straight (not premultiplied) RGBA rows, top row first, as GdkPixbuf and most icon APIs take it.
std::string rgba_of_png(const fs::path& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) fail("cannot read " + path.string());
  cairo_surface_t* argb = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
  cairo_t* cr = cairo_create(argb);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(argb);
  const int width = cairo_image_surface_get_width(argb);
  const int height = cairo_image_surface_get_height(argb);
  const int stride = cairo_image_surface_get_stride(argb);
  const unsigned char* data = cairo_image_surface_get_data(argb);
  std::string out;
  out.reserve(static_cast<size_t>(width * height * 4));
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = row[x];
      const uint32_t a = pixel >> 24;
      auto straight = [a](uint32_t premultiplied) {
        return static_cast<char>(a == 0 ? 0 : (premultiplied * 255 + a / 2) / a);
      };
      out += straight((pixel >> 16) & 0xff);
      out += straight((pixel >> 8) & 0xff);
      out += straight(pixel & 0xff);
      out += static_cast<char>(a);
    }
  }
  cairo_surface_destroy(argb);
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "draw" && argc == 3) {
    const fs::path dir = argv[2];
    fs::create_directories(dir);
    write_file(dir / "32x32.png", png_of_size(32));
    write_file(dir / "128x128.png", png_of_size(128));
    write_file(dir / "128x128@2x.png", png_of_size(256));
    write_file(dir / "icon.icns", icns());
    write_file(dir / "icon.ico", ico());
    return 0;
  }
  if (mode == "rgba" && argc == 5) {
    const fs::path dir = argv[3];
    const std::string name = argv[4];
    const std::string pixels = rgba_of_png(argv[2]);
    fs::create_directories(dir);
    write_file(dir / (name + ".bin"), pixels);
    write_file(
        dir / (name + ".cpp"),
        "// Generated by sedorin-icons from " + fs::path(argv[2]).filename().string() +
            "; do not edit.\n#include <cstddef>\n\n__asm__(\".section .rodata\\n.balign 16\\n.local " + name +
            "_pixels\\n" + name + "_pixels:\\n.incbin \\\"" + fs::absolute(dir / (name + ".bin")).string() +
            "\\\"\\n.previous\\n\");\nextern \"C\" const unsigned char " + name + "_pixels[] __asm__(\"" +
            name + "_pixels\");\n\nnamespace app_lib {\nconst unsigned char* " + name + "_rgba() { return " +
            name + "_pixels; }\nstd::size_t " + name + "_size() { return " + std::to_string(pixels.size()) +
            "u; }\n}  // namespace app_lib\n");
    return 0;
  }
  fail("usage: sedorin-icons draw <dir> | sedorin-icons rgba <png> <dir> <name>");
}
