// vga_record.cpp -- `vga record`, and `vga shot --frame`, which records one frame: the executable
// that alone of the command's links FFmpeg and giflib, run by vga.
#include <cstdio>
#include <string>

#include "host/posix/machine_file.h"
#include "pc/frame.h"
#include "tools/command_line.h"
#include "tools/record.h"

namespace tools {

namespace {

// Command-line front end built from two callbacks that main hands to run_command_line. The first
// attaches the recording options to a subcommand looked up by name, which must already exist
// because CLI11 throws when the lookup fails. The second acts on the Request: it refuses commands
// it does not handle, then makes a recording or a single-frame shot.
void add_options(CLI::App& app, Request& request) {
  CLI::App* record = app.get_subcommand("record");
  // The option callbacks keep this reference, so request must outlive the parse.
  RecordOptions& options = request.record;
  record
      ->add_option_function<int>(
          "--frames", [&options](const int& n) { options.frames = n; },
          "End the program after N frames")
      ->type_name("N")
      ->check(whole_number(1, pc::kMostFrames));
  record
      ->add_option_function<double>(
          "--seconds", [&options](const double& s) { options.seconds = s; },
          "End the program after S seconds of play")
      ->type_name("S")
      ->check(CLI::Validator(
          [](std::string& text) {
            double s = 0;
            bool number = CLI::detail::lexical_cast(text, s);
            // Testing number first rejects text that did not convert. The bounds also turn away
            // infinity and NaN; 0 fails, 0.5 and 1e7 pass. CLI11 takes an empty string as
            // acceptance.
            return number && s > 0 && s <= 1e7
                       ? std::string()
                       : "Value " + text + " is not a number of seconds above 0, up to 10000000";
          },
          ""));
  record->add_option("--from", options.from, "Record from the program's frame N on (from 1)")
      ->type_name("N")
      ->check(whole_number(1, pc::kMostFrames));
  // The result of parse_rate is dereferenced untested. CLI11 runs the check before this callback,
  // so rate_problem must report every text that parse_rate cannot turn into a rate.
  record
      ->add_option_function<std::string>(
          "--rate", [&options](const std::string& r) { options.rate = *parse_rate(r); },
          "Videos at R frames a second, each the frame on screen then")
      ->type_name("R")
      ->check(CLI::Validator(
          [](std::string& text) {
            std::string problem = rate_problem(text);
            return problem.empty() ? problem : "Value " + text + " " + problem;
          },
          ""));
  record->add_option("--scale", options.scale, "Videos K times 320x200, pixels marked 5:6")
      ->type_name("K")
      ->check(whole_number(1, kMaximumScale));
  record->add_flag(
      "--paced", options.paced,
      "Run paced as without a recorder: a frame a 70.086 Hz retrace, or as VGA_RATE says");
  // Positionals fill in the order they are added: the first bare word goes to OUT, the next to
  // PROGRAM.
  record->add_option("OUT", options.out, "The file to write; the PNG of the last screen beside it")
      ->required();
  record->add_option("PROGRAM", options.command, "The program to run, and its arguments")
      ->required();
  record->footer(
      "OUT's extension chooses: .mp4 (H.264), .webm (VP9), .mkv (lossless) or .gif. Without\n"
      "--scale, MP4 and WebM are 1600x1200 with square pixels, MKV 640x400 with 5:6 pixels.\n"
      "Videos play at 70.086 frames a second unless --rate says otherwise. Ctrl-C finishes\n"
      "the file.");
}

int run(const std::string& command, const Request& request, char**) {
  // A shot without a frame leaves this false and is refused below, so shot_frame is dereferenced
  // only when set.
  bool shot = command == "shot" && request.shot_frame;
  if (command != "record" && !shot) {
    std::fprintf(stderr, "vga-record: runs vga record and vga shot --frame only; vga runs vga %s\n",
                 command.c_str());
    return kUsageError;
  }
  // Built after the refusal, so a refused command returns before machine_path is called.
  pc::MachineFile machine(pc::machine_path(), machine_use(command, request));
  if (shot) return shoot_frame(machine, *request.shot_frame, request.file, request.shot_command);
  return record(machine, request.record);
}

}  // namespace

}  // namespace tools

int main(int argc, char** argv) {
  return tools::run_command_line(argc, argv, {tools::add_options, tools::run});
}
