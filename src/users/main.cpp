// xtavolin-users [--install DIR] [--password-stdin] COMMAND: the users of an installation, in
// its Users/users.json. Exit status:
//   0  done
//   2  wrong program arguments (command, name or level not allowed)
//   3  the installation is missing, or the user file is unusable or cannot be written
//   4  the user is unknown, or (add) exists already
//   5  no usable password (empty, longer than 1024 bytes, the two differ, none to read)

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/Journal.h"
#include "engines/users/Rights.h"
#include "engines/users/UserFile.h"
#include "users/Password.h"
#include "vb/Error.h"

namespace {

namespace fs = std::filesystem;

// The limits quoted here are plain text, while the checks use ValidLevel, ValidName and the
// password reader, so a change there must be repeated here.
constexpr const char* kUsage =
    "usage: xtavolin-users [--install DIR] [--password-stdin] COMMAND\n"
    "commands:\n"
    "  add NAME --level N   a new user with the password level N (0..5)\n"
    "  passwd NAME          a new password for the user\n"
    "  set-level NAME N     the user's password level becomes N (0..5)\n"
    "  remove NAME          the user is removed\n"
    "  list                 name, level, created and changed time (UTC) of each user\n"
    "options:\n"
    "  --install DIR     the installation root (default: $XTAVOLIN_INSTALL, else the current\n"
    "                    folder); the users are in DIR/Users/users.json\n"
    "  --password-stdin  read the password from one line of standard input (for scripts);\n"
    "                    else it is asked on the terminal without echo, twice\n"
    "  --version         the program's version\n"
    "names are 1..32 letters, digits, '.', '_' or '-'; passwords 1..1024 bytes\n"
    "exit status: 0 done, 2 wrong arguments, 3 installation missing or user file unusable,\n"
    "  4 unknown user or user exists, 5 bad password input\n";

// Scripts can depend on these numbers, which the usage text lists too, so they must keep their
// values; 1 is not used.
enum Exit {
  kExitOk = 0,
  kExitArguments = 2,
  kExitInstallation = 3,
  kExitUser = 4,
  kExitPassword = 5,
};

// What Parse has collected, not yet checked against the command: a --level given with `list` is
// accepted there and refused by Command.
struct Arguments {
  std::string installation;
  bool passwordStdin = false;
  // Optional, so that a missing --level differs from an empty one: the first makes the arguments
  // of `add` wrong, the second is refused by ParseLevel.
  std::optional<std::string> level;  // the value of --level
  std::vector<std::string> words;    // the command and its operands
};

// Hands the status back, so a caller can report and leave in one statement.
int Fail(int status, const std::string& message, bool usage = false) {
  std::cerr << "xtavolin-users: " << message << '\n';
  if (usage) std::cerr << kUsage;
  return status;
}

// The arguments, or the exit status for wrong ones (-1: --help was shown).
std::optional<Arguments> Parse(int argc, char** argv, int& status) {
  Arguments a;
  const char* env = std::getenv("XTAVOLIN_INSTALL");
  // An unset and an empty variable both mean the current folder; --install replaces either in the
  // loop.
  a.installation = env && *env ? env : fs::current_path().string();
  // Options may stand before, between or after the words. A repeated --install or --level replaces
  // the earlier value, and the argument after either is taken as it is, even when it begins with
  // '-'.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      // No arguments together with status 0 makes main end at once as a success.
      status = kExitOk;
      return std::nullopt;
    } else if (arg == "--version") {
      std::cout << "xtavolin-users " XT_VERSION "\n";
      status = kExitOk;
      return std::nullopt;
    } else if (arg == "--password-stdin") {
      a.passwordStdin = true;
    } else if ((arg == "--install" || arg == "--level") && i + 1 < argc) {
      (arg == "--install" ? a.installation : a.level.emplace()) = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      // An --install or --level at the very end arrives here as well, since the branch above needs
      // a value after it. So does a negative level: in `set-level NAME -1` the last word is taken
      // for an option.
      status = Fail(kExitArguments, "unknown option or missing value '" + arg + "'", true);
      return std::nullopt;
    } else {
      a.words.push_back(arg);
    }
  }
  return a;
}

// 0..5 from its digit, or nothing.
std::optional<int> ParseLevel(const std::string& text) {
  // Exactly one digit is wanted, so "", "05" and "+3" fail here; "7" gets through as 7 and is left
  // to ValidLevel.
  if (text.size() != 1 || text[0] < '0' || text[0] > '9') return std::nullopt;
  const int level = text[0] - '0';
  return users::ValidLevel(level) ? std::optional<int>(level) : std::nullopt;
}

// The exit status a raised error of the user file stands for.
int StatusOf(const vb::Error& e) {
  // Every number not listed here counts as trouble with the installation, so a new kind of error
  // with another meaning needs its own line.
  if (e.number == users::kErrUnknownUser || e.number == users::kErrUserExists) return kExitUser;
  if (e.number == users::kErrBadArgument) return kExitArguments;
  return kExitInstallation;
}

// Runs one command. Those that change something load the file, change the list in memory and then
// call Save, so leaving before Save keeps the file on disk as it was. Errors raised on the way are
// not handled here but turned into an exit status by main.
class Command {
 public:
  explicit Command(const Arguments& a) : a_(a) {}

  int Run() {
    // The conditional yields a temporary string, whose life the reference extends to the end of
    // Run.
    const std::string& verb = a_.words.empty() ? std::string() : a_.words[0];
    if (verb == "list" && Operands(0)) return List();
    if (verb == "add" && Operands(1) && a_.level) return Add();
    if (verb == "passwd" && Operands(1)) return Passwd();
    if (verb == "set-level" && Operands(2)) return SetLevel();
    if (verb == "remove" && Operands(1)) return Remove();
    if (verb.empty()) return Fail(kExitArguments, "no command given", true);
    // Reached by an unknown command and by a known one with the wrong operands, such as `add NAME`
    // without --level.
    return Fail(kExitArguments, "wrong arguments for '" + verb + "'", true);
  }

 private:
  bool Operands(std::size_t n) const {
    // The size is compared first, so words[0] exists when it is read. `passwd NAME --level 3` has
    // the right number of words but is refused, because only `add` takes the option.
    return a_.words.size() == n + 1 && (a_.words[0] == "add" || !a_.level);
  }
  // Needs a successful Operands(1) or Operands(2) before it, as the index is not checked.
  const std::string& Name() const { return a_.words[1]; }

  // The user file; missing is an empty list for list and add.
  users::UserFile Open(bool missingIsEmpty) const {
    return missingIsEmpty ? users::UserFile::LoadOrEmpty(a_.installation)
                          : users::UserFile::Load(a_.installation);
  }

  int ReadPassword(bool twice, users_cli::Secret& secret) const {
    // `twice` counts only on the terminal; from standard input one line is read and nothing is
    // compared.
    const users_cli::ReadResult r = a_.passwordStdin
                                        ? users_cli::ReadLine(STDIN_FILENO, secret)
                                        : users_cli::AskTerminal(STDIN_FILENO, twice, secret);
    if (r == users_cli::ReadResult::kRead) return kExitOk;
    return Fail(kExitPassword, users_cli::Describe(r));
  }

  int List() {
    // Without a user file only the heading is printed, and the status is 0.
    users::UserFile file = Open(true);
    std::printf("%-32s %-5s %-20s %s\n", "NAME", "LEVEL", "CREATED", "CHANGED");
    for (const users::User& u : file.Users())
      std::printf("%-32s %-5d %-20s %s\n", u.name.c_str(), u.level, u.created.c_str(),
                  u.changed.c_str());
    return kExitOk;
  }

  int Add() {
    const std::optional<int> level = ParseLevel(*a_.level);
    if (!level) return Fail(kExitArguments, "the level '" + *a_.level + "' is not 0..5");
    users::UserFile file = Open(true);
    // Asked before the password, so nobody types one twice for a name that is taken.
    if (file.Find(Name())) return Fail(kExitUser, "the user '" + Name() + "' exists");
    // Its destructor wipes the password on each way out, also when a vb::Error passes through on
    // its way to main.
    users_cli::Secret password;
    // kExitOk is 0, so any other value is a failure that ReadPassword has already reported.
    if (int s = ReadPassword(true, password)) return s;
    file.Add(Name(), *level, password.View());
    file.Save();
    // Comes after Save, so a failed write is not announced as done.
    std::cout << "xtavolin-users: added '" << Name() << "' with level " << *level << '\n';
    return kExitOk;
  }

  int Passwd() {
    users::UserFile file = Open(false);
    // As in Add, the name is looked up before the password is asked.
    if (!file.Find(Name())) return Fail(kExitUser, "no user '" + Name() + "'");
    users_cli::Secret password;
    if (int s = ReadPassword(true, password)) return s;
    file.SetPassword(Name(), password.View());
    file.Save();
    std::cout << "xtavolin-users: new password for '" << Name() << "'\n";
    return kExitOk;
  }

  int SetLevel() {
    const std::optional<int> level = ParseLevel(a_.words[2]);
    if (!level) return Fail(kExitArguments, "the level '" + a_.words[2] + "' is not 0..5");
    users::UserFile file = Open(false);
    // No lookup first, as there is no prompt to spare the user; an error raised here reaches main.
    file.SetLevel(Name(), *level);
    file.Save();
    std::cout << "xtavolin-users: '" << Name() << "' has level " << *level << '\n';
    return kExitOk;
  }

  int Remove() {
    users::UserFile file = Open(false);
    file.Remove(Name());
    file.Save();
    std::cout << "xtavolin-users: removed '" << Name() << "'\n";
    return kExitOk;
  }

  // Only a reference, so the arguments must outlive the command; main holds them until Run has
  // returned.
  const Arguments& a_;
};

}  // namespace

int main(int argc, char** argv) {
  // Comes before Parse, which can already write to standard error.
  journal::PrefixStandardErrorForTheJournal();
  int status = kExitOk;
  const std::optional<Arguments> a = Parse(argc, argv, status);
  if (!a) return status;
  // A second word is taken for a name whatever the command is, so `list` followed by a word that
  // is no valid name gets this message, not the one about wrong arguments.
  if (a->words.size() > 1 && !users::ValidName(a->words[1]))
    return Fail(kExitArguments, "the name '" + a->words[1] +
                                    "' is not allowed (1..32 letters, digits, '.', '_', '-')");
  struct stat st {};
  // stat follows links, so a link to a folder is accepted as the installation.
  if (::stat(a->installation.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Fail(kExitInstallation, "the installation '" + a->installation + "' is missing");
  // Root writes the user file only where no other account could swap it for a link meanwhile.
  const bool writes = !a->words.empty() && a->words[0] != "list";
  // The effective user decides, as it is the one whose rights the write would use; `list` only
  // reads and skips the check.
  if (writes && geteuid() == 0) {
    if (const std::string problem = users::RootWriteProblem(a->installation); !problem.empty())
      return Fail(kExitInstallation, "refusing the installation: " + problem);
  }
  try {
    return Command(*a).Run();
  } catch (const vb::Error& e) {
    // Refusals the commands find themselves return through Fail above; this is for errors raised
    // further down, whose description becomes the message.
    return Fail(StatusOf(e), e.description);
  }
}
