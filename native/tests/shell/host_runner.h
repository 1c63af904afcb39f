#pragma once
// Runs the test host (the shipped shell over the embedded front end, dialogs and open tool
// answered by the tool) in a fresh home folder per test case, one run after another or side by side.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// The page-side wait of the window tests: polls a condition, never waits on time alone, and
// names what it waited for when it gives up after `ms` (by default `defaultMs`).
inline std::string pageUntil(int defaultMs) {
  return R"js(
const until = async (check, what, ms = )js" +
         std::to_string(defaultMs) + R"js() => {
  const started = Date.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() - started > ms) throw new Error("Zeitüberschreitung: " + what);
    await new Promise((ok) => setTimeout(ok, 50));
  }
};
)js";
}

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

  // The arguments that serve text as zantor://localhost/.test/<name> (the test host's --page-file),
  // after args.
  std::vector<std::string> withPageFile(std::vector<std::string> args, const std::string& name,
                                        const std::string& text) {
    const fs::path file = root / ("page-file-" + name);
    std::ofstream(file) << text;
    args.insert(args.end(), {"--page-file", name + "=" + file.string()});
    return args;
  }
  std::vector<std::string> pageFile(const std::string& name, const std::string& text) {
    return withPageFile({}, name, text);
  }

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
    // A hung host ends after 180 s: a run that reads a PDF and a scan took 34 s on two loaded cores.
    std::vector<std::string> argv = {exe, "--script", scriptFile.string(), "--timeout-ms", "180000"};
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
    // The host leads a process group of its own, which its engine helpers join.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    EXPECT_EQ(posix_spawn(&started.pid, exe, &actions, &attributes, cargv.data(), cenv.data()), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return started;
  }

  // The processes of a group still running, as "pid name". Zombies left to PID 1 do not count,
  // nor the session bus the first window on a display starts for the display's lifetime.
  static std::vector<std::string> groupMembers(pid_t group) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat;
      std::getline(std::ifstream(entry.path() / "stat"), stat);
      // pid (comm) state ppid pgrp ...; comm may hold blanks and parentheses.
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 1));
      char state = 0;
      long parent = 0, pgrp = 0;
      rest >> state >> parent >> pgrp;
      const std::string command = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
      if (pgrp == group && state != 'Z' && state != 'X' && command != "dbus-launch" && command != "dbus-daemon")
        out.push_back(name + " " + command);
    }
    return out;
  }

  // Waits for the host and then for every process of its group (the web engine's network and
  // page processes live on for a moment after the host and still write its folders).
  HostRun finish(const Started& started) {
    HostRun run;
    int status = 0;
    while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::vector<std::string> left = groupMembers(started.pid);
    while (!left.empty() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      left = groupMembers(started.pid);
    }
    EXPECT_TRUE(left.empty()) << "the engine helpers of host " << started.pid
                              << " were still running 120 s after it ended: " << ::testing::PrintToString(left);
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
