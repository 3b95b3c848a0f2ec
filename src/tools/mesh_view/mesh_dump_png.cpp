// mesh_dump_png DUMP PNG: draws a perspective mesh dump (ZAN_PERSP_MESH_DUMP)
// into a PNG of the frame's size.
#include <cstdio>
#include <string>

#include "runtime/picture_writers.h"
#include "tools/mesh_dump.h"

int main(int argc, char** argv) {
  // Exit status 2 means wrong usage, 1 a failed read or write, 0 a written picture.
  if (argc != 3) {
    std::fprintf(stderr, "usage: mesh_dump_png DUMP PNG\n");
    return 2;
  }
  MeshDump dump;
  std::string error;
  if (!read_mesh_dump(argv[1], dump, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::vector<uint8_t> image = render_mesh_dump(dump);
  // The casts to unsigned keep their values: a successful parse admits only widths and heights
  // from 1 to 8192.
  if (!write_png(argv[2], image.data(), static_cast<uint32_t>(dump.width), static_cast<uint32_t>(dump.height))) {
    std::fprintf(stderr, "mesh dump: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("mesh_dump_png: %dx%d, %zu triangles, %zu vertices\n", dump.width, dump.height,
              dump.indices.size() / 3, dump.xy.size() / 2);
  return 0;
}
