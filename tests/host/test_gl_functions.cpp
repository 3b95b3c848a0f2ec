/*
 * Checks how the table of GL entry points is filled when a driver lacks some of them. A fake
 * driver holds a set of missing names; the tests add to it, load a table for desktop GL or GLES,
 * and look at the result and the entries. The resolver that the loader asks is a per-thread
 * variable, which two tests replace for the length of a scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/gl_functions.h"
#include "support/fake_gl.h"

namespace {

class GlFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_gl::reset(); }
  GlFunctions gl{};
};

TEST_F(GlFunctionsTest, FullDriverLoadsEveryEntry) {
  ASSERT_TRUE(fake_gl::load(gl, true));
  EXPECT_NE(gl.glCreateShader, nullptr);
  EXPECT_NE(gl.glBufferData, nullptr);
  EXPECT_NE(gl.glCheckFramebufferStatus, nullptr);
  EXPECT_NE(gl.glGetString, nullptr);
  EXPECT_NE(gl.glGenerateMipmap, nullptr);
  EXPECT_NE(gl.glEnableClientState, nullptr);
  EXPECT_NE(gl.glDisableClientState, nullptr);
}

TEST_F(GlFunctionsTest, ExtensionOnlyFramebuffersAndNoMipmapsStillLoad) {
  // The core framebuffer names are gone but their EXT forms remain and must fill the table. Mipmap
  // generation loses both forms, which leaves its entry null without failing the load.
  for (const char* name : {"glGenFramebuffers", "glDeleteFramebuffers", "glBindFramebuffer", "glFramebufferTexture2D",
                           "glCheckFramebufferStatus", "glGenerateMipmap", "glGenerateMipmapEXT"})
    fake_gl::driver().missing.insert(name);
  ASSERT_TRUE(fake_gl::load(gl, false));
  EXPECT_EQ(reinterpret_cast<void*>(gl.glBindFramebuffer), fake_gl::resolve("glBindFramebufferEXT"));
  EXPECT_EQ(gl.glGenerateMipmap, nullptr);
}

// Which missing entry fails the load on which GL.
struct MissingCase {
  const char* name;
  bool desktop;
  bool loads;
};

TEST_F(GlFunctionsTest, MissingEntries) {
  const MissingCase cases[] = {
      {"glCreateShader", true, false},         {"glBufferData", false, false},
      {"glClear", true, false},                {"glGetString", false, false},
      {"glEnableClientState", true, false},    {"glDisableClientState", true, false},
      {"glEnableClientState", false, true},    {"glGenerateMipmap", true, true},
  };
  for (const MissingCase& c : cases) {
    fake_gl::reset();
    fake_gl::driver().missing.insert(c.name);
    // The EXT form could fill the entry in place of the core name, so both have to be missing.
    if (std::string(c.name) == "glGenerateMipmap") fake_gl::driver().missing.insert("glGenerateMipmapEXT");
    GlFunctions table{};
    EXPECT_EQ(fake_gl::load(table, c.desktop), c.loads) << c.name << (c.desktop ? " desktop" : " GLES");
  }
  // Both framebuffer forms missing fails too.
  fake_gl::reset();
  fake_gl::driver().missing = {"glBindFramebuffer", "glBindFramebufferEXT"};
  GlFunctions table{};
  EXPECT_FALSE(fake_gl::load(table, false));
}

// The first missing entry ends the load: the ones after it are not asked for.
TEST_F(GlFunctionsTest, LoadStopsAtTheFirstMissingEntry) {
  // The resolver lambda captures nothing, so it can reach this list only because it is static;
  // clearing it covers a repeated run.
  static std::vector<std::string> asked;
  asked.clear();
  fake_gl::driver().missing.insert("glLinkProgram");
  fake_gl::ScopedResolver scope([](const char* name) -> void* {
    asked.emplace_back(name);
    return fake_gl::resolve(name);
  });
  EXPECT_FALSE(gl_functions_load(gl, true));
  ASSERT_GE(asked.size(), 10u);
  // Index 9 is the tenth name asked for. After it nothing but the optional mipmap names may
  // follow.
  EXPECT_EQ(asked[9], "glLinkProgram");
  for (size_t i = 10; i < asked.size(); ++i) EXPECT_TRUE(asked[i].rfind("glGenerateMipmap", 0) == 0) << asked[i];
}

TEST_F(GlFunctionsTest, ResolverIsPerThread) {
  fake_gl::ScopedResolver scope(fake_gl::resolve);
  GlResolver seen_elsewhere = nullptr;
  // The join ends the thread before its result is read.
  std::thread([&] { seen_elsewhere = g_gl_resolver; }).join();
  EXPECT_EQ(seen_elsewhere, &gl_resolve_through_sdl);
  EXPECT_EQ(g_gl_resolver, &fake_gl::resolve);
}

}  // namespace
