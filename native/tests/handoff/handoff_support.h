#pragma once
// A fake open tool and failure capture for the hand-off tests; temporary folders
// and file reading come from the storage test support.
#include <string>
#include <vector>

#include "../storage/test_support.h"
#include "commands/handlers.h"

namespace zantor::testing {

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

template <typename F>
std::string failureText(F&& call) {
  try {
    return "answered " + call().dump();
  } catch (const CommandError& ex) {
    return ex.what();
  }
}

}  // namespace zantor::testing
