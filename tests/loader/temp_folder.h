// A private folder per test for files and the diagnostic log.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempFolder {
 public:
  // mkdtemp replaces the trailing XXXXXX with a unique name and creates that folder, so each
  // instance gets a directory of its own under the system temp path.
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morv-loader-XXXXXX").string();
    // mkdtemp writes the chosen name into the string's own buffer, which is why the writable
    // data() of pattern is passed.
    path_ = mkdtemp(pattern.data());
  }
  // Removes the folder and everything written into it; copying is deleted so two objects never
  // remove the same folder.
  ~TempFolder() { std::filesystem::remove_all(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string Path(const std::string& name) const { return (path_ / name).string(); }

  std::string Write(const std::string& name, const std::string& contents) const {
    // The temporary stream is flushed and closed at the end of this statement, so the returned
    // path can be read at once.
    std::ofstream(Path(name), std::ios::binary) << contents;
    return Path(name);
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path path_;
};
