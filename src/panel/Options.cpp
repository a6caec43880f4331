#include "panel/Options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <map>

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

namespace {

// The options without a value and what each switches on.
struct Switch {
  QStringList names;
  bool Options::*field;
};
const Switch kSwitches[] = {
    {{"h", "help"}, &Options::help},        {{"version"}, &Options::version},
    {{"fullscreen"}, &Options::fullscreen}, {{"no-window"}, &Options::noWindow},
    {{"no-exit"}, &Options::noExit},
};
// The options that take a value; the value is checked and stored by ParseOptions.
const char* const kValued[] = {"install", "resolution", "screenshot", "script", "library", "web"};

// The option an argument names, without its dashes and value ("colour" from "--colour=x").
QString Named(const std::string& argument) {
  QString bare = QString::fromStdString(argument).section('=', 0, 0);
  while (bare.startsWith('-')) bare.remove(0, 1);
  return bare;
}

bool IsSwitch(const QString& name) {
  for (const Switch& s : kSwitches)
    if (s.names.contains(name)) return true;
  return false;
}

// The reason in our words for a command line that `parser` refused.
std::string Refused(const QCommandLineParser& parser, const std::vector<std::string>& args) {
  const QStringList unknown = parser.unknownOptionNames();
  for (const std::string& a : args) {
    if (!a.starts_with('-')) continue;  // a value
    const bool switchWithValue = a.find('=') != std::string::npos && IsSwitch(Named(a));
    if (unknown.contains(Named(a)) || switchWithValue) return "unknown argument '" + a + "'";
  }
  // A valued option at the end, the only place where its value can be missing.
  if (!args.empty() && !IsSwitch(Named(args.back()))) return args.back() + " needs a value";
  return parser.errorText().toStdString();
}

// A "--" where an option stands: the parser would take what follows as no option, we take no
// such arguments at all. Null when there is none.
const std::string* EndOfOptions(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") return &args[i];
    const bool valueFollows = args[i].starts_with('-') && args[i].find('=') == std::string::npos &&
                              !IsSwitch(Named(args[i]));
    if (valueFollows) ++i;
  }
  return nullptr;
}

}  // namespace

// Parsed with QCommandLineParser::parse(), which needs no application object: the options
// choose the platform the application is then made for.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<Options> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const Switch& s : kSwitches) parser.addOption(QCommandLineOption(s.names));
  for (const char* name : kValued) parser.addOption(QCommandLineOption(name, {}, "value"));
  QStringList arguments{"xtavolin-panel"};
  for (const std::string& a : args) arguments << QString::fromStdString(a);
  if (!parser.parse(arguments)) return fail(Refused(parser, args));
  if (const std::string* end = EndOfOptions(args)) return fail("unknown argument '" + *end + "'");
  if (!parser.positionalArguments().isEmpty())
    return fail("unknown argument '" + parser.positionalArguments().first().toStdString() + "'");

  Options o;
  for (const Switch& s : kSwitches) o.*s.field = parser.isSet(s.names.first());
  std::map<std::string, std::string> values;
  for (const char* name : kValued) {
    if (!parser.isSet(name)) continue;
    const std::string v = parser.value(name).toStdString();
    if (v.empty()) return fail(std::string("--") + name + " needs a value");
    values[name] = v;
  }
  if (values.count("install")) o.install = values["install"];
  o.screenshot = values["screenshot"];
  o.script = values["script"];
  o.library = values["library"];
  o.web = values["web"];
  if (values.count("resolution")) {
    const std::string& v = values["resolution"];
    if (v != "800" && v != "1024" && v != "1280")
      return fail("--resolution takes 800, 1024 or 1280, not '" + v + "'");
    o.resolution = std::stoi(v);
  }
  return o;
}

}  // namespace panel
