// The built-in model records. Each row is constant data: a triangle list in
// world units with per-vertex normals, faces that meet at a crease using
// their own vertices.
#include "zan/lift/models.h"

namespace zan {
namespace {

// Map 2: one box, a top at height 80 over x 131..155, z 316..386 and its
// two sides that face the viewer (+x and +z) down to height 76. Every face
// is wound so that (B - A) x (C - A) points out of the box.
constexpr ModelVertex kMap2Vertices[12] = {
    // top
    {131, 80, 316, 0, 1, 0},
    {131, 80, 386, 0, 1, 0},
    {155, 80, 386, 0, 1, 0},
    {155, 80, 316, 0, 1, 0},
    // +x side
    {155, 80, 316, 1, 0, 0},
    {155, 80, 386, 1, 0, 0},
    {155, 76, 386, 1, 0, 0},
    {155, 76, 316, 1, 0, 0},
    // +z side
    {131, 80, 386, 0, 0, 1},
    {131, 76, 386, 0, 0, 1},
    {155, 76, 386, 0, 0, 1},
    {155, 80, 386, 0, 0, 1},
};

constexpr ModelFace kMap2Faces[6] = {
    {{0, 1, 2}, 0, kModelFaceNoFillSource},  {{0, 2, 3}, 0, kModelFaceNoFillSource},
    {{4, 5, 6}, 0, kModelFaceNoFillSource},  {{4, 6, 7}, 0, kModelFaceNoFillSource},
    {{8, 9, 10}, 0, kModelFaceNoFillSource}, {{8, 10, 11}, 0, kModelFaceNoFillSource},
};

constexpr ModelRecord kMap2Model = {2, kMap2Vertices, 12, kMap2Faces, 6};

}  // namespace

const ModelRecord* const kModelRecords[] = {&kMap2Model};
const size_t kModelRecordCount = sizeof kModelRecords / sizeof kModelRecords[0];
const ModelRecord* const kMap84StairsModel = nullptr;

}  // namespace zan
