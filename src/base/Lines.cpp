#include "base/Lines.h"

#include <algorithm>
#include <cstdint>

namespace outside {

namespace {

// Collects the pieces of a file from its end and hands out its lines, the last first.
class BackwardLines {
 public:
  explicit BackwardLines(const LineReader& reader) : reader_(reader) {}

  // Takes the piece in front of what was taken so far; Stop when the reader is done. `first`:
  // the piece starts the file, so the text in front of its first line break is a whole line.
  LineVerdict Take(std::string_view piece, bool first) {
    for (std::size_t end = piece.size(); end > 0;) {
      const std::size_t brk = piece.rfind('\n', end - 1);
      if (brk == std::string_view::npos) {
        Carry(piece.substr(0, end));
        break;
      }
      Carry(piece.substr(brk + 1, end - brk - 1));
      if (Give() == LineVerdict::Stop) return LineVerdict::Stop;
      end = brk;
    }
    if (first) return Give();
    return LineVerdict::Next;
  }

 private:
  // Puts `front` in front of the line being collected; an overlong line is dropped whole.
  void Carry(std::string_view front) {
    if (overlong_) return;
    if (line_.size() + front.size() > kLongestLine) {
      overlong_ = true;
      line_.clear();
      return;
    }
    line_.insert(0, front);
  }

  // Hands out the line collected; the next one starts empty.
  LineVerdict Give() {
    const bool skip = overlong_ || (atEnd_ && line_.empty());
    atEnd_ = false;
    overlong_ = false;
    std::string line;
    line.swap(line_);
    if (skip) return LineVerdict::Next;
    std::string_view v = line;
    if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
    return reader_(v);
  }

  const LineReader& reader_;
  std::string line_;  // the end of a line whose start lies in a piece not yet taken
  bool overlong_ = false;
  bool atEnd_ = true;  // the text after the file's last line break is no line when empty
};

}  // namespace

bool EachLineFromTheEnd(FileSystem& files, const std::string& path, const LineReader& reader,
                        std::size_t piece) {
  piece = std::max<std::size_t>(piece, 1);
  // The last piece with the file's size in one read; the ones before it as far as needed.
  const FilePart last = files.ReadEnd(path, piece);
  if (!last.read || last.bytes.size() != std::min<std::uint64_t>(last.size, piece)) return false;
  BackwardLines lines(reader);
  std::uint64_t end = last.size - last.bytes.size();
  if (last.size == 0 || lines.Take(last.bytes, end == 0) == LineVerdict::Stop) return true;
  while (end > 0) {
    const std::uint64_t begin = end > piece ? end - piece : 0;
    const FilePart p = files.ReadPart(path, begin, static_cast<std::size_t>(end - begin));
    if (!p.read || p.bytes.size() != end - begin) return false;
    if (lines.Take(p.bytes, begin == 0) == LineVerdict::Stop) break;
    end = begin;
  }
  return true;
}

void EachLineFromTheEnd(std::string_view text, const LineReader& reader) {
  if (!text.empty()) BackwardLines(reader).Take(text, true);
}

}  // namespace outside
