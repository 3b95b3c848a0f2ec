// A fresh folder for one test's files, removed with everything in it when
// the object goes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(const std::string& name) const;
  // Writes the bytes to path() + "/" + name and returns that path.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::string write_text(const std::string& name, const std::string& text) const;
  std::string read_text(const std::string& name) const;

 private:
  std::string path_;
};
