// A pointer and a keyboard for a headless wlroots compositor, which has no
// input devices of its own: a client of the virtual pointer and virtual
// keyboard protocols that reads one command a line from COMMANDS (a FIFO)
// and answers on descriptor 3 "ok" once the compositor has taken it, or
// "error"; "ready" first.
//   move X Y     the pointer to (X, Y) of an output of WIDTH x HEIGHT
//   click        the left button pressed and released
//   key CODE     an evdev key code pressed and released
// It stays connected until its input ends: a keyboard that came and went
// would make the compositor move the focus by itself.
// Usage: ovel_wayland_input WIDTH HEIGHT COMMANDS (WAYLAND_DISPLAY names
// the compositor).
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

constexpr std::uint32_t kLeftButton = 0x110;  // BTN_LEFT
constexpr std::uint32_t kKeymapFormatXkbV1 = 1;

struct Globals {
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
};

void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  auto* globals = static_cast<Globals*>(data);
  if (!globals->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    globals->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    globals->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

void withdrawn(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kListener{announced, withdrawn};

// A US layout the compositor completes from its own keyboard data.
const char kKeymap[] =
    "xkb_keymap {\n"
    "  xkb_keycodes { include \"evdev+aliases(qwerty)\" };\n"
    "  xkb_types { include \"complete\" };\n"
    "  xkb_compat { include \"complete\" };\n"
    "  xkb_symbols { include \"pc+us+inet(evdev)\" };\n"
    "};\n";

bool sendKeymap(zwp_virtual_keyboard_v1* keyboard) {
  int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, kKeymap, sizeof kKeymap) != static_cast<ssize_t>(sizeof kKeymap)) return false;
  zwp_virtual_keyboard_v1_keymap(keyboard, kKeymapFormatXkbV1, fd, sizeof kKeymap);
  close(fd);
  return true;
}

std::uint32_t now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT COMMANDS\n", argv[0]);
    return 2;
  }
  FILE* answers = fdopen(3, "w");
  if (!answers) {
    std::fprintf(stderr, "descriptor 3 is not open for the answers\n");
    return 2;
  }
  auto answer = [answers](const char* text) {
    std::fprintf(answers, "%s\n", text);
    std::fflush(answers);
  };
  auto width = static_cast<std::uint32_t>(std::atoi(argv[1]));
  auto height = static_cast<std::uint32_t>(std::atoi(argv[2]));
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "no Wayland compositor\n");
    return 1;
  }
  Globals globals;
  wl_registry_add_listener(wl_display_get_registry(display), &kListener, &globals);
  wl_display_roundtrip(display);
  if (!globals.seat || !globals.pointers || !globals.keyboards) {
    std::fprintf(stderr, "the compositor offers no virtual pointer or keyboard\n");
    return 1;
  }
  auto* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointers, globals.seat);
  auto* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.keyboards, globals.seat);
  if (!sendKeymap(keyboard)) return 1;
  wl_display_roundtrip(display);
  std::ifstream commands(argv[3]);
  answer("ready");

  std::string line;
  while (std::getline(commands, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "move") {
      std::uint32_t x = 0, y = 0;
      words >> x >> y;
      zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), x, y, width, height);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (command == "click") {
      zwlr_virtual_pointer_v1_button(pointer, now(), kLeftButton, WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(pointer);
      wl_display_roundtrip(display);
      usleep(50 * 1000);
      zwlr_virtual_pointer_v1_button(pointer, now(), kLeftButton, WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (command == "key") {
      std::uint32_t code = 0;
      words >> code;
      zwp_virtual_keyboard_v1_key(keyboard, now(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
      wl_display_roundtrip(display);
      usleep(30 * 1000);
      zwp_virtual_keyboard_v1_key(keyboard, now(), code, WL_KEYBOARD_KEY_STATE_RELEASED);
    } else {
      answer("error");
      continue;
    }
    answer(wl_display_roundtrip(display) >= 0 ? "ok" : "error");
  }
  wl_display_disconnect(display);
  return 0;
}
