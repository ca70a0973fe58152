// executables.h -- where the project's executables are found: the vga command, the monitor and
// recorder it runs, and a program named without a directory.
#pragma once
#include <string>
#include <vector>

namespace pc::posix {

// Whether path is a regular file that we may run.
bool executable(const std::string& path);

// The directory of the running executable (/proc/self/exe), or an empty string.
std::string own_directory();

// PATH's directories in order, but for its relative entries (an empty one is the current
// directory): they would run whatever the directory a command is started in holds.
std::vector<std::string> path_directories();

// Where the vga command that goes with this executable is: beside it (a build tree), or the bin
// directory of the install when this executable lies in the install's programs' directory
// (libexec/varnhold: the programs, the monitor, the recorder), however that install was moved;
// then the bin directory the build installs into.
std::vector<std::string> vga_directories();

// The bin directory the build installs the vga command into.
std::string installed_bin_directory();

// The first of directories that holds an executable called name, as a path; else an empty string.
std::string find_executable(const std::string& name, const std::vector<std::string>& directories);

// The executable of the vga command in vga_directory that runs some of its commands (vga-monitor,
// vga-record): beside it, or in the programs' directory of its install; else an empty string.
std::string helper_of(const std::string& vga_directory, const std::string& name);

// Where helper_of looks, in words for a message: "beside DIR/vga or in DIR/../libexec/varnhold".
std::string helper_places(const std::string& vga_directory);

}  // namespace pc::posix
