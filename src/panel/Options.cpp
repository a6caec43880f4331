/*
 * Holds the usage text and reads the command line in a single pass from left to right. Each
 * argument sets a field of Options, taking the following argument as well where it needs a value.
 * The first wrong one ends the pass with a reason and no options.
 */
#include "panel/Options.h"

namespace panel {

const char* const kUsage =
    "usage: xtavolin-panel [--install DIR] [--resolution 800|1024|1280] [--fullscreen]\n"
    "                      [--screenshot FILE] [--script FILE] [--library FILE]\n"
    "                      [--web ADDRESS:PORT] [--no-window] [--no-exit] [--version]\n"
    "  --install DIR      the installation (default: a copy of the demo installation in the\n"
    "                     user's data folder, made on the first run)\n"
    "  --resolution N     the screen resolution the presets screen lays itself out for\n"
    "                     (default: runtime.ini's, else the largest that fits the screen)\n"
    "  --fullscreen       the window covers the whole screen\n"
    "  --screenshot FILE  render the screen to a PNG file and exit (needs no display)\n"
    "  --script FILE      run host script commands in the window\n"
    "  --library FILE     the control library (default: Tavolin.so beside this program)\n"
    "  --web ADDRESS:PORT serve the screen to browsers over HTTPS there (default: runtime.ini's\n"
    "                     [web] listen; none without it)\n"
    "  --no-window        open no window: the screen is served to browsers only (needs --web or\n"
    "                     [web] listen)\n"
    "  --no-exit          the EXIT key never closes the panel, whatever runtime.ini says (a\n"
    "                     kiosk)\n"
    "  --version          print the version and exit\n";

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error) {
  Options o;
  // The reason is dropped when the caller passes a null `error`.
  auto fail = [&](std::string why) -> std::optional<Options> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves i onto it, so the loop does not read it as an option. When
    // it is absent or empty, i and out stay as they were.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size() || args[i + 1].empty()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      // Does not end the pass: an unknown argument after --help still fails.
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--fullscreen") {
      o.fullscreen = true;
    } else if (a == "--no-window") {
      o.noWindow = true;
    } else if (a == "--no-exit") {
      o.noExit = true;
    } else if (a == "--web") {
      if (!value(o.web)) return fail(a + " needs a value");
    } else if (a == "--install" || a == "--screenshot" || a == "--script" || a == "--library") {
      if (!value(v)) return fail(a + " needs a value");
      // An option given twice keeps its last value. `a` still names the option here, although i
      // has moved on.
      if (a == "--install") o.install = v;
      if (a == "--screenshot") o.screenshot = v;
      if (a == "--script") o.script = v;
      if (a == "--library") o.library = v;
    } else if (a == "--resolution") {
      if (!value(v)) return fail(a + " needs a value");
      // Only these exact texts pass, so stoi below cannot throw and 0 keeps meaning that no
      // resolution was given.
      if (v != "800" && v != "1024" && v != "1280")
        return fail("--resolution takes 800, 1024 or 1280, not '" + v + "'");
      o.resolution = std::stoi(v);
    } else {
      return fail("unknown argument '" + a + "'");
    }
  }
  // Combinations are not checked here: --no-window passes without --web, since runtime.ini may
  // name the address.
  return o;
}

}  // namespace panel
