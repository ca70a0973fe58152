// The install: a program of one's own built out of tree against an install into a temporary
// prefix, through the CMake package and through pkg-config, and against the source tree as a
// subproject; and the installed banner run from elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace {

using e2e::Frame;
using e2e::Scratch;

// Runs a build tool with the environment as it is, in the current directory.
e2e::Result command(const std::string& path, const std::vector<std::string>& arguments) {
  return e2e::run(path, {arguments, {}, "", true});
}

// What a build of this tree installs into a prefix of its own, removed afterwards.
class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::Result r = command(VGA_CMAKE, {"--install", VGA_BUILD_DIR, "--prefix", prefix()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  std::string prefix() const { return scratch_.dir() + "/prefix"; }

  // Runs the program on the scratch machine, in directory, and returns the frames it completed.
  std::vector<Frame> run_on_machine(const std::string& path, const std::string& directory) {
    e2e::Result r = e2e::run(path, {{}, scratch_.environment(), directory, true});
    EXPECT_EQ(r.status, 0) << path << ": " << r.err;
    EXPECT_EQ(r.err, "") << path;
    std::vector<Frame> frames = e2e::read_frames(scratch_.frames());
    std::filesystem::remove(scratch_.frames());
    return frames;
  }

  // What tests/consumer/consumer.cpp draws, and the installed vga command's shot of it.
  void expect_consumer_drawing(const std::string& consumer) {
    std::vector<Frame> frames = run_on_machine(consumer, scratch_.dir());
    ASSERT_EQ(frames.size(), 1u);
    const Frame& frame = frames[0];
    int text = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        uint8_t v = frame.at(x, y);
        if (y == 199) {
          ASSERT_EQ(v, x & 255) << x;
        } else if (x >= 10 && x <= 109 && y >= 20 && y <= 69) {
          ASSERT_EQ(v, 1) << x << "," << y;
        } else if (x < 8 * 8 && y < 8 && v != 0) {
          ASSERT_EQ(v, 7) << x << "," << y;  // the text, in 8 by 8 cells
          ++text;
        } else {
          ASSERT_EQ(v, 0) << x << "," << y;
        }
      }
    EXPECT_GT(text, 8 * 8);
    EXPECT_EQ(frame.palette[3], 63);
    EXPECT_EQ(frame.palette[4], 32);
    EXPECT_EQ(frame.palette[5], 0);

    std::string shot = scratch_.dir() + "/shot.png";
    e2e::Result r = e2e::run(prefix() + "/bin/vga",
                             {{"shot", shot}, {{"VGA_MACHINE", scratch_.machine()}}, "", true});
    ASSERT_EQ(r.status, 0) << r.err;
    e2e::Png png = e2e::read_png(shot);
    ASSERT_EQ(png.pixels.size(), frame.pixels.size());
    EXPECT_TRUE(std::equal(png.pixels.begin(), png.pixels.end(), frame.pixels.begin()));
  }

  Scratch scratch_;
};

// The words of a command's output, as a shell would split them.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> list;
  for (std::string word; in >> word;) list.push_back(word);
  return list;
}

// The consumer is built with VGA_CONSUMER_FLAGS: what a program linked with this tree's libraries
// needs (the sanitizers' run-time, in a sanitized tree).

TEST_F(Package, ProgramBuildsAgainstTheCMakePackageAndDraws) {
  std::string build = scratch_.dir() + "/consumer";
  e2e::Result configure =
      command(VGA_CMAKE, {"-S", VGA_SOURCE_DIR "/tests/consumer", "-B", build,
                          "-DCMAKE_PREFIX_PATH=" + prefix(), "-DCMAKE_CXX_COMPILER=" VGA_CXX,
                          "-DCMAKE_CXX_FLAGS=" VGA_CONSUMER_FLAGS});
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  e2e::Result compile = command(VGA_CMAKE, {"--build", build});
  ASSERT_EQ(compile.status, 0) << compile.out << compile.err;
  expect_consumer_drawing(build + "/consumer");
}

TEST_F(Package, AsASubprojectOnlyTheLibrariesBuildAndUnderTheConsumersFlags) {
  std::string build = scratch_.dir() + "/consumer";
  e2e::Result configure = command(
      VGA_CMAKE, {"-S", VGA_SOURCE_DIR "/tests/consumer", "-B", build,
                  "-DVARNHOLD_SOURCE=" VGA_SOURCE_DIR, "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
                  "-DCMAKE_CXX_COMPILER=" VGA_CXX, "-DCMAKE_CXX_FLAGS=" VGA_CONSUMER_FLAGS});
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  e2e::Result compile = command(VGA_CMAKE, {"--build", build, "--parallel", "4"});
  ASSERT_EQ(compile.status, 0) << compile.out << compile.err;
  std::ifstream in(build + "/compile_commands.json");
  std::string commands((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(commands.find(VGA_SOURCE_DIR "/vga/256vga.cpp"), std::string::npos);
  EXPECT_NE(commands.find(VGA_SOURCE_DIR "/pc/frame.cpp"), std::string::npos);
  EXPECT_EQ(commands.find("-Werror"), std::string::npos);
  for (const char* absent : {"/banner/", "/embers/", "/textmode/", "/tools/", "/examples/",
                             "/tests/unit/", "/tests/e2e/", "/bench/"})
    EXPECT_EQ(commands.find(VGA_SOURCE_DIR + std::string(absent)), std::string::npos) << absent;
  expect_consumer_drawing(build + "/consumer");
}

TEST_F(Package, ProgramBuildsWithPkgConfigsFlagsAndDraws) {
  e2e::Result flags = e2e::run(
      VGA_PKG_CONFIG, {{"--cflags", "--libs", "varnhold"},
                       {{"PKG_CONFIG_PATH", prefix() + "/" VGA_INSTALL_LIBDIR "/pkgconfig"}},
                       "",
                       true});
  ASSERT_EQ(flags.status, 0) << flags.err;
  std::string consumer = scratch_.dir() + "/consumer";
  std::vector<std::string> arguments = words(VGA_CONSUMER_FLAGS);
  // The standard the headers need, given as the README says, for a compiler whose default is older.
  arguments.insert(arguments.end(),
                   {"-std=c++17", VGA_SOURCE_DIR "/tests/consumer/consumer.cpp", "-o", consumer});
  for (const std::string& word : words(flags.out)) arguments.push_back(word);
  e2e::Result compile = command(VGA_CXX, arguments);
  ASSERT_EQ(compile.status, 0) << compile.out << compile.err;
  expect_consumer_drawing(consumer);
}

// The headers need C++17. Built with clang (whose default was older up to clang 15) at its
// default standard or an old one, a program gets C++17 from the CMake package and builds without
// a warning; with pkg-config's flags it builds where the standard is new enough and is otherwise
// told so first, with a newer one it keeps it. Compiled only: linking is the tests above.
TEST_F(Package, HeadersGetTheStandardTheyNeedOrSaySo) {
  std::string clang = e2e::find_tool("clang++");
  if (clang.empty()) GTEST_SKIP() << "clang++ is not installed";
  std::string consumer = VGA_SOURCE_DIR "/tests/consumer/consumer.cpp";
  const std::string object = scratch_.dir() + "/consumer.o";

  for (std::string standard : {"", "11", "14", "20"}) {
    SCOPED_TRACE("CMake, standard " + (standard.empty() ? "the default" : standard));
    std::string build = scratch_.dir() + "/consumer-" + standard;
    std::vector<std::string> arguments{"-S",
                                       VGA_SOURCE_DIR "/tests/consumer",
                                       "-B",
                                       build,
                                       "-DCMAKE_PREFIX_PATH=" + prefix(),
                                       "-DCMAKE_CXX_COMPILER=" + clang,
                                       "-DCMAKE_VERBOSE_MAKEFILE=ON"};
    if (!standard.empty()) arguments.push_back("-DCMAKE_CXX_STANDARD=" + standard);
    e2e::Result configure = command(VGA_CMAKE, arguments);
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    e2e::Result compile = command(VGA_CMAKE, {"--build", build, "--target", "consumer.o"});
    EXPECT_EQ(compile.status, 0) << compile.out << compile.err;
    EXPECT_EQ(compile.out.find("warning"), std::string::npos) << compile.out;
    EXPECT_EQ(compile.err, "");
    EXPECT_NE(compile.out.find(standard == "20" ? "++20 " : "++17 "), std::string::npos)
        << compile.out;
  }

  e2e::Result flags = e2e::run(
      VGA_PKG_CONFIG, {{"--cflags", "varnhold"},
                       {{"PKG_CONFIG_PATH", prefix() + "/" VGA_INSTALL_LIBDIR "/pkgconfig"}},
                       "",
                       true});
  ASSERT_EQ(flags.status, 0) << flags.err;
  EXPECT_EQ(flags.out.find("-std="), std::string::npos) << flags.out;
  e2e::Result version = command(clang, {"-dM", "-E", "-x", "c++", "/dev/null"});
  const bool default_is_old = version.out.find("__cplusplus 2014") != std::string::npos ||
                              version.out.find("__cplusplus 2011") != std::string::npos ||
                              version.out.find("__cplusplus 1997") != std::string::npos;
  for (auto [standard, builds] :
       std::vector<std::pair<std::string, bool>>{{"", !default_is_old},
                                                 {"-std=c++11", false},
                                                 {"-std=c++14", false},
                                                 {"-std=c++17", true},
                                                 {"-std=gnu++20", true}}) {
    SCOPED_TRACE("pkg-config, " + (standard.empty() ? "the default standard" : standard));
    std::vector<std::string> arguments{"-c", consumer, "-o", object, "-Wall", "-Wextra"};
    if (!standard.empty()) arguments.push_back(standard);
    for (const std::string& word : words(flags.out)) arguments.push_back(word);
    e2e::Result compile = command(clang, arguments);
    if (builds) {
      EXPECT_EQ(compile.status, 0) << compile.err;
      EXPECT_EQ(compile.err, "");
    } else {
      EXPECT_NE(compile.status, 0);
      size_t first = std::min(compile.err.find("warning:"), compile.err.find("error:"));
      EXPECT_EQ(compile.err.compare(first, 46, "error: \"varnhold's headers need C++17 or later"),
                0)
          << compile.err;
    }
  }
}

// The install ships what a program for the machine and a viewer of it include, nothing of the
// stand-in's or the hosts' insides, and each header compiles alone as C++17, warnings as errors.
TEST_F(Package, InstalledHeadersArePublicOnlyAndEachCompilesAloneAsCxx17) {
  const std::string include = prefix() + "/include";
  std::vector<std::string> headers;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(include))
    if (entry.is_regular_file())
      headers.push_back(std::filesystem::relative(entry.path(), include).string());
  std::sort(headers.begin(), headers.end());
  for (const char* header : {"vga/256vga.h", "pc/conio.h", "pc/frame.h", "view/screen_rgb.h"})
    EXPECT_NE(std::find(headers.begin(), headers.end(), header), headers.end()) << header;
  for (const std::string& header : headers) {
    SCOPED_TRACE(header);
    for (const char* internal : {"pc/host.h", "pc/session.h", "pc/shared_word.h",
                                 "pc/glyphs_tables.h", "host/", "encode/", "tools/"})
      EXPECT_NE(header.rfind(internal, 0), 0u);
    const std::string source = scratch_.dir() + "/alone.cpp";
    std::ofstream(source) << "#include <" << header << ">\n";
    e2e::Result compile = command(VGA_CXX, {"-std=c++17", "-Wall", "-Wextra", "-Werror",
                                            "-fsyntax-only", "-I", include, source});
    EXPECT_EQ(compile.status, 0) << compile.err;
  }
}

TEST_F(Package, InstalledBannerRunsFromAnotherDirectoryAsTheBuiltOneDoes) {
  std::vector<Frame> built = run_on_machine(e2e::program("banner"), VGA_BIN_DIR);
  ASSERT_EQ(built.size(), 2000u);

  // From a directory without its pictures, with the frames file named relative to it.
  std::string elsewhere = scratch_.dir() + "/elsewhere";
  std::filesystem::create_directory(elsewhere);
  auto environment = scratch_.environment();
  environment["VGA_FRAMES"] = "frames";
  e2e::Result r = e2e::run(prefix() + "/bin/banner", {{}, environment, elsewhere, true});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<Frame> installed = e2e::read_frames(elsewhere + "/frames");
  ASSERT_EQ(installed.size(), 2000u);
  for (size_t n : {size_t(0), size_t(999), size_t(1999)}) {
    EXPECT_EQ(installed[n].pixels, built[n].pixels) << "frame " << n + 1;
    EXPECT_EQ(installed[n].palette, built[n].palette) << "frame " << n + 1;
  }
}

TEST_F(Package, InstalledProgramFindsTheInstallsVgaCommandToOpenItsMonitor) {
  auto environment = scratch_.environment();
  environment["VGA_MONITOR"] = "on";
  environment["DISPLAY"] = ":7913";  // no display there: the monitor says so
  environment["WAYLAND_DISPLAY"] = "";
  environment["PATH"] = "/usr/bin:/bin";
  e2e::Result r = e2e::run(prefix() + "/bin/textmode", {{}, environment, scratch_.dir(), true});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("textmode: no monitor could open (VGA_MONITOR=off stops trying): cannot "
                        "open a window on DISPLAY=:7913",
                        0),
            0u)
      << r.err;
}

}  // namespace
