// The cartridge's save memory on disk: the raw image of the enabled memory,
// written whenever the guest changed it.
#pragma once
#include <string>

struct BackupMemory;
struct RunConfig;

// Writes the enabled memory's image to config.save_path through a temporary
// file that one rename moves over the old save, so the file on disk is always
// a complete image: the previous one or the new one. True when there was
// nothing to do or the file was written (the dirty flag is then cleared);
// false with the message printed and the dirty flag kept, so the next flush
// tries again.
bool save_file_flush(BackupMemory& save, const RunConfig& config, std::string* error);
