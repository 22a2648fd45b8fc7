// Runs the morvbsl program as a child and collects what it printed; gives a
// test a private temporary folder for its log.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct ProgramRun {
  int exitStatus;
  std::string output;  // stdout and stderr
};

// environment: assignments put before the program, e.g. "HOME=/tmp/x".
inline ProgramRun Morvbsl(const std::string& arguments, const std::string& environment = "") {
  const std::string command = environment + " '" + MORVBSL_PROGRAM + "' " + arguments + " 2>&1";
  ProgramRun run{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[256];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
  const int status = ::pclose(pipe);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A line of the identify report: the label padded to the value column.
inline std::string ReportLine(std::string label, const std::string& value) {
  label.resize(21, ' ');
  return label + value;
}

class TestFolder {
 public:
  TestFolder() {
    std::string name = "morvcli-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() { std::filesystem::remove_all(path_); }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // "--log '<folder>/<name>'" for a command line.
  std::string LogOption(const std::string& name) const { return "--log '" + (path_ / name).string() + "'"; }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path path_;
};
