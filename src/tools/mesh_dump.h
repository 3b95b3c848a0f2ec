// The perspective renderer's mesh dump (ZAN_PERSP_MESH_DUMP): reading one
// back and drawing it offline, triangles in index order, nearest texel from
// one texture that holds the frame picture with the block atlas below it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MeshDump {
  int32_t width = 0, height = 0;
  int32_t view_x = 0, view_y = 0, view_w = 0, view_h = 0;
  std::vector<float> xy, uv;  // two floats a vertex
  std::vector<int32_t> indices;
  std::vector<uint8_t> picture;  // RGB, width x height
  int32_t atlas_height = 0, atlas_width = 0;
  std::vector<uint8_t> atlas;  // RGB, atlas_width x atlas_height
};

// Parses a dump. The atlas width is not stored: it is what the bytes left
// after the atlas height give for that many rows. False with "mesh dump: "
// and the reason in `error` on a short, inconsistent or oversized file.
bool parse_mesh_dump(const uint8_t* data, size_t size, MeshDump& out, std::string& error);
bool read_mesh_dump(const std::string& path, MeshDump& out, std::string& error);

// Draws the mesh over a black width x height picture (RGB): vertex
// positions in frame pixels, a pixel is covered when its centre lies inside
// a triangle (either winding); later triangles paint over earlier ones.
std::vector<uint8_t> render_mesh_dump(const MeshDump& dump);
