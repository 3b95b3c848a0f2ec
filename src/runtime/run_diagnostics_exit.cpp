/*
 * Writes a run's closing files. The miss proposal and the coverage summary go out on every call,
 * under names built from the game's title unless the environment gives others. The trace logs and
 * memory images each depend on a variable of their own, and a memory image that cannot be written
 * is reported without holding up the rest.
 */
#include "runtime/run_diagnostics_exit.h"

#include <cctype>
#include <cstdio>
#include <fstream>

#include "console/bus.h"
#include "runtime/env.h"
#include "runtime/insn_trace.h"
#include "runtime/miss_report.h"
#include "runtime/runner_seams.h"
#include "runtime/trace.h"

namespace quillon {
namespace {

bool write_file(const std::string& path, const uint8_t* bytes, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  // Output is buffered, so a full disk may show only at the flush; without it the result below
  // could be true for a file that was cut short.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

std::string game_tag(const std::string& title) {
  std::string tag;
  for (const char c : title)
    if (std::isalnum(static_cast<unsigned char>(c))) tag.push_back(c);
  // "MY GAME-1" gives "MYGAME1", and its coverage file is then recomp_coverage_MYGAME1.json.
  return tag.empty() ? "unknown" : tag;
}

void write_exit_diagnostics(const gba::GbaBus& bus, const std::string& title) {
  const std::string tag = game_tag(title);
  const char* frag = env_text("QUILLON_MISS_FRAG");
  const std::string miss_path = frag ? frag : "recomp_master_misses_" + tag + ".toml.frag";
  const char* coverage = env_text("QUILLON_COVERAGE_JSON");
  const std::string coverage_path = coverage ? coverage : "recomp_coverage_" + tag + ".json";

  write_coverage_summary(miss_path.c_str());
  coverage_summary_save(coverage_path.c_str());

  if (const char* path = env_text("QUILLON_FP_SAVE")) {
    const uint32_t n = insn_trace_save(path);
    std::printf("fp_ring_saved path=\"%s\" records=%u\n", path, n);
  }
  if (const char* path = env_text("QUILLON_IRQ_LOG")) {
    const uint32_t n = irq_log_save(path);
    std::printf("irq_log_saved path=\"%s\" records=%u\n", path, n);
  }
  if (const char* path = env_text("QUILLON_SWI_LOG")) {
    const uint32_t n = swi_log_save(path);
    std::printf("swi_log_saved path=\"%s\" records=%u\n", path, n);
  }
  if (const char* path = env_text("QUILLON_IWRAM_DUMP")) {
    // sizeof gives the full size only while iwram is an array member. The 32768 in the message is
    // written out by hand and must follow any change of that size.
    if (write_file(path, bus.iwram, sizeof bus.iwram))
      std::printf("iwram_dump_saved path=\"%s\" bytes=32768\n", path);
    else
      std::fprintf(stderr, "[quillon:runtime] could not write IWRAM dump \"%s\"\n", path);
  }
  if (const char* dir = env_text("QUILLON_MEM_DUMP_DIR")) {
    struct Image {
      const char* name;
      const uint8_t* bytes;
      size_t size;
    };
    // The name becomes the file name, so "vram" is written to vram.bin in the given folder.
    const Image images[] = {{"ewram", bus.ewram, sizeof bus.ewram},
                            {"vram", bus.vram, sizeof bus.vram},
                            {"oam", bus.oam, sizeof bus.oam},
                            {"pal", bus.palette, sizeof bus.palette},
                            {"io", bus.io.regs, 1024}};
    for (const Image& image : images) {
      const std::string path = std::string(dir) + "/" + image.name + ".bin";
      if (!write_file(path, image.bytes, image.size))
        std::fprintf(stderr, "[quillon:runtime] could not write %s\n", path.c_str());
    }
    std::printf("mem_dump_saved dir=\"%s\"\n", dir);
  }
  // Redirected output is usually held in a buffer, so the lines are pushed out here for whoever
  // reads them.
  std::fflush(stdout);
}

}  // namespace quillon
