// run_built.h -- runs a program of the build in its bin directory, as the release disk had it, with
// nothing on its input and its output dropped: for the benchmarks that time whole runs.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

// The program's exit status as waitpid gives it, or -1 when it could not be started.
inline int run_built(const std::string& name, std::vector<std::string> arguments) {
  std::string path = std::string(VGA_BIN_DIR) + "/" + name;
  arguments.insert(arguments.begin(), path);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, VGA_BIN_DIR);
  pid_t pid = -1;
  int status = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}
