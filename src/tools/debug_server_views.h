// Command bodies of the debug server: memory, video and trace views. Each
// leaves one JSON object, without a line feed, in the reply.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct DebugServerHooks;
namespace gba {
class GbaBus;
class Ppu;
}  // namespace gba

// The frame number replies carry, and the guest PC (register 15).
uint64_t debug_reply_frame(const DebugServerHooks& hooks);
uint32_t debug_guest_pc(const DebugServerHooks& hooks);

// 64-bit FNV-1a from the state-hash basis 0x14650FB0739D0383.
constexpr uint64_t kStateHashBasis = 1469598103934665603ull;
uint64_t debug_fnv1a(uint64_t hash, const uint8_t* bytes, size_t count);

void debug_read_memory(const uint8_t* array, size_t size, uint32_t base, std::string_view line, std::string& reply);
void debug_write_memory(uint8_t* array, size_t size, uint32_t base, std::string_view line, std::string& reply);
void debug_read_io(gba::GbaBus& bus, std::string_view line, std::string& reply);
void debug_matrix_state(const gba::GbaBus& bus, std::string& reply);
void debug_state_hash(const gba::GbaBus& bus, std::string& reply);
void debug_ppu_state(gba::GbaBus& bus, gba::Ppu& ppu, std::string& reply);
void debug_screenshot(gba::GbaBus& bus, gba::Ppu& ppu, std::string& reply);
void debug_symbol(std::string_view line, std::string& reply);
void debug_runtime_trace(const DebugServerHooks& hooks, std::string_view line, std::string& reply);
void debug_cyc_anchor(std::string_view line, std::string& reply);
void debug_irq_cap(std::string_view line, std::string& reply);
void debug_mmio_cap(std::string_view line, std::string& reply);
