// command_line.cpp -- the vga command's command line, as every executable of it parses it.
#include "tools/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "pc/frame.h"
#include "pc/pause.h"
#include "tools/keynames.h"

namespace tools {

namespace {

// Messages name the command as `vga shot`, `vga key` ...; the machine's own messages take the
// name from here too.
std::string command_name = "vga";

void name_the_command(const std::string& name) {
  command_name = "vga " + name;
  // The C library variable holds a bare pointer into command_name, and assigning the string may
  // move its characters, so the pointer is taken again after each assignment. The string lives at
  // namespace scope because the pointer outlasts this call.
  program_invocation_short_name = command_name.data();
}

bool named_png(const std::string& path) {
  // The size test keeps the offset inside the string and wants something before the ending:
  // "a.png" has 5 characters and is compared from offset 1, while ".png" alone is refused. Case
  // does not matter, so "A.PNG" passes.
  return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0;
}

// Everything the command printed reached its standard output, or it says so and fails.
int finish(int status) {
  // std::cout goes first, since its characters may still have to pass through stdout. ferror also
  // catches a write that failed earlier, which a last fflush with nothing left to write would not
  // report. Such a failure turns any status into 1.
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
    // Options other than PROGRAM keep the library's wording. The outer brackets mark a program
    // that may be left out, as with shot.
    if (option->get_name() != "PROGRAM") return usage;
    return option->get_required() ? "-- PROGRAM [ARGUMENTS...]" : "[-- PROGRAM [ARGUMENTS...]]";
  }
};

// The interface: one command, its arguments and options; help for any of them.
struct Interface {
  CLI::App app{"The vga command: looks into the machine that the programs run on.", "vga"};
  Request request;

  explicit Interface(const Executable& executable) {
    app.formatter(std::make_shared<Formatter>());
    app.set_version_flag("--version", "vga " VGA_VERSION, "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.require_subcommand(1);

    // The monitor's and the recorder's options are theirs to add (Executable::add_options).
    app.add_subcommand(
        "monitor", "Show the screen in a window (F11 or Alt+Enter: fullscreen, F12: screenshot)");
    app.add_subcommand(
        "record", "Run a program unpaced and record every frame it completes, by OUT's extension");

    CLI::App* shot = app.add_subcommand("shot", "Write the screen as a PNG picture");
    shot->add_option_function<int>(
            "--frame", [this](const int& n) { request.shot_frame = n; },
            "Run PROGRAM unpaced and write its frame N (from 1) instead")
        ->type_name("N")
        ->check(whole_number(1, pc::kMostFrames));
    shot->add_option("FILE", request.file, "The PNG to write (FILE.png), or - for standard output")
        ->required();
    shot->add_option("PROGRAM", request.shot_command,
                     "With --frame: the program, and its arguments");

    CLI::App* key =
        app.add_subcommand("key", "Type keys on the machine's keyboard, for the program to read");
    key->add_flag("--clear", request.clear, "Empty the keyboard buffer first; the screen stays");
    key->add_option("KEYS", request.keys, "Single characters, or " + key_names());

    app.add_subcommand("status",
                       "Show the mode, the cursor, the keys waiting, the holder and its frame");
    app.add_subcommand("pause", "Hold the program at its next frame, as the PC's Pause key did");
    app.add_subcommand("resume", "Let a paused program run on, at its pace from now");
    CLI::App* step =
        app.add_subcommand("step", "Let a program complete N frames more, then hold it paused");
    step->add_option(
            "N", request.steps,
            "How many frames, 1 to " + std::to_string(pc::kMostSteps) + " (1 unless given)")
        ->check(whole_number(1, pc::kMostSteps));
    app.add_subcommand("reset", "Power the machine on afresh: text mode, cleared, no keys");
    if (executable.add_options) executable.add_options(app, request);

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
    // `vga key --clear` is complete without KEYS, as emptying the buffer is work enough.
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
    // With no command recognised, the first word decides the message: `vga --foo` gives an unknown
    // option, `vga foo` something that is not a command.
    if (given.empty()) {
      if (argc < 2) return "no command given";
      std::string first = argv[1];
      return first[0] == '-' ? "unknown option '" + first + "'"
                             : "'" + first + "' is not a vga command";
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
      // The true makes the search go down into the command given, where the leftovers of `vga
      // status foo` are kept.
      std::vector<std::string> extra = app.remaining(true);
      if (!extra.empty())
        return (extra[0][0] == '-' ? "unknown option '" : "unexpected argument '") + extra[0] + "'";
    }
    return e.what();
  }

  std::string general_help() const {
    // The formatter is called directly because app.help() hands over to the command given, and
    // after `vga help` would describe help itself.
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

int parse_and_run(int argc, char** argv, const Executable& executable) {
  Interface interface(executable);
  try {
    interface.app.parse(argc, argv);
    std::string command = interface.command();
    // Done before check() and run(), so that messages printed while the command runs carry its
    // name.
    name_the_command(command);
    if (command == "help") return interface.help();
    // A successful parse means a command was given, so argc is at least 2 and argv + 1 is a valid
    // start.
    interface.check(command, std::find(argv + 1, argv + argc, std::string("--")) != argv + argc);
    return executable.run(command, interface.request, argv);
  } catch (const CLI::Success& e) {
    return interface.app.exit(e);
  } catch (const CLI::ParseError& e) {
    // A failed parse skips the naming above, so it is done here if a command was recognised before
    // the error. app.help() below then shows that command's help, or the general one.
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

// A whole number from low to high, said so when it is not one.
CLI::Validator whole_number(long long low, long long high) {
  // A validator returns an empty string to accept and a message to refuse. With 1 to 100, "ten" is
  // not a whole number and "0" is not from 1 to 100. The bounds are captured by value, since the
  // validator outlives this call.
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

pc::MachineFile::Use machine_use(const std::string& command, const Request& request) {
  // Pause, resume and step act on a program holding the machine, which a missing or old machine
  // file cannot have: they look, as status does.
  bool looks = command == "status" || command == "pause" || command == "resume" ||
               command == "step" || (command == "shot" && !request.shot_frame);
  return looks ? pc::MachineFile::Use::look : pc::MachineFile::Use::make;
}

int run_command_line(int argc, char** argv, const Executable& executable) {
  // Each way out of parse_and_run, help and usage errors included, passes through finish, so
  // output lost to a full disk cannot end in status 0.
  return finish(parse_and_run(argc, argv, executable));
}

}  // namespace tools
