// vga.cpp -- the `vga` command: looks into the machine from outside and works its keyboard.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/frame.h"
#include "pc/keyboard.h"
#include "pc/pause.h"
#include "pc/posix/machine_file.h"
#include "tools/keynames.h"
#include "tools/monitor.h"
#include "tools/record.h"
#include "tools/shot.h"

namespace {

constexpr int kUsageError = 2;

// What the command line asks for, as the parser fills it in.
struct Request {
  bool square = false, terminal = false;
  std::string opened_by;  // the program that started this monitor for its screen
  tools::RecordOptions record;
  std::string file;                       // shot
  std::optional<int> shot_frame;          // shot: that frame of a program's run, not the screen
  std::vector<std::string> shot_command;  // and the program
  std::vector<std::string> keys;
  bool clear = false;
  uint32_t steps = 1;
  std::string topic;  // help
};

// Messages name the command as `vga shot`, `vga key` ...; the machine's own messages take the
// name from here too.
std::string command_name = "vga";

void name_the_command(const std::string& name) {
  command_name = "vga " + name;
  program_invocation_short_name = command_name.data();
}

// `vga shot -` writes the picture to standard output.
constexpr char kStandardOutput[] = "-";

int shot(pc::MachineFile& machine, const Request& request) {
  const std::string& path = request.file;
  if (request.shot_frame)
    return tools::shoot_frame(machine, *request.shot_frame, path, request.shot_command);
  auto screen = std::make_unique<pc::Screen>();
  pc::read_published_screen(machine.state(), *screen);
  if (path == kStandardOutput)
    tools::write_png(*screen, stdout, "standard output");
  else
    tools::write_png(*screen, path);
  return 0;
}

bool named_png(const std::string& path) {
  return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0;
}

// A whole number from low to high, said so when it is not one.
CLI::Validator whole_number(long long low, long long high) {
  return CLI::Validator(
      [low, high](std::string& text) {
        long long n = 0;
        if (!CLI::detail::lexical_cast(text, n)) return "Value " + text + " is not a whole number";
        if (n < low || n > high)
          return "Value " + text + " is not from " + std::to_string(low) + " to " +
                 std::to_string(high);
        return std::string();
      },
      "");
}

int key(pc::MachineFile& machine, const Request& request) {
  std::string unknown;
  auto keys = tools::parse_keys(request.keys, unknown);
  if (!keys) {
    std::fprintf(stderr,
                 "vga key: unknown key name '%s' (names: %s; any other key is a single "
                 "character)\n",
                 unknown.c_str(), tools::key_names().c_str());
    return kUsageError;
  }
  if (request.clear) machine.clear_keys();
  machine.queue_keys(*keys);
  return 0;
}

int status(pc::MachineFile& machine) {
  pc::MachineState& state = machine.state();
  const pc::Screen& screen = state.live;
  std::printf("machine: %s\n", machine.path().c_str());
  if (screen.mode == pc::kModeGraphics)
    std::printf("mode: 13h (320x200, 256 colours)\n");
  else if (screen.mode == pc::kModeText)
    std::printf("mode: 03h (80x25 colour text)\n");
  else
    std::printf("mode: %02Xh (not one this machine shows)\n", screen.mode);
  std::printf("cursor: row %d, column %d\n", screen.cursor_row, screen.cursor_column);
  auto holder = machine.holder();
  int waiting = pc::keys_waiting(state.keyboard);
  // Unread keys outlive the program that left them, and the next one takes the first of them.
  std::printf("keys waiting: %d%s\n", waiting,
              waiting > 0 && !holder
                  ? " (left for the next program; vga key --clear empties the buffer)"
                  : "");
  if (!holder) {
    std::printf("held by: nobody\n");
    return 0;
  }
  std::printf("held by: process %d\n", *holder);
  uint32_t frame = pc::frames_completed(state);
  pc::PauseState pause = pc::pause_state(state);
  if (!pause.paused)
    std::printf("frame: %u\n", frame);
  else if (pause.steps == 0)
    std::printf("frame: paused at frame %u\n", frame);
  else
    std::printf("frame: %u, stepping (%u to go, then paused)\n", frame, pause.steps);
  return 0;
}

// Pause, resume and step act on the program holding the machine; they answer at once, and the
// program obeys at its next retrace wait.
int hold_on_time(pc::MachineFile& machine, const std::string& command, uint32_t steps) {
  if (!machine.holder()) {
    const char* done = command == "pause" ? "paused" : command == "resume" ? "resumed" : "stepped";
    std::fprintf(stderr, "vga %s: no program holds the machine, so none can be %s\n",
                 command.c_str(), done);
    return 1;
  }
  if (command == "pause")
    pc::pause(machine.state());
  else if (command == "resume")
    pc::resume(machine.state());
  else
    pc::step(machine.state(), steps);
  return 0;
}

int reset(pc::MachineFile& machine) {
  machine.reset();
  return 0;
}

// A monitor that a program started (pc/posix/show.cpp) has that program's announcement of it as
// descriptor 3, and says on descriptor 4, once, "up" when its window shows, or why none could
// open, with the announcement gone first so that the next program tries again.
constexpr int kProgramsAnnouncement = 3, kProgramsReport = 4;

void report_to_program(const std::string& line) {
  std::string text = line + "\n";
  if (write(kProgramsReport, text.data(), text.size()) < 0) {
    // The program has gone: nobody waits for the word.
  }
  close(kProgramsReport);
}

int monitor(pc::MachineFile& machine, const Request& request) {
  if (request.opened_by.empty()) machine.announce_monitor();
  if (request.terminal) {
    tools::run_terminal_monitor(machine);
    return 0;
  }
  if (request.opened_by.empty()) {
    tools::run_window_monitor(machine, request.square);
    return 0;
  }
  // Nothing the libraries start keeps either open, and a program gone before the word is no
  // reason to end.
  for (int fd : {kProgramsAnnouncement, kProgramsReport}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  std::signal(SIGPIPE, SIG_IGN);
  try {
    tools::run_window_monitor(machine, request.square, [] { report_to_program("up"); });
  } catch (const std::exception& e) {
    close(kProgramsAnnouncement);
    report_to_program(e.what());
    return 1;
  }
  return 0;
}

int run(const std::string& command, const Request& request) {
  // What only reads the machine never makes or replaces a file; the rest make a missing one, as
  // the next program needs it: keys wait there, and a monitor shows what comes.
  bool makes = command != "status" && (command != "shot" || request.shot_frame);
  pc::MachineFile machine(pc::machine_path(),
                          makes ? pc::MachineFile::Use::make : pc::MachineFile::Use::look);
  if (command == "monitor") return monitor(machine, request);
  if (command == "record") return tools::record(machine, request.record);
  if (command == "shot") return shot(machine, request);
  if (command == "key") return key(machine, request);
  if (command == "status") return status(machine);
  if (command == "pause" || command == "resume" || command == "step")
    return hold_on_time(machine, command, request.steps);
  return reset(machine);
}

// Everything the command printed reached its standard output, or it says so and fails.
int finish(int status) {
  std::cout.flush();
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write the output: %s\n", command_name.c_str(),
                 std::strerror(errno));
    return 1;
  }
  return status;
}

// Help in the command's words: commands, not subcommands; record's program after its "--".
class Formatter : public CLI::Formatter {
 public:
  Formatter() {
    label("SUBCOMMAND", "COMMAND");
    label("Positionals", "Arguments");
    label("REQUIRED", "");
    column_width(18);
  }
  std::string make_option_usage(const CLI::Option* option) const override {
    std::string usage = CLI::Formatter::make_option_usage(option);
    if (option->get_name() != "PROGRAM") return usage;
    return option->get_required() ? "-- PROGRAM [ARGUMENTS...]" : "[-- PROGRAM [ARGUMENTS...]]";
  }
};

// The interface: one command, its arguments and options; help for any of them.
struct Interface {
  CLI::App app{"The vga command: looks into the machine that the programs run on.", "vga"};
  Request request;

  Interface() {
    app.formatter(std::make_shared<Formatter>());
    app.set_version_flag("--version", "vga " VGA_VERSION, "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.require_subcommand(1);

    CLI::App* monitor = app.add_subcommand(
        "monitor", "Show the screen in a window (F11 or Alt+Enter: fullscreen, F12: screenshot)");
    monitor->add_flag("--square", request.square, "Square pixels at a whole scale, not 4:3");
    monitor->add_flag("--terminal", request.terminal,
                      "In this terminal instead (true colour where COLORTERM says so, else 256 "
                      "colours); Ctrl-C ends it");
    monitor->add_option("--opened-by", request.opened_by)->group("");  // a program's own monitor
    monitor->footer("Keys typed there go to the machine. Closing it never ends the program.");

    CLI::App* record = app.add_subcommand(
        "record", "Run a program unpaced and record every frame it completes, by OUT's extension");
    tools::RecordOptions& options = request.record;
    record
        ->add_option_function<int>(
            "--frames", [&options](const int& n) { options.frames = n; },
            "End the program after N frames")
        ->type_name("N")
        ->check(whole_number(1, 1'000'000'000));
    record
        ->add_option_function<double>(
            "--seconds", [&options](const double& s) { options.seconds = s; },
            "End the program after S seconds of play")
        ->type_name("S")
        ->check(CLI::Validator(
            [](std::string& text) {
              double s = 0;
              bool number = CLI::detail::lexical_cast(text, s);
              return number && s > 0 && s <= 1e7
                         ? std::string()
                         : "Value " + text + " is not a number of seconds above 0, up to 10000000";
            },
            ""));
    record->add_option("--from", options.from, "Record from the program's frame N on (from 1)")
        ->type_name("N")
        ->check(whole_number(1, 1'000'000'000));
    record
        ->add_option_function<std::string>(
            "--rate", [&options](const std::string& r) { options.rate = *tools::parse_rate(r); },
            "Videos at R frames a second, each the frame on screen then")
        ->type_name("R")
        ->check(CLI::Validator(
            [](std::string& text) {
              std::string problem = tools::rate_problem(text);
              return problem.empty() ? problem : "Value " + text + " " + problem;
            },
            ""));
    record->add_option("--scale", options.scale, "Videos K times 320x200, pixels marked 5:6")
        ->type_name("K")
        ->check(whole_number(1, tools::kMaximumScale));
    record->add_flag("--paced", options.paced, "Run at the display's speed, as without a recorder");
    record
        ->add_option("OUT", options.out, "The file to write; the PNG of the last screen beside it")
        ->required();
    record->add_option("PROGRAM", options.command, "The program to run, and its arguments")
        ->required();
    record->footer(
        "OUT's extension chooses: .mp4 (H.264), .webm (VP9), .mkv (lossless) or .gif. Without\n"
        "--scale, MP4 and WebM are 1600x1200 with square pixels, MKV 640x400 with 5:6 pixels.\n"
        "Videos play at 70.086 frames a second unless --rate says otherwise. Ctrl-C finishes\n"
        "the file.");

    CLI::App* shot = app.add_subcommand("shot", "Write the screen as a PNG picture");
    shot->add_option_function<int>(
            "--frame", [this](const int& n) { request.shot_frame = n; },
            "Run PROGRAM unpaced and write its frame N (from 1) instead")
        ->type_name("N")
        ->check(whole_number(1, 1'000'000'000));
    shot->add_option("FILE", request.file, "The PNG to write (FILE.png), or - for standard output")
        ->required();
    shot->add_option("PROGRAM", request.shot_command,
                     "With --frame: the program, and its arguments");

    CLI::App* key = app.add_subcommand("key", "Queue keystrokes for the program on the machine");
    key->add_flag("--clear", request.clear, "Empty the keyboard buffer first; the screen stays");
    key->add_option("KEYS", request.keys, "Single characters, or " + tools::key_names());

    app.add_subcommand("status",
                       "Show the mode, the cursor, the keys waiting, the holder and its frame");
    app.add_subcommand("pause", "Hold the program at its next frame, as the PC's Pause key did");
    app.add_subcommand("resume", "Let a paused program run on, at its pace from now");
    CLI::App* step =
        app.add_subcommand("step", "Let a program complete N frames more, then hold it paused");
    step->add_option("N", request.steps, "How many frames (1 unless given)")
        ->check(CLI::Range(uint32_t(1), pc::kMostSteps).description(""));
    app.add_subcommand("reset", "Power the machine on afresh: text mode, cleared, no keys");

    CLI::App* help = app.add_subcommand("help", "Tell of one command, or of them all");
    help->add_option("COMMAND", request.topic, "The command to tell of");

    for (CLI::App* command : app.get_subcommands({})) {
      command->group("Commands");
      for (CLI::Option* option : command->get_options())
        if (option->get_positional()) option->type_name("");
    }
    app.footer(
        "The machine is the file $VGA_MACHINE, else one private to you. A program started with no\n"
        "monitor on its machine opens one on a desktop, and without a display shows the machine\n"
        "in its terminal; VGA_MONITOR=off stops both.\n"
        "vga help COMMAND, or vga COMMAND --help, tells of one command.");
  }

  // Checks that the parser cannot make.
  // separated: whether the command line has a "--" before a program.
  void check(const std::string& command, bool separated) const {
    if (command == "monitor" && request.square && request.terminal)
      throw CLI::ExcludesError("--square", "--terminal");
    if (command == "record" && request.record.frames && request.record.seconds)
      throw CLI::ValidationError("--frames and --seconds cannot both be given");
    if (command == "key" && request.keys.empty() && !request.clear)
      throw CLI::ValidationError("no keys given: name KEYS, or --clear");
    if (command == "shot" && request.shot_frame && request.shot_command.empty())
      throw CLI::ValidationError(
          "--frame needs a program to run: vga shot --frame N FILE.png -- "
          "PROGRAM");
    if (command == "shot" && !request.shot_frame && !request.shot_command.empty())
      throw CLI::ValidationError(separated
                                     ? "a program's shot needs --frame N: the frame to write"
                                     : "unexpected argument '" + request.shot_command[0] + "'");
    // The program's own output goes where ours does, and would be mixed into the picture.
    if (command == "shot" && request.shot_frame && request.file == kStandardOutput)
      throw CLI::ValidationError("a frame's shot is written to a file: name a FILE.png");
    if (command == "shot" && request.file == kStandardOutput && isatty(STDOUT_FILENO))
      throw CLI::ValidationError(
          "standard output is a terminal: send it to a file or a program, or name a FILE.png");
    if (command == "shot" && request.file != kStandardOutput && !named_png(request.file))
      throw CLI::ValidationError("'" + request.file +
                                 "' is not named .png: a shot is a PNG picture (or - for "
                                 "standard output)");
  }

  // What is wrong with the command line, naming what stands where it should not.
  std::string complaint(const CLI::ParseError& e, int argc, char** argv) const {
    auto given = app.get_subcommands();
    if (given.empty()) {
      if (argc < 2) return "no command given";
      std::string first = argv[1];
      return first[0] == '-' ? "unknown option '" + first + "'"
                             : "'" + first + "' is not a vga command";
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
      std::vector<std::string> extra = app.remaining(true);
      if (!extra.empty())
        return (extra[0][0] == '-' ? "unknown option '" : "unexpected argument '") + extra[0] + "'";
    }
    return e.what();
  }

  std::string general_help() const {
    return app.get_formatter()->make_help(&app, "vga", CLI::AppFormatMode::Normal);
  }

  // The command given, or an empty string.
  std::string command() const {
    auto given = app.get_subcommands();
    return given.empty() ? std::string() : given[0]->get_name();
  }

  // `vga help TOPIC`: that command's help, or the general one.
  int help() {
    if (request.topic.empty()) {
      std::cout << general_help();
      return 0;
    }
    CLI::App* topic = nullptr;
    try {
      topic = app.get_subcommand(request.topic);
    } catch (const CLI::OptionNotFound&) {
      std::cerr << "vga help: '" << request.topic << "' is not a vga command\n\n" << general_help();
      return kUsageError;
    }
    std::cout << topic->help("vga");
    return 0;
  }
};

int parse_and_run(int argc, char** argv) {
  Interface interface;
  try {
    interface.app.parse(argc, argv);
    std::string command = interface.command();
    name_the_command(command);
    if (command == "help") return interface.help();
    interface.check(command, std::find(argv + 1, argv + argc, std::string("--")) != argv + argc);
    return run(command, interface.request);
  } catch (const CLI::Success& e) {
    return interface.app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string command = interface.command();
    if (!command.empty()) name_the_command(command);
    std::cerr << command_name << ": " << interface.complaint(e, argc, argv) << "\n\n"
              << interface.app.help();
    return kUsageError;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", command_name.c_str(), e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) { return finish(parse_and_run(argc, argv)); }
