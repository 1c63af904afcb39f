#pragma once
// Runs the test host (the shipped shell over the embedded front end, dialogs and open tool
// answered by the tool) in a fresh home folder per test case, one run after another or side by side.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace zantor::host_runner {
namespace fs = std::filesystem;

struct HostRun {
  int status = -1;
  std::string out, err;
  nlohmann::json result;
  std::vector<std::string> events;
};

struct Started {
  pid_t pid = -1;
  fs::path out, err;
};

class HostRunner : public ::testing::Test {
 protected:
  fs::path root, home;
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fs::temp_directory_path() / ("zantor-host-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(root);
    home = root / "home";
    fs::create_directories(home);
  }
  // The web engine's helper processes may still write or drop their last files while a folder
  // goes; a removal that meets a file coming or going is tried again until the folder is gone.
  static std::error_code removeTree(const fs::path& folder) {
    std::error_code ec;
    for (int attempt = 0; attempt < 50; ++attempt) {
      fs::remove_all(folder, ec);
      if (!ec) return ec;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ec;
  }
  // A leftover in the temporary folder is no failure.
  void TearDown() override { removeTree(root); }

  // tag names the run's script and output files.
  Started start(const std::string& script, std::vector<std::string> args = {}, bool display = true,
                const char* exe = ZANTOR_TEST_HOST, const std::string& tag = "run") {
    fs::path scriptFile = root / (tag + "-script.js");
    Started started{-1, root / (tag + "-out.txt"), root / (tag + "-err.txt")};
    std::ofstream(scriptFile) << script;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("HOME=", 0) == 0 || v.rfind("XDG_", 0) == 0 || (!display && v.rfind("DISPLAY=", 0) == 0) ||
          (!display && v.rfind("WAYLAND_DISPLAY=", 0) == 0))
        continue;
      env.push_back(v);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("WEBKIT_DISABLE_DMABUF_RENDERER=1");
    std::vector<std::string> argv = {exe, "--script", scriptFile.string(), "--timeout-ms", "60000"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&started.pid, exe, &actions, nullptr, cargv.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return started;
  }

  HostRun finish(const Started& started) {
    HostRun run;
    int status = 0;
    waitpid(started.pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::stringstream out, err;
    out << std::ifstream(started.out).rdbuf();
    err << std::ifstream(started.err).rdbuf();
    run.out = out.str();
    run.err = err.str();
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("RESULT ", 0) == 0) run.result = nlohmann::json::parse(line.substr(7), nullptr, false);
      if (line.rfind("EVENT ", 0) == 0) run.events.push_back(line.substr(6));
    }
    return run;
  }

  HostRun host(const std::string& script, std::vector<std::string> args = {}, bool display = true,
               const char* exe = ZANTOR_TEST_HOST) {
    return finish(start(script, std::move(args), display, exe));
  }
};

}  // namespace zantor::host_runner
