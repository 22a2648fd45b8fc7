// A private folder per test for files and diagnostic logs, removed at the
// end unless the test asks to keep it for a look after a failure.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "files.h"

class TempFolder {
 public:
  TempFolder() : path_(MakePrivateTemporaryFolder("morv-test-")) {
    if (path_.empty()) throw std::runtime_error("cannot create a temporary folder");
  }
  ~TempFolder() {
    if (!keep_) std::filesystem::remove_all(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  // "--log '<folder>/<name>'" for a command line.
  std::string LogOption(const std::string& name) const { return "--log '" + Path(name) + "'"; }

  std::string Write(const std::string& name, const std::string& contents) const {
    std::ofstream(Path(name), std::ios::binary) << contents;
    return Path(name);
  }
  // The file name in this folder (or an absolute path), empty when missing.
  std::string Read(const std::string& name) const { return ReadFile(Path(name)); }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Leaves the folder behind, for a look at what a failed test left.
  void Keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};
