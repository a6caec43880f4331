#pragma once
// The lines of a text file, the last first, read backwards from its end in pieces: a reader of
// a log that only needs its last records reads only those, however long the log has grown.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/Files.h"

namespace outside {

// What a reader does with a line: go on to the one before it, or stop.
enum class LineVerdict { Next, Stop };
using LineReader = std::function<LineVerdict(std::string_view line)>;

inline constexpr std::size_t kLinePiece = 64 * 1024;      // bytes read at a time
inline constexpr std::size_t kLongestLine = 1024 * 1024;  // longer lines are passed over

// Gives `reader` the lines of the file, the last first, each without its line break (and a CR
// before it), until it says Stop or the file's first line is given. A last line without a line
// break is given too; one longer than kLongestLine is passed over, so memory stays bounded.
// False when the file cannot be read (missing, a folder, a read fault on the way); the lines
// given before a read fault stand.
bool EachLineFromTheEnd(FileSystem& files, const std::string& path, const LineReader& reader,
                        std::size_t piece = kLinePiece);

// The same for a text in memory.
void EachLineFromTheEnd(std::string_view text, const LineReader& reader);

}  // namespace outside
