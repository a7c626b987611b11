// The warp grid, its GL vertex data and the renderer's grid size.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/FaceLiftRender.h"
#include "editsdk/makeuplab/MeshBuffer.h"
#include "editsdk/makeuplab/MeshCode.h"
#include "editsdk/testing/MakeUpGL.h"

using namespace QVMakeUpLab;
namespace mt = kalmora::mutest;

namespace {

// Copies the vertex data out of the buffer's raw storage as floats. A vertex is five floats, a
// three-part position and then a two-part texture coordinate, so vertex k starts at 5·k. Being a
// copy, the result stays valid after the buffer is filled again.
std::vector<float> bufferFloats(MeshBuffer& b) {
  const vertex_buffer_t* vb = b.GetMeshBuffer();
  const auto* f = static_cast<const float*>(vb->vertices->items);
  return std::vector<float>(f, f + vb->vertices->size * 5);
}

// Vertices and faces are numbered row by row: n cells a side give (n + 1)² vertices and n² faces.
// With n = 30 a row has 31 vertices, so vertex 31 starts the second row, and the last face, 899,
// has its first corner at 29·31 + 29 = 928.
TEST(WarpMesh, IdentityGrids) {
  struct Case {
    int n;
    int vertices, faces;
    int vertex;                // a vertex to look at
    glm::vec2 where;           // its position and texture coordinate
    int face;                  // a face to look at
    std::vector<int> corners;  // its four vertices
  } cases[] = {
      {1, 4, 1, 3, {1, 1}, 0, {0, 1, 3, 2}},
      {30, 961, 900, 31, {0, 1.0f / 30}, 30, {31, 32, 63, 62}},
      {30, 961, 900, 32, {1.0f / 30, 1.0f / 30}, 899, {928, 929, 960, 959}},
      {200, 40401, 40000, 40400, {1, 1}, 0, {0, 1, 202, 201}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::unique_ptr<MeshTransform> m(MeshCode::IdentityMesh(c.n, c.n));
    EXPECT_EQ(m->rows, c.n);
    EXPECT_EQ(m->vertexCount(), c.vertices);
    EXPECT_EQ(m->faceCount(), c.faces);
    EXPECT_EQ(m->_vertices_org.size(), m->_vertices.size());
    const MeshVertex* v = m->vertexAtIndex(c.vertex);
    EXPECT_EQ(v->position, c.where);
    EXPECT_EQ(v->texCoord, glm::vec3(c.where, 0));
    const MeshFace& f = m->faceAtIndex(c.face);
    // The corners go round the cell, so the third one lies diagonally opposite the first. The
    // triangle indices tested below split the cell along that diagonal.
    EXPECT_EQ(std::vector<int>(f.indices, f.indices + 4), c.corners);
  }
  // The 1 × 1 grid in order: (0, 0), (1, 0), (0, 1), (1, 1).
  std::unique_ptr<MeshTransform> one(MeshCode::IdentityMesh(1, 1));
  const glm::vec2 order[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(one->vertexAtIndex(k)->position, order[k]);
}

TEST(WarpMesh, BufferOfTheOneCellGrid) {
  std::unique_ptr<MeshTransform> m(MeshCode::IdentityMesh(1, 1));
  MeshBuffer b;
  b.fillWithMeshTransform(m.get());
  // Positions go from 0..1 to -1..1 by 2·p - 1, while texture coordinates stay as they are: vertex
  // 1 at (1, 0) becomes (1, -1, 0) followed by (1, 0).
  EXPECT_EQ(bufferFloats(b), (std::vector<float>{-1, -1, 0, 0, 0, 1, -1, 0, 1, 0, -1, 1, 0, 0, 1, 1, 1, 0, 1, 1}));
  // The face 0, 1, 3, 2 becomes two triangles that share the diagonal from 0 to 3.
  EXPECT_EQ(mt::meshIndices(b.GetMeshBuffer()), (std::vector<uint16_t>{0, 1, 3, 3, 2, 0}));
  EXPECT_EQ(b.indexCount(), 6);
  EXPECT_STREQ(vertex_buffer_format(b.GetMeshBuffer()), "vVertex:3f,vTexCoord0:2f");
}

TEST(WarpMesh, BufferSendsTheWarpedCoordinatesAndKeepsItsIndices) {
  std::unique_ptr<MeshTransform> m(MeshCode::IdentityMesh(30, 30));
  MeshBuffer b;
  b.fillWithMeshTransform(m.get());
  EXPECT_EQ(b.GetMeshBuffer()->vertices->size, 961u);
  EXPECT_EQ(b.indexCount(), 5400);
  const std::vector<uint16_t> first = mt::meshIndices(b.GetMeshBuffer());
  // Six indices a cell put the first cell of the second row at 30·6 = 180.
  EXPECT_EQ(std::vector<uint16_t>(first.begin() + 180, first.begin() + 186),
            (std::vector<uint16_t>{31, 32, 63, 63, 62, 31}));
  // Changed only after the first fill, so the second fill has to read the mesh anew.
  m->vertexAtIndex(32)->texCoord = glm::vec3(0.25f, 0.75f, 0);
  b.fillWithMeshTransform(m.get());
  const std::vector<float> f = bufferFloats(b);
  // Positions stay on the grid; only the texture coordinate moved.
  EXPECT_FLOAT_EQ(f[32 * 5 + 0], static_cast<float>(2.0 * (1.0f / 30) - 1));
  EXPECT_EQ(f[32 * 5 + 3], 0.25f);
  EXPECT_EQ(f[32 * 5 + 4], 0.75f);
  EXPECT_EQ(mt::meshIndices(b.GetMeshBuffer()), first);
}

TEST(WarpMesh, RestVertexRestoresTheGridExactly) {
  std::unique_ptr<MeshTransform> m(MeshCode::IdentityMesh(30, 30));
  const std::vector<MeshVertex> rest = m->_vertices;
  for (MeshVertex& v : m->_vertices) v.texCoord += glm::vec3(0.1f, -0.3f, 0);
  MeshCode::ResetMesh(m.get());
  for (size_t k = 0; k < rest.size(); ++k) {
    // Compared exactly, since taking the offsets off again could leave a rounding error; the rest
    // values have to come back bit for bit equal.
    EXPECT_EQ(m->_vertices[k].texCoord, rest[k].texCoord);
    EXPECT_EQ(m->_vertices[k].position, rest[k].position);
  }
}

TEST(WarpMesh, NextPowerOfTwo) {
  // The result is strictly greater than n, so a power of two moves on to the next one (4 gives 8),
  // and zero or a negative size gives 1.
  const std::pair<int, long> cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 4}, {4, 8}, {5, 8}, {1000, 1024}, {-1, 1}};
  for (auto [n, expected] : cases) EXPECT_EQ(MeshBuffer::nextPoTForSize(n), expected) << n;
}

// A grid of another size after the first fill gets indices of its own; a
// grid past 16-bit indices is refused.
TEST(WarpMesh, GridSizeChangesRebuildTheIndices) {
  FaceLiftRender r;
  ASSERT_TRUE(r.Initialize());
  // The size the renderer reads its cells by is the grid's own.
  EXPECT_EQ(r.rows(), 30);
  EXPECT_EQ(r.cols(), 30);
  EXPECT_EQ(r.mesh()->rows, 30);
  // Kept to compare addresses: asking for the size already in use must leave the same mesh object
  // in place.
  MeshTransform* first = r.mesh();
  r.SetMeshGridNum(30);
  EXPECT_EQ(r.mesh(), first);  // nothing rebuilt
  r.meshBuffer()->fillWithMeshTransform(r.mesh());
  EXPECT_EQ(r.meshBuffer()->indexCount(), 5400);

  r.SetMeshGridNum(200);
  EXPECT_EQ(r.rows(), 200);
  EXPECT_EQ(r.mesh()->vertexCount(), 40401);
  r.meshBuffer()->fillWithMeshTransform(r.mesh());
  const std::vector<uint16_t> ix = mt::meshIndices(r.meshBuffer()->GetMeshBuffer());
  // 200·200 cells of six indices each. The last cell starts at vertex 199·201 + 199 = 40198, and
  // the highest index is 201² - 1 = 40400.
  ASSERT_EQ(ix.size(), 240000u);
  EXPECT_EQ(*std::max_element(ix.begin(), ix.end()), 40400);
  EXPECT_EQ(std::vector<uint16_t>(ix.end() - 6, ix.end()), (std::vector<uint16_t>{40198, 40199, 40400, 40400, 40399, 40198}));

  // 256 cells a side would need 257² = 66049 vertices, more than 16 bits can number. A refused
  // size leaves the grid of 200 as it was.
  for (int refused : {0, -3, 256, 1000}) {
    r.SetMeshGridNum(refused);
    EXPECT_EQ(r.cols(), 200) << refused;
    EXPECT_EQ(r.mesh()->vertexCount(), 40401) << refused;
  }
  // The largest size accepted: 256² = 65536 vertices, whose last index, 65535, is the highest a
  // uint16_t holds.
  r.SetMeshGridNum(255);
  r.meshBuffer()->fillWithMeshTransform(r.mesh());
  const std::vector<uint16_t> big = mt::meshIndices(r.meshBuffer()->GetMeshBuffer());
  EXPECT_EQ(*std::max_element(big.begin(), big.end()), 65535);
}

TEST(WarpMeshDeathTest, IndicesOutsideTheMeshStopWithTheirCondition) {
  // Four faces and nine vertices, so 4 and 9 are the first indices past the end. Each death
  // statement runs in a child process, which leaves this mesh usable for the next check.
  std::unique_ptr<MeshTransform> m(MeshCode::IdentityMesh(2, 2));
  // Function, source, line and the condition's text.
  EXPECT_DEATH(m->faceAtIndex(4), "MeshTransform:[0-9]+: faceAtIndex: Assertion `faceIndex < _faces.size\\(\\)' failed");
  // Against the unsigned size() a -1 turns into a huge number, so the one upper-bound condition
  // catches negative indices too.
  EXPECT_DEATH(m->faceAtIndex(-1), "faceIndex < _faces.size\\(\\)");
  EXPECT_DEATH(m->vertexAtIndex(9), "vertexIndex < _vertices.size\\(\\)");
  m->_vertices_org.pop_back();
  EXPECT_DEATH(m->restVertex(), "_vertices_org.size\\(\\) == _vertices.size\\(\\)");
}

}  // namespace
