#pragma once
// Temporary folders and a fake open tool for the hand-off tests.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands/handlers.h"

namespace zantor::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("zantor-handoff-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Records what it was asked to open or reveal and answers with a set result.
class FakeOpener : public SystemOpener {
 public:
  ToolRun result{true, 0, ""};
  std::vector<std::string> opened;
  std::vector<std::string> revealed;

  ToolRun open(const std::string& target) override {
    opened.push_back(target);
    return result;
  }
  ToolRun reveal(const std::string& path) override {
    revealed.push_back(path);
    return result;
  }
};

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <typename F>
std::string failureText(F&& call) {
  try {
    return "answered " + call().dump();
  } catch (const CommandError& ex) {
    return ex.what();
  }
}

}  // namespace zantor::testing
