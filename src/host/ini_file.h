// The INI text files the launcher writes: "[section]" lines, "key = value"
// lines, '#' and ';' comments. Sections and keys compare without regard to
// case.
#pragma once
#include <functional>
#include <string>

// Calls `entry` with every key and value (blanks and tabs around each
// removed) of the section named `section`, in file order; lines without '='
// are skipped. Lines are read 511 characters at a time. False when the
// file cannot be opened.
bool ini_read_section(const std::string& path, const char* section,
                      const std::function<void(const char* key, const char* value)>& entry);
