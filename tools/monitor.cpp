// monitor.cpp -- the monitor window: the published screen, sharp at 4:3 or as a CRT showed it,
// at the display's refresh.
#include "tools/monitor.h"

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/posix/clock.h"
#include "host/posix/setting.h"
#include "host/posix/word_watch.h"
#include "pc/bios.h"
#include "pc/display_asked.h"
#include "pc/frame.h"
#include "pc/keyboard.h"
#include "pc/pause.h"
#include "pc/retrace.h"
#include "tools/shot.h"
#include "view/crt_look.h"
#include "view/screen_rgb.h"
#include "view/sharp_scale.h"
#include "view/window_stats.h"

namespace tools {

namespace {

// 320x200 times these is 1600x1200, exactly 4:3.
constexpr int kSharpAcross = view::kPixelWidth, kSharpDown = view::kPixelHeight;
constexpr int64_t kMessageNs = 5'000'000'000;
// While nothing changes, the window looks again this often for what wakes it not (the holder
// killed outright while paused); and a text screen's cursor turns at this (view::cursor_lit).
constexpr int64_t kRestNs = 1'000'000'000;
constexpr int64_t kBlinkNs = 16 * pc::retrace::kPeriodNs;
// F8's overlay says its counts anew at most this often, as the page's does.
constexpr int64_t kStatsNs = 250'000'000;
std::runtime_error sdl_error(const std::string& what) {
  return std::runtime_error(what + ": " + SDL_GetError());
}

template <auto destroy>
struct Destroy {
  void operator()(auto* p) const { destroy(p); }
};
using Window = std::unique_ptr<SDL_Window, Destroy<SDL_DestroyWindow>>;
using Renderer = std::unique_ptr<SDL_Renderer, Destroy<SDL_DestroyRenderer>>;
using Texture = std::unique_ptr<SDL_Texture, Destroy<SDL_DestroyTexture>>;

bool is_set(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

struct Video {
  Video() {
    // Without a display SDL would draw off screen, showing nobody anything.
    if (!is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY") && !is_set("SDL_VIDEODRIVER"))
      throw std::runtime_error(
          "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set); "
          "vga monitor --terminal shows the machine in this terminal");
    // A monitor left open all day must not keep the screen saver away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Wayland's library, which SDL tries first, prints what it lacks on standard error: it is
    // tried only where it can reach a display.
    if (!is_set("SDL_VIDEODRIVER") && !wayland_reachable()) {
      if (!is_set("DISPLAY"))
        throw std::runtime_error("cannot open a window on " + displays() +
                                 ": XDG_RUNTIME_DIR is not set");
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw sdl_error("cannot open a window on " + displays());
    // SDL falls back to drawing off screen when it cannot reach the display.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!is_set("SDL_VIDEODRIVER") && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      SDL_Quit();
      throw std::runtime_error("cannot open a window on " + displays());
    }
  }
  ~Video() { SDL_Quit(); }

  // A Wayland display named by its path, or by its name under the runtime directory.
  static bool wayland_reachable() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return display && *display && (display[0] == '/' || (runtime && runtime[0] == '/'));
  }

  // The displays named in the environment, as a user would look for them.
  static std::string displays() {
    std::string named;
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"})
      if (is_set(variable))
        named +=
            (named.empty() ? "" : " or ") + std::string(variable) + "=" + std::getenv(variable);
    return named.empty() ? "the display" : named;
  }
};

// Whether the renderer is OpenGL drawn by the processor, as Mesa's llvmpipe draws it under Xvfb
// or on a remote desktop: that costs many times what SDL's own software renderer does for this
// picture, a core or more while the screen changes.
bool drawn_by_processor(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned kGlRenderer = 0x1F01;
  const char* name = get_string ? reinterpret_cast<const char*>(get_string(kGlRenderer)) : nullptr;
  return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                  std::strstr(name, "swrast"));
}

// Where F12 saves: the user's pictures directory as xdg-user-dirs names it, else the current
// directory (a monitor that a program opened has the program's).
std::string screenshot_directory() {
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string dirs_file = config && *config ? std::string(config)
                          : home            ? std::string(home) + "/.config"
                                            : std::string();
  std::ifstream dirs(dirs_file + "/user-dirs.dirs");
  const std::string key = "XDG_PICTURES_DIR=\"";
  for (std::string line; std::getline(dirs, line);) {
    if (!line.starts_with(key) || line.size() <= key.size() || line.back() != '"') continue;
    std::string dir = line.substr(key.size(), line.size() - key.size() - 1);
    if (dir.starts_with("$HOME")) dir = home ? home + dir.substr(5) : std::string();
    std::error_code error;
    if (dir.starts_with("/") && std::filesystem::is_directory(dir, error)) return dir;
  }
  // The directory may be gone from under the monitor: that is said as other failures are.
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  if (error) throw std::runtime_error("the current directory cannot be found: " + error.message());
  return current.string();
}

// A screenshot's name without its extension, by the second it was taken.
std::string screenshot_base() {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  return screenshot_directory() + "/vga-" + stamp;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The PC's key at the place of SDL's (its US layout's, as SDL names them), or nullptr.
const pc::PcKey* pc_key_of(SDL_Scancode code) {
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
    const char name[] = {char('a' + (code - SDL_SCANCODE_A)), '\0'};
    return pc::key_named(name);
  }
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) {
    const char name[] = {code == SDL_SCANCODE_0 ? '0' : char('1' + (code - SDL_SCANCODE_1)), '\0'};
    return pc::key_named(name);
  }
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12)
    return pc::key_named(("f" + std::to_string(code - SDL_SCANCODE_F1 + 1)).c_str());
  static const struct {
    SDL_Scancode code;
    const char* name;
  } kKeys[] = {
      {SDL_SCANCODE_ESCAPE, "esc"},     {SDL_SCANCODE_MINUS, "-"},
      {SDL_SCANCODE_EQUALS, "="},       {SDL_SCANCODE_BACKSPACE, "backspace"},
      {SDL_SCANCODE_TAB, "tab"},        {SDL_SCANCODE_LEFTBRACKET, "["},
      {SDL_SCANCODE_RIGHTBRACKET, "]"}, {SDL_SCANCODE_RETURN, "enter"},
      {SDL_SCANCODE_KP_ENTER, "enter"}, {SDL_SCANCODE_LCTRL, "ctrl"},
      {SDL_SCANCODE_RCTRL, "ctrl"},     {SDL_SCANCODE_SEMICOLON, ";"},
      {SDL_SCANCODE_APOSTROPHE, "'"},   {SDL_SCANCODE_GRAVE, "`"},
      {SDL_SCANCODE_LSHIFT, "shift"},   {SDL_SCANCODE_BACKSLASH, "\\"},
      {SDL_SCANCODE_COMMA, ","},        {SDL_SCANCODE_PERIOD, "."},
      {SDL_SCANCODE_SLASH, "/"},        {SDL_SCANCODE_RSHIFT, "rshift"},
      {SDL_SCANCODE_LALT, "alt"},       {SDL_SCANCODE_RALT, "alt"},
      {SDL_SCANCODE_SPACE, "space"},    {SDL_SCANCODE_HOME, "home"},
      {SDL_SCANCODE_UP, "up"},          {SDL_SCANCODE_PAGEUP, "pgup"},
      {SDL_SCANCODE_LEFT, "left"},      {SDL_SCANCODE_RIGHT, "right"},
      {SDL_SCANCODE_END, "end"},        {SDL_SCANCODE_DOWN, "down"},
      {SDL_SCANCODE_PAGEDOWN, "pgdn"},  {SDL_SCANCODE_INSERT, "insert"},
      {SDL_SCANCODE_DELETE, "delete"},
  };
  for (const auto& key : kKeys)
    if (key.code == code) return pc::key_named(key.name);
  return nullptr;
}

// Wakes the window's wait for events, from any thread.
void wake() {
  SDL_Event event{};
  event.type = SDL_USEREVENT;
  SDL_PushEvent(&event);
}

class Monitor {
 public:
  Monitor(pc::MachineFile& machine, bool square);
  ~Monitor();
  void run();

 private:
  void handle(const SDL_Event& event);
  void key_down(const SDL_KeyboardEvent& key);
  void key_up(const SDL_KeyboardEvent& key);
  void release_all();
  void queue(pc::Keystroke key);
  void load_screen(uint32_t sequence);
  void rebuild();
  void make_target(Texture& texture, int width, int height, SDL_ScaleMode scaling);
  void make_streaming(Texture& texture, int width, int height);
  void compose_by_processor(const SDL_Rect& area);
  void make_beam(const SDL_Rect& area);
  void line_by_processor(int width, int height);
  void draw_picture();
  void present(bool cursor);
  void draw_look(const SDL_Rect& over);
  void follow_refresh(uint32_t sequence, bool changed);
  void screenshot();
  void say(const std::string& message);
  void take_up_asking();
  void watch_program();
  void count_present();
  view::WindowStats window_stats() const;
  void write_stats();
  void toggle_stats();
  bool refresh_stats(int64_t now, int64_t& wake);
  void draw_stats();
  void show_title();
  std::string title() const;
  int64_t display_period_ns() const { return said_period_ns_ ? said_period_ns_ : mode_period_ns_; }
  SDL_Rect picture_rect() const;

  pc::MachineFile& machine_;
  const bool square_;
  Video video_;
  Window window_;
  Renderer renderer_;
  Texture source_;    // the picture at its own size
  Texture sharp_;     // the picture times whole factors, filtered to the window; none when square
  Texture composed_;  // the window's picture, letterboxed
  Texture lined_;     // that with the CRT's lines, where the processor draws them; else none
  // How the sharp picture is scaled where the processor composes it.
  std::optional<view::SharpScale> scale_;
  struct Beam {
    uint8_t level;  // the share of the colour that shows, of 255
    std::vector<SDL_Rect> rows;
  };
  std::vector<Beam> beam_;          // the CRT's lines over the picture
  std::vector<view::CrtRow> rows_;  // and its rows' levels, top to bottom
  RefreshCounter refreshes_{machine_};
  std::unique_ptr<pc::Screen> screen_ = std::make_unique<pc::Screen>();
  view::RgbPicture picture_;
  bool loaded_ = false, redraw_ = true, quit_ = false, lit_ = false;
  std::set<uint8_t> held_;   // the machine's keys down in this window
  bool text_typed_ = false;  // the last key down typed the keystroke its text would
  // The window's own settings, and those it shows by: a program's where it asked, for as long
  // as it and the screen it leaves are shown.
  bool own_crt_ = pc::setting_choice("VGA_LOOK", {"sharp", "crt"}) == 1;
  bool crt_ = own_crt_;
  const uint32_t own_period_ns_ = pc::setting_refresh_period("VGA_REFRESH");
  uint32_t said_period_ns_ = own_period_ns_;
  uint32_t asked_ = pc::display_asked(machine_.state()).sequence;  // the asking taken up last
  bool crt_shown_ = false;      // crt, and the picture large enough for it
  bool vsync_ = false;          // presents wait for the display's refresh
  bool software_ = false;       // SDL's own renderer, which draws with the processor
  int64_t mode_period_ns_ = 0;  // the display's own, 0 while it does not say
  uint32_t sequence_ = 0;
  int64_t period_ns_ = 1'000'000'000 / 60;
  int64_t message_until_ = 0;
  std::string title_;
  std::string message_;  // said in the title for a while, in its place
  std::string shown_title_;
  std::string caption_;  // of the program's pause, after the title
  // A frame published or the pause pressed or let go wakes the window, which meanwhile rests.
  pc::posix::WordWatch frames_{machine_.state().published_sequence, wake},
      pause_{machine_.state().pause, wake};
  // What the presents showed of the program (F8 draws it; vga status says it): the program
  // counted, the frame the loaded screen is (0: none) and the frames completed before it, and
  // whether the refreshes are followed.
  view::ShowingCount showings_;
  int counted_holder_ = 0;
  uint32_t loaded_frame_ = 0, loaded_completed_ = 0;
  bool following_ = false;
  bool stats_claimed_ = false;  // this window's counts are the machine's
  view::WindowStats written_;
  bool stats_shown_ = false, overlay_stale_ = false;
  Texture overlay_;
  std::string overlay_text_;  // what the window shows of them, "" for nothing
  int overlay_scale_ = 0;
  int64_t overlay_at_ = 0;  // when they were said
};

Monitor::Monitor(pc::MachineFile& machine, bool square) : machine_(machine), square_(square) {
  SDL_DisplayMode desktop{};
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) desktop.h = 800;
  int height = desktop.h * 3 / 4, width = height * 4 / 3;
  if (square) {
    int scale = std::max(1, height / 200);
    width = 320 * scale;
    height = 200 * scale;
  }
  // Hidden and nameless until the renderer is settled: making one may put a new window in the
  // place of the first, and nobody should find the one that goes.
  window_.reset(
      SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                       SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
  if (!window_) throw sdl_error("cannot open a window");
  renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_PRESENTVSYNC));
  if (!renderer_ || drawn_by_processor(renderer_.get())) {
    renderer_.reset();
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window's own shared memory
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
  }
  if (!renderer_) throw sdl_error("cannot draw in the window");
  SDL_RendererInfo info{};
  bool got = SDL_GetRendererInfo(renderer_.get(), &info) == 0;
  software_ = got && (info.flags & SDL_RENDERER_SOFTWARE);
  vsync_ = got && !software_ && (info.flags & SDL_RENDERER_PRESENTVSYNC);
  title_ = "vga monitor: " + machine.path();
  // A program already holding the machine asked before this window came.
  if (auto holder = machine.holder()) {
    --asked_;
    take_up_asking();
    counted_holder_ = *holder;
    showings_.restart(true);
  }
  show_title();
  SDL_ShowWindow(window_.get());
  SDL_StartTextInput();
}

Monitor::~Monitor() {
  if (stats_claimed_) view::release_window_stats(machine_.state(), getpid());
}

SDL_Rect Monitor::picture_rect() const {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
  if (square_) {
    int scale = std::max(1, std::min(w / picture_.width, h / picture_.height));
    int pw = picture_.width * scale, ph = picture_.height * scale;
    return {(w - pw) / 2, (h - ph) / 2, pw, ph};
  }
  if (w * 3 > h * 4) return {(w - h * 4 / 3) / 2, 0, h * 4 / 3, h};
  return {0, (h - w * 3 / 4) / 2, w, w * 3 / 4};
}

void Monitor::run() {
  // The refresh the last present was for: at vsync, the one it waited for; without, by the clock,
  // the one after the one before, unless the window fell behind or rested. The next present is
  // counted from it, so that the time a frame takes to draw delays none after it.
  int64_t last_refresh = 0;
  while (!quit_) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event);
    if (quit_) break;
    int64_t now = pc::posix::monotonic_ns();
    take_up_asking();
    watch_program();  // before the screen is looked at, so that it is the program's own
    caption_ = pause_caption(machine_);
    if (message_until_ && now > message_until_) message_until_ = 0;
    show_title();
    uint32_t sequence =
        std::atomic_ref(machine_.state().published_sequence).load(std::memory_order_acquire);
    bool changed = !loaded_ || sequence != sequence_;
    bool text = loaded_ && screen_->mode != pc::kModeGraphics;
    bool blink = text && view::cursor_lit(now) != lit_;
    following_ = refreshes_.counting([&] {
      take_up_asking();
      return display_period_ns();
    });
    write_stats();
    if (following_) {
      follow_refresh(sequence, changed);
      continue;
    }
    // Vsync paces the presents; the gap keeps a display without it from being drawn faster than
    // it refreshes while a program runs unpaced.
    int64_t next_present = last_refresh + period_ns_ * 3 / 4;
    int64_t wake = message_until_ ? std::min(now + kRestNs, message_until_) : now + kRestNs;
    if (text) wake = std::min(wake, (now / kBlinkNs + 1) * kBlinkNs);  // the cursor's next blink
    // Once a refresh for a while after a frame: its number follows it (the caption's).
    if (now < last_refresh + 2 * period_ns_) wake = std::min(wake, now + period_ns_);
    if (changed || redraw_ || blink) {
      if (now >= next_present) {
        bool was_lit = lit_;
        lit_ = view::cursor_lit(now);
        if (changed || (lit_ != was_lit && view::text_blinks(*screen_))) load_screen(sequence);
        count_present();
        present(lit_ && screen_->mode != pc::kModeGraphics);
        last_refresh = vsync_                                    ? pc::posix::monotonic_ns()
                       : now < last_refresh + period_ns_ * 7 / 4 ? last_refresh + period_ns_
                                                                 : now + period_ns_ / 4;
        continue;
      }
      wake = next_present;
    } else if (refresh_stats(now, wake)) {
      continue;
    }
    // An unchanged screen costs nothing: a frame or the pause wakes the window (frames_, pause_).
    int wait_ms = int(std::max<int64_t>(1, (wake - now + 999'999) / 1'000'000));
    SDL_WaitEventTimeout(nullptr, wait_ms);
  }
}

// For a program whose retraces follow the display: every refresh presented and counted. A frame
// that the program completes in the first half of a refresh shows at its end, one that it
// completes later at the next; either way once.
void Monitor::follow_refresh(uint32_t sequence, bool changed) {
  int64_t due = refreshes_.next_ns();
  int64_t period = display_period_ns();
  if (!changed && pc::posix::monotonic_ns() < due - period / 2) {
    SDL_WaitEventTimeout(nullptr, 1);
    return;
  }
  // At vsync the present waits for the refresh; not from much sooner, as a hidden window's may
  // not wait at all. Without, the clock says when the refresh is.
  int64_t shown = vsync_ ? due - period / 4 : due;
  bool was_lit = lit_;
  lit_ = view::cursor_lit(std::max(shown, pc::posix::monotonic_ns()));
  if (changed || (lit_ != was_lit && view::text_blinks(*screen_))) load_screen(sequence);
  count_present();
  pc::posix::sleep_until_monotonic(shown);
  present(lit_ && screen_->mode != pc::kModeGraphics);
  refreshes_.presented(pc::posix::monotonic_ns(), vsync_);
}

void Monitor::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      quit_ = true;
      break;
    case SDL_KEYDOWN:
      key_down(event.key);
      break;
    case SDL_KEYUP:
      key_up(event.key);
      break;
    case SDL_TEXTINPUT:
      // The characters of the user's own layout, which the PC's US keys would not give.
      if (std::exchange(text_typed_, false)) break;
      for (const char* c = event.text.text; *c; ++c)
        if (uint8_t(*c) < 128) queue(pc::character_keystroke(uint8_t(*c)));  // the PC's ASCII
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED ||
          event.window.event == SDL_WINDOWEVENT_SHOWN) {
        SDL_DisplayMode mode{};
        if (SDL_GetWindowDisplayMode(window_.get(), &mode) == 0 && mode.refresh_rate > 0)
          period_ns_ = 1'000'000'000 / mode.refresh_rate;
        mode_period_ns_ = mode.refresh_rate > 0 ? period_ns_ : 0;
      }
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && loaded_) rebuild();
      // Keys let go of elsewhere never come up here.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) release_all();
      redraw_ = true;
      break;
    case SDL_RENDER_TARGETS_RESET:
      if (loaded_) rebuild();
      break;
    case SDL_RENDER_DEVICE_RESET:  // every texture lost: made anew with the next look
      source_.reset();
      sharp_.reset();
      composed_.reset();
      lined_.reset();
      overlay_.reset();
      loaded_ = false;
      break;
  }
}

void Monitor::key_down(const SDL_KeyboardEvent& key) {
  text_typed_ = false;
  SDL_Keycode sym = key.keysym.sym;
  bool enter = sym == SDLK_RETURN || sym == SDLK_KP_ENTER;
  if (sym == SDLK_F11 || (enter && (key.keysym.mod & KMOD_ALT))) {
    if (key.repeat) return;
    bool full = SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  if (sym == SDLK_F12) {
    if (!key.repeat) screenshot();
    return;
  }
  // F8, which no program of ours reads, shows what the presents showed, as the page's does.
  if (sym == SDLK_F8) {
    if (!key.repeat) toggle_stats();
    return;
  }
  // F9, which no program of ours reads, turns the look between sharp and crt.
  if (sym == SDLK_F9) {
    if (key.repeat) return;
    own_crt_ = crt_ = !crt_;
    if (loaded_) rebuild();
    return;
  }
  // As on a PC, Pause is never the program's; F10, which no program of ours reads, steps, and
  // held down steps on at the key's repeat.
  if (sym == SDLK_PAUSE || sym == SDLK_F10) {
    if (sym == SDLK_PAUSE && key.repeat) return;
    std::string refused = sym == SDLK_PAUSE ? toggle_pause(machine_) : step_frame(machine_);
    if (!refused.empty()) say(refused);
    return;
  }
  // Every other key goes down on the machine; printable ones type as text input, the rest as the
  // PC's BIOS buffered them.
  const pc::PcKey* pc_key = pc_key_of(key.keysym.scancode);
  if (!pc_key) return;
  pc::press_key(machine_.state().keyboard, pc_key->scan);
  held_.insert(pc_key->scan);
  int modifiers = (key.keysym.mod & KMOD_SHIFT ? pc::kShift : 0) |
                  (key.keysym.mod & KMOD_CTRL ? pc::kCtrl : 0) |
                  (key.keysym.mod & KMOD_LALT ? pc::kAlt : 0);  // the right one is AltGr
  pc::Keystroke typed = pc::keystroke_of(*pc_key, modifiers);
  uint8_t character = pc::character_of(typed);
  if (character >= 32 && character < 127 && !(modifiers & (pc::kCtrl | pc::kAlt))) return;
  if (typed != 0) queue(typed);
  // SDL may still give the text of Alt and a letter: the keystroke above is that key's.
  text_typed_ = typed != 0 && pc::character_of(pc_key->plain) >= 32;
}

void Monitor::key_up(const SDL_KeyboardEvent& key) {
  const pc::PcKey* pc_key = pc_key_of(key.keysym.scancode);
  if (!pc_key || !held_.erase(pc_key->scan)) return;  // one of the window's own, or never down
  pc::release_key(machine_.state().keyboard, pc_key->scan);
}

void Monitor::release_all() {
  for (uint8_t scan : held_) pc::release_key(machine_.state().keyboard, scan);
  held_.clear();
}

void Monitor::queue(pc::Keystroke key) {
  try {
    machine_.queue_keys({&key, 1}, 0);
  } catch (const pc::MachineError&) {
    // A full buffer drops the key, as the PC's did with a beep.
  }
}

void Monitor::load_screen(uint32_t sequence) {
  loaded_completed_ = pc::frames_completed(machine_.state());  // each published before the screen
  loaded_frame_ = pc::read_published_screen(machine_.state(), *screen_);
  sequence_ = sequence;
  int width = picture_.width, height = picture_.height;
  view::render_rgb(*screen_, picture_, lit_);  // blinking characters as the cursor
  if (!source_ || width != picture_.width || height != picture_.height) {
    source_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888,
                                    SDL_TEXTUREACCESS_STREAMING, picture_.width, picture_.height));
    if (!source_) throw sdl_error("cannot make the picture");
    SDL_SetTextureScaleMode(source_.get(), SDL_ScaleModeNearest);
  }
  SDL_UpdateTexture(source_.get(), nullptr, picture_.pixels.data(), picture_.width * 4);
  loaded_ = true;
  rebuild();
}

// The sharp picture: whole factors that make it 4:3 and at least as tall as the window, so that
// filtering only ever shrinks it and no row or column comes out wider than its neighbours. Then
// the window's picture, composed once, so that presenting it again (a blink, an expose) is a
// plain copy.
void Monitor::rebuild() {
  redraw_ = true;
  SDL_Renderer* r = renderer_.get();
  bool targets = SDL_RenderTargetSupported(r);
  SDL_Rect area = picture_rect();
  crt_shown_ = crt_ && area.h >= view::kCrtLeastHeight;
  show_title();
  if (crt_shown_) make_beam(area);
  if (software_ && !square_) return compose_by_processor(area);
  if (!square_) {
    SDL_Rect rect = picture_rect();
    int down = kSharpDown * picture_.height;
    int times = std::max(1, (rect.h + down - 1) / down);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(r, &info);
    auto fits = [&](int t) {
      return (info.max_texture_width == 0 ||
              kSharpAcross * picture_.width * t <= info.max_texture_width) &&
             (info.max_texture_height == 0 || down * t <= info.max_texture_height);
    };
    while (times > 1 && !fits(times)) --times;
    if (!targets || !fits(times)) {
      sharp_.reset();  // the picture filtered straight to the window: softer, still 4:3
      SDL_SetTextureScaleMode(source_.get(), SDL_ScaleModeLinear);
    } else {
      SDL_SetTextureScaleMode(source_.get(), SDL_ScaleModeNearest);
      make_target(sharp_, kSharpAcross * picture_.width * times, down * times, SDL_ScaleModeLinear);
      SDL_SetRenderTarget(r, sharp_.get());
      SDL_RenderCopy(r, source_.get(), nullptr, nullptr);
      // The output size is the target's while there is one: the window's is asked for below.
      SDL_SetRenderTarget(r, nullptr);
    }
  }
  if (!targets) return;
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(r, &w, &h);
  make_target(composed_, w, h, SDL_ScaleModeNearest);
  SDL_SetRenderTarget(r, composed_.get());
  draw_picture();
  if (crt_shown_ && software_) {
    line_by_processor(w, h);
  } else {
    lined_.reset();
    draw_look(picture_rect());
  }
  SDL_SetRenderTarget(r, nullptr);
}

// On SDL's software renderer the multiplied picture (3200x2400 for a window 1440 high) and the
// filtering down from it took most of the window's time: the processor composes the window's
// picture itself, scaled in one pass to the same picture, with the CRT's lines multiplied in.
void Monitor::compose_by_processor(const SDL_Rect& area) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
  int down = kSharpDown * picture_.height, times = std::max(1, (area.h + down - 1) / down);
  int across = kSharpAcross * times;
  down = kSharpDown * times;
  if (!scale_ || !scale_->same(picture_.width, picture_.height, across, down, area.w, area.h))
    scale_.emplace(picture_.width, picture_.height, across, down, area.w, area.h);
  make_streaming(composed_, w, h);
  void* locked = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(composed_.get(), nullptr, &locked, &pitch) != 0)
    throw sdl_error("cannot draw the picture");
  auto* pixels = static_cast<uint8_t*>(locked);
  for (int y = 0; y < h; ++y) {  // black around the picture
    uint8_t* row = pixels + size_t(y) * pitch;
    if (y < area.y || y >= area.y + area.h) {
      std::memset(row, 0, size_t(w) * 4);
    } else {
      std::memset(row, 0, size_t(area.x) * 4);
      std::memset(row + size_t(area.x + area.w) * 4, 0, size_t(w - area.x - area.w) * 4);
    }
  }
  uint8_t* first = pixels + size_t(area.y) * pitch + size_t(area.x) * 4;
  scale_->scale(picture_.pixels.data(), reinterpret_cast<uint32_t*>(first), pitch);
  if (crt_shown_) view::crt_lines_over(first, pitch, area.w, rows_);
  SDL_UnlockTexture(composed_.get());
  sharp_.reset();
  lined_.reset();
}

void Monitor::make_streaming(Texture& texture, int width, int height) {
  int w = 0, h = 0;
  if (texture && SDL_QueryTexture(texture.get(), nullptr, nullptr, &w, &h) == 0 && w == width &&
      h == height)
    return;
  texture.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888,
                                  SDL_TEXTUREACCESS_STREAMING, width, height));
  if (!texture) throw sdl_error("cannot make the picture");
}

// SDL's software renderer multiplies a fill's pixels one at a time: the composed picture read
// back and its rows multiplied in a few vector instructions a pixel cost a third of that.
void Monitor::line_by_processor(int width, int height) {
  make_streaming(lined_, width, height);
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(lined_.get(), nullptr, &pixels, &pitch) != 0)
    throw sdl_error("cannot draw the picture");
  int read = SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_RGB888, pixels, pitch);
  SDL_Rect area = picture_rect();
  auto* first = static_cast<uint8_t*>(pixels) + size_t(area.y) * pitch + size_t(area.x) * 4;
  view::crt_lines_over(first, pitch, area.w, rows_);
  SDL_UnlockTexture(lined_.get());
  if (read != 0) throw sdl_error("cannot draw the picture");
}

void Monitor::make_target(Texture& texture, int width, int height, SDL_ScaleMode scaling) {
  int w = 0, h = 0;
  if (texture && SDL_QueryTexture(texture.get(), nullptr, nullptr, &w, &h) == 0 && w == width &&
      h == height)
    return;
  texture.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                  width, height));
  if (!texture) throw sdl_error("cannot make the picture");
  SDL_SetTextureScaleMode(texture.get(), scaling);
}

// The CRT's lines over the picture in device pixels: its rows that show less than their whole
// colour, by how much. Multiplying only those costs a part of a pass over every pixel.
void Monitor::make_beam(const SDL_Rect& area) {
  beam_.clear();
  rows_ = view::crt_rows(area.h);
  for (int y = 0; y < area.h; ++y) {
    uint8_t level = rows_[size_t(y)].level;
    if (level == 255) continue;
    auto same = std::find_if(beam_.begin(), beam_.end(), [&](auto& b) { return b.level == level; });
    if (same == beam_.end()) same = beam_.insert(beam_.end(), {level, {}});
    same->rows.push_back({area.x, area.y + y, area.w, 1});
  }
}

void Monitor::draw_picture() {
  SDL_Renderer* r = renderer_.get();
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  SDL_Rect rect = picture_rect();
  SDL_RenderCopy(r, sharp_ ? sharp_.get() : source_.get(), nullptr, &rect);
}

// The CRT's lines over part of the picture, where the look is crt.
void Monitor::draw_look(const SDL_Rect& over) {
  if (!crt_shown_) return;
  SDL_Renderer* r = renderer_.get();
  SDL_RenderSetClipRect(r, &over);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_MOD);
  for (const Beam& b : beam_) {
    SDL_SetRenderDrawColor(r, b.level, b.level, b.level, 255);
    SDL_RenderFillRects(r, b.rows.data(), int(b.rows.size()));
  }
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
  SDL_RenderSetClipRect(r, nullptr);
}

void Monitor::present(bool cursor) {
  SDL_Renderer* r = renderer_.get();
  if (composed_) {
    SDL_RenderCopy(r, lined_ ? lined_.get() : composed_.get(), nullptr, nullptr);
  } else {
    draw_picture();
    draw_look(picture_rect());
  }
  if (cursor) {
    // Drawn over the picture, so that a blink costs no rebuilding.
    SDL_Rect rect = picture_rect();
    view::Cursor c = view::text_cursor(*screen_);
    view::CursorBar at = view::cursor_bar(c);
    auto x = [&](int column) { return rect.x + column * rect.w / picture_.width; };
    auto y = [&](int line) { return rect.y + line * rect.h / picture_.height; };
    SDL_Rect bar{x(at.x), y(at.y), x(at.x + at.width) - x(at.x), y(at.y + at.height) - y(at.y)};
    SDL_SetRenderDrawColor(r, c.colour >> 16 & 0xFF, c.colour >> 8 & 0xFF, c.colour & 0xFF, 255);
    SDL_RenderFillRect(r, &bar);
    draw_look(bar);
  }
  draw_stats();
  SDL_RenderPresent(r);
  redraw_ = false;
}

void Monitor::screenshot() {
  try {
    std::string path = write_new_png(*screen_, screenshot_base());
    std::printf("vga monitor: screenshot in %s\n", path.c_str());
    std::fflush(stdout);
    say("screenshot in " + path);
  } catch (const std::exception& e) {
    say(std::string("no screenshot: ") + e.what());
  }
}

// What the window shows, as its title says it.
std::string Monitor::title() const {
  std::string title = title_;
  if (crt_ && loaded_ && !crt_shown_)
    title +=
        ", crt needs a picture " + std::to_string(view::kCrtLeastHeight) + " pixels high: sharp";
  return caption_.empty() ? title : title + ", " + caption_;
}

void Monitor::show_title() {
  std::string title = message_until_ ? "vga monitor: " + message_ : this->title();
  if (title == shown_title_) return;
  shown_title_ = title;
  SDL_SetWindowTitle(window_.get(), title.c_str());
}

void Monitor::say(const std::string& message) {
  message_ = message;
  message_until_ = pc::posix::monotonic_ns() + kMessageNs;
  show_title();
}

// A new program's display settings, where it said them; the window's own where it did not.
void Monitor::take_up_asking() {
  pc::DisplayAsked asked = pc::display_asked(machine_.state());
  if (asked.sequence == asked_) return;
  asked_ = asked.sequence;
  said_period_ns_ = asked.refresh_period_ns ? asked.refresh_period_ns : own_period_ns_;
  bool crt = asked.look == pc::Look::unasked ? own_crt_ : asked.look == pc::Look::crt;
  if (crt == crt_) return;
  crt_ = crt;
  if (loaded_) rebuild();
}

// A program that takes the machine is counted anew; the screen loaded before it is not its own.
void Monitor::watch_program() {
  std::optional<int> holder = machine_.holder();
  if (!holder || *holder == counted_holder_) return;
  counted_holder_ = *holder;
  showings_.restart(false);
  loaded_frame_ = loaded_completed_ = 0;
}

// Said of a present that shows the picture: not of one that only says the counts anew.
void Monitor::count_present() {
  showings_.presented(loaded_frame_, loaded_completed_);
  write_stats();
}

view::WindowStats Monitor::window_stats() const {
  view::WindowStats stats = showings_.stats(pc::frames_completed(machine_.state()));
  int64_t period = display_period_ns();
  stats.refresh_mhz = period > 0 ? uint32_t((1'000'000'000'000 + period / 2) / period) : 0;
  stats.shows = (following_ ? view::kShowsDisplayRate : 0) | (crt_shown_ ? view::kShowsCrt : 0);
  return stats;
}

// Into the machine, for vga status: by one window at a time, and by another once it closes (or
// was killed).
void Monitor::write_stats() {
  pc::MachineState& state = machine_.state();
  if (!stats_claimed_) {
    int32_t other = view::window_stats_monitor(state);
    bool gone = other > 0 && kill(other, 0) != 0 && errno == ESRCH;
    if (!view::claim_window_stats(state, getpid(), gone ? other : 0)) return;
    stats_claimed_ = true;
    written_ = {};
    written_.completed = ~0u;  // written at once
  }
  view::WindowStats stats = window_stats();
  if (stats == written_) return;
  view::write_window_stats(state, written_ = stats);
}

void Monitor::toggle_stats() {
  stats_shown_ = !stats_shown_;
  overlay_stale_ = true;  // shown or taken away at once, by a present that counts no showing
  overlay_at_ = 0;
}

// Presents only to say the counts anew, no more often than kStatsNs, while the picture stands;
// else says when that is due.
bool Monitor::refresh_stats(int64_t now, int64_t& wake) {
  if (!loaded_) return false;
  std::string text = stats_shown_ ? joined(view::stats_lines(window_stats())) : std::string();
  if (!overlay_stale_ && text == overlay_text_) return false;
  if (stats_shown_ && now < overlay_at_ + kStatsNs) {
    wake = std::min(wake, overlay_at_ + kStatsNs);
    return false;
  }
  present(lit_ && screen_->mode != pc::kModeGraphics);
  return true;
}

// F8's overlay, over whatever is drawn in the window's top left corner, in the ROM's 8x8
// characters at a whole scale as the window's height allows; its counts said anew once in
// kStatsNs.
void Monitor::draw_stats() {
  overlay_stale_ = false;
  if (!stats_shown_) {
    overlay_text_.clear();
    return;
  }
  SDL_Renderer* r = renderer_.get();
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(r, &w, &h);
  int scale = std::max(1, h / 480);
  int64_t now = pc::posix::monotonic_ns();
  if (!overlay_ || scale != overlay_scale_ || now >= overlay_at_ + kStatsNs) {
    overlay_at_ = now;
    std::vector<std::string> lines = view::stats_lines(window_stats());
    std::string text = joined(lines);
    if (!overlay_ || scale != overlay_scale_ || text != overlay_text_) {
      view::StatsOverlay overlay = view::stats_overlay(lines, scale);
      overlay_.reset(SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                       overlay.width, overlay.height));
      if (!overlay_) throw sdl_error("cannot make the overlay");
      SDL_SetTextureBlendMode(overlay_.get(), SDL_BLENDMODE_BLEND);
      SDL_UpdateTexture(overlay_.get(), nullptr, overlay.argb.data(), overlay.width * 4);
      overlay_text_ = text;
      overlay_scale_ = scale;
    }
  }
  SDL_Rect at{6 * scale, 6 * scale, 0, 0};
  SDL_QueryTexture(overlay_.get(), nullptr, nullptr, &at.w, &at.h);
  SDL_RenderCopy(r, overlay_.get(), nullptr, &at);
}

}  // namespace

void run_window_monitor(pc::MachineFile& machine, bool square, const std::function<void()>& shown) {
  Monitor monitor(machine, square);
  if (shown) shown();
  monitor.run();
}

}  // namespace tools
