#pragma once
// The panel's command line and exit codes.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace panel {

// Exit codes of xtavolin-panel.
enum Exit : int {
  kExitOk = 0,
  kExitUsage = 2,         // wrong arguments, unreadable or malformed script
  kExitInstallation = 3,  // no installation, unusable runtime.ini, demo copy not made or read
  kExitLibrary = 4,       // the control library is missing or cannot be loaded
  kExitControl = 5,       // the presets control could not be created
  kExitScreenshot = 6,    // the screenshot could not be written
  kExitDisplay = 7,       // no display to open the window on, or it does not answer
  kExitWeb = 8,           // the web view cannot start (certificate, key, address)
};

struct Options {
  std::optional<std::filesystem::path> install;  // none: the demo copy in the user's data folder
  int resolution = 0;                            // 800, 1024, 1280; 0 leaves the host variable
  bool fullscreen = false;
  std::filesystem::path screenshot;  // render to this PNG and exit
  std::filesystem::path script;      // host script commands to run in the window
  std::filesystem::path library;     // Tavolin.so; empty: beside the program
  std::string web;                   // "ADDRESS:PORT" the web view listens on; "" runtime.ini's
  bool noWindow = false;             // no window: the screen is served to browsers only
  bool noExit = false;               // EXIT never closes the panel (a kiosk)
  bool help = false;
  bool version = false;
};

extern const char* const kUsage;

// Reads the arguments (without the program name). Raises nothing: a wrong argument gives
// none with the reason in *error.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error);

}  // namespace panel
