// command_line.h -- the vga command's command line: its commands, their options and help, parsed
// alike by vga and by the executables it runs for `vga monitor` and `vga record`, so that each
// says the same of a command line and tells of its commands in the same words.
#pragma once
#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/posix/machine_file.h"
#include "tools/record.h"

namespace tools {

constexpr int kUsageError = 2;

// `vga shot -` writes the picture to standard output.
constexpr char kStandardOutput[] = "-";

// What the command line asks for, as the parser fills it in.
struct Request {
  bool square = false, terminal = false;
  std::string opened_by;  // the program that started this monitor for its screen
  RecordOptions record;
  std::string file;                       // shot
  std::optional<int> shot_frame;          // shot: that frame of a program's run, not the screen
  std::vector<std::string> shot_command;  // and the program
  std::vector<std::string> keys;
  bool clear = false;
  uint32_t steps = 1;
  std::string topic;  // help
};

// One executable of the command: the options of the commands it runs that the others leave out
// (none for vga: it runs neither the monitor nor the recorder, which parse their own), and the
// commands it runs, given the parsed command line and argv as it came (to hand on with exec).
// Returns the exit status.
struct Executable {
  void (*add_options)(CLI::App& app, Request& request);
  int (*run)(const std::string& command, const Request& request, char** argv);
};

// Parses the command line, says what is wrong with it or gives the help asked for, and runs the
// command; the exit status, once all the output is written.
int run_command_line(int argc, char** argv, const Executable& executable);

// A whole number from low to high, said so when it is not one.
CLI::Validator whole_number(long long low, long long high);

// The machine the command works on: what only reads the machine never makes or replaces a file.
pc::MachineFile::Use machine_use(const std::string& command, const Request& request);

}  // namespace tools
