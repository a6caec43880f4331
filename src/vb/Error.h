#pragma once
// The run-time error of the system: every failing statement raises one, and only a
// procedure's error scope (Procedure.h) catches it.

#include <cstdint>
#include <string>

namespace vb {

// Standard error numbers the code raises or reports.
enum ErrNum : std::int32_t {
  kInvalidCall = 5,         // "Invalid procedure call or argument"
  kOverflow = 6,            // "Overflow"
  kOutOfMemory = 7,         // "Out of memory"
  kSubscript = 9,           // "Subscript out of range"
  kDivisionByZero = 11,     // "Division by zero"
  kTypeMismatch = 13,       // "Type mismatch"
  kBadFileName = 52,        // "Bad file name or number"
  kFileNotFound = 53,       // "File not found"
  kDeviceIO = 57,           // "Device I/O error"
  kDiskFull = 61,           // "Disk full"
  kPermissionDenied = 70,   // "Permission denied"
  kPathFileAccess = 75,     // "Path/File access error"
  kPathNotFound = 76,       // "Path not found"
  kObjectNotSet = 91,       // "Object variable or With block variable not set"
  kInvalidNull = 94,        // "Invalid use of Null"
  kCantCreateObject = 429,  // "ActiveX component can't create object"
  kNoArrayElement = 340,    // "Control array element 'N' doesn't exist"
  kNoMember = 438,          // "Object doesn't support this property or method"
};

// Source text of errors raised by the system's own code.
inline constexpr const char* kSource = "XTavolin";

struct Error {
  std::int32_t number = 0;
  std::string description;
  std::string source = kSource;
};

// The standard description of a number ("" for numbers without one).
std::string StandardDescription(std::int32_t number);

// Raises the error `number` with its standard description, or with `description` when given.
[[noreturn]] void Raise(std::int32_t number, std::string description = {},
                        std::string source = kSource);

}  // namespace vb
