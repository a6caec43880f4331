#include "runtime/InstallationFileNames.h"

#include <algorithm>
#include <vector>

#include "base/Text.h"

namespace outside {

namespace fs = std::filesystem;

namespace {

// The resource name as it can be shown in a message (a NUL byte as "\0").
std::string Shown(std::string_view name) {
  std::string out;
  for (char c : name) out += c == '\0' ? std::string("\\0") : std::string(1, c);
  return out;
}

[[noreturn]] void BadName(std::string_view name, const std::string& why) {
  vb::Raise(vb::kBadFileName, "Bad file name or number: '" + Shown(name) + "' " + why);
}

[[noreturn]] void Outside(std::string_view name, const std::string& why) {
  vb::Raise(vb::kPathFileAccess, "Path/File access error: '" + Shown(name) + "' " + why);
}

bool IsAbsolute(std::string_view slashed) {
  if (!slashed.empty() && slashed.front() == '/') return true;
  bool drive =
      slashed.size() >= 2 && slashed[1] == ':' &&
      ((slashed[0] >= 'A' && slashed[0] <= 'Z') || (slashed[0] >= 'a' && slashed[0] <= 'z'));
  return drive;
}

std::vector<std::string> Components(std::string_view slashed) {
  std::vector<std::string> parts;
  while (!slashed.empty()) {
    std::size_t end = slashed.find('/');
    std::string_view part = slashed.substr(0, end);
    if (!part.empty()) parts.emplace_back(part);
    slashed = end == std::string_view::npos ? std::string_view{} : slashed.substr(end + 1);
  }
  return parts;
}

// The entry of `folder` that is `name` without regard to letter case: the exact spelling if it
// exists, else the first such entry in byte order; `name` itself when there is none (or the
// folder cannot be read). `link` tells whether the entry found is a symbolic link.
struct Match {
  std::string name;
  bool link = false;
};
Match Matching(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(folder / name, ec).type();
  if (type != fs::file_type::not_found && !ec) return {name, type == fs::file_type::symlink};
  if (!fs::is_directory(folder, ec)) return {name};
  Match best;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (EqualsNoCase(entry, name) && (best.name.empty() || entry < best.name)) {
      std::error_code linkEc;
      best = {std::move(entry), it->is_symlink(linkEc)};
    }
  }
  return best.name.empty() ? Match{name} : best;
}

// `start` (absolute, free of symbolic links) followed by `rest`, with every symbolic link of
// `rest` resolved, also a dangling one, as the system would follow it when opening or creating
// the file. False for a loop or an unreadable link. Starting below a resolved folder spares
// looking at each of its components again.
bool Resolve(const fs::path& start, const fs::path& rest, fs::path& out, int& hops) {
  out = start;
  for (const fs::path& e : rest) {
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      out = out.parent_path();
      continue;
    }
    fs::path next = out / e;
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(next, ec))) {
      out = std::move(next);
      continue;
    }
    if (++hops > 40) return false;
    fs::path target = fs::read_symlink(next, ec);
    if (ec) return false;
    fs::path resolved;
    const bool ok = target.is_absolute()
                        ? Resolve(target.root_path(), target.relative_path(), resolved, hops)
                        : Resolve(out, target, resolved, hops);
    if (!ok) return false;
    out = std::move(resolved);
  }
  return true;
}

bool Inside(const fs::path& p, const fs::path& root) {
  fs::path rel = p.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

InstallationFileNames::InstallationFileNames(const fs::path& root, vb::Integer inputPermitted)
    : permitted_(inputPermitted) {
  std::error_code ec;
  root_ = fs::canonical(root, ec);
  if (ec || !fs::is_directory(root_, ec))
    vb::Raise(vb::kPathNotFound, "Path not found: '" + root.string() + "'");
}

std::string InstallationFileNames::FullPath(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) BadName(name, "holds a NUL byte");
  std::string slashed(name);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  if (IsAbsolute(slashed)) BadName(name, "is absolute; resource names are relative");

  std::vector<Match> parts;  // matched components below the root
  // Whether the components so far lead to a place inside. The root is canonical, so without a
  // link among them they do; with one, where the links lead is followed (from the root on:
  // only what lies below it can be a link).
  auto staysInside = [&] {
    bool anyLink = false;
    fs::path below;
    for (const Match& part : parts) {
      anyLink = anyLink || part.link;
      below /= part.name;
    }
    if (!anyLink) return true;
    fs::path resolved;
    int hops = 0;
    return Resolve(root_, below, resolved, hops) && Inside(resolved, root_);
  };
  {
    base::MutexLock lock(knownMu_);
    if (auto it = known_.find(slashed); it != known_.end()) {
      if (FolderWatch::Shared().Unchanged(it->second.stamps)) return it->second.path;
      known_.erase(it);
    }
  }
  FolderStamps stamps;
  bool watched = StampAncestors(stamps);
  fs::path folder = root_;
  for (const std::string& part : Components(slashed)) {
    if (part == ".") continue;
    if (part == "..") {
      if (parts.empty()) Outside(name, "leaves the installation folder");
      parts.pop_back();
      folder = folder.parent_path();
      continue;
    }
    // The folder is listed only once it is known to lie inside: a link to outside is refused
    // before anything there is read.
    if (!staysInside()) Outside(name, "leads outside the installation folder");
    watched = StampFolder(folder, stamps) && watched;
    parts.push_back(Matching(folder, part));
    folder /= parts.back().name;
  }
  if (!staysInside()) Outside(name, "leads outside the installation folder");
  const bool anyLink =
      std::any_of(parts.begin(), parts.end(), [](const Match& m) { return m.link; });
  // A name through a symbolic link depends on folders that are not watched: it is looked up
  // again each time, as is every name when the system gives no notice of changes.
  if (watched && !anyLink) Remember(slashed, folder.string(), std::move(stamps));
  return folder.string();
}

bool InstallationFileNames::StampAncestors(FolderStamps& stamps) const {
  // The root and the folders above it only for being moved or removed; the root's entries
  // are stamped where a name is looked up in it.
  for (fs::path p = root_;; p = p.parent_path()) {
    auto stamp = FolderWatch::Shared().Stamp(p.string(), FolderWatch::Scope::kItself);
    if (!stamp) return false;
    stamps.push_back(*stamp);
    if (p == p.parent_path()) return true;
  }
}

bool InstallationFileNames::StampFolder(const fs::path& folder, FolderStamps& stamps) {
  bool missing = false;
  auto stamp = FolderWatch::Shared().Stamp(folder.string(), FolderWatch::Scope::kEntries, &missing);
  if (stamp) stamps.push_back(*stamp);
  // A missing folder shows up as a change of the one above it, which is stamped already.
  return stamp || missing;
}

void InstallationFileNames::Remember(const std::string& slashed, std::string path,
                                     FolderStamps stamps) {
  base::MutexLock lock(knownMu_);
  if (known_.size() >= kMaxKnownNames) known_.clear();
  known_[slashed] = Known{std::move(path), std::move(stamps)};
}

}  // namespace outside
