// Sound views of the debug server: the output ring ("audio_samples"), the
// mix log ("audio_cap"), the unit's rates, FIFOs and sound DMA
// ("audio_state") and the FIFO sample history ("audio_trace"). Each leaves
// one JSON object, without a line feed, in the reply.
#pragma once
#include <string>
#include <string_view>

namespace gba {
class GbaBus;
struct FifoSnapshot;
}  // namespace gba

void debug_audio_samples(gba::GbaBus& bus, std::string_view line, std::string& reply);
void debug_audio_cap(gba::GbaBus& bus, std::string_view line, std::string& reply);
void debug_audio_state(gba::GbaBus& bus, std::string& reply);
void debug_audio_trace(gba::GbaBus& bus, std::string_view line, std::string& reply);
// Appends `,"name":{...}` for one FIFO.
void json_fifo_object(std::string& reply, const char* name, const gba::FifoSnapshot& fifo);
