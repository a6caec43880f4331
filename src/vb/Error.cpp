/*
 * Carries a failure from the statement that raised it to the installed reporter. Raise throws an
 * Error, CurrentError turns whatever a handler has caught back into an Error, and Report hands it
 * on. The reporter is shared by the whole process and no lock guards it, so it must not be
 * replaced while another thread may report.
 */
#include "vb/Error.h"

#include <iostream>
#include <new>
#include <stdexcept>

#include "vb/Procedure.h"

namespace vb {

// Has no text for an unlisted number, so such an error carries an empty description unless the
// caller of Raise passes one.
std::string StandardDescription(std::int32_t number) {
  switch (number) {
    case 5:
      return "Invalid procedure call or argument";
    case 6:
      return "Overflow";
    case 7:
      return "Out of memory";
    case 9:
      return "Subscript out of range";
    case 11:
      return "Division by zero";
    case 13:
      return "Type mismatch";
    case 52:
      return "Bad file name or number";
    case 53:
      return "File not found";
    case 57:
      return "Device I/O error";
    case 61:
      return "Disk full";
    case 70:
      return "Permission denied";
    case 75:
      return "Path/File access error";
    case 76:
      return "Path not found";
    case 91:
      return "Object variable or With block variable not set";
    case 94:
      return "Invalid use of Null";
    case 340:
      return "Control array element doesn't exist";
    case 429:
      return "ActiveX component can't create object";
    case 438:
      return "Object doesn't support this property or method";
    default:
      return {};
  }
}

void Raise(std::int32_t number, std::string description, std::string source) {
  if (description.empty()) description = StandardDescription(number);
  throw Error{number, std::move(description), std::move(source)};
}

namespace {

void DefaultReporter(double number, const std::string& description, const std::string& source,
                     const std::string& procedure) {
  std::cerr << "error " << number << " | " << description << " | " << source << " | " << procedure
            << '\n';
}

// A local static is built on first use, so the reporter exists even when another file's static
// initializer installs or calls it.
Reporter& InstalledReporter() {
  static Reporter reporter = DefaultReporter;
  return reporter;
}

}  // namespace

void SetReporter(Reporter reporter) {
  // Calling an empty std::function throws, and Report would swallow that, so every report would
  // vanish unnoticed.
  InstalledReporter() = reporter ? std::move(reporter) : Reporter(DefaultReporter);
}

void Report(const Error& e, const std::string& procedure) {
  try {
    InstalledReporter()(static_cast<double>(e.number), e.description, e.source, procedure);
  } catch (...) {
    // A report that cannot be delivered is lost; the procedure goes on all the same.
  }
}

Error CurrentError() {
  try {
    // Rethrows the exception being handled; outside a catch block this would end the program.
    throw;
  } catch (const Error& e) {
    // bad_alloc derives from std::exception, so its handler must stay ahead of that one.
    return e;
  } catch (const std::bad_alloc&) {
    return Error{kOutOfMemory, StandardDescription(kOutOfMemory), kSource};
  } catch (const std::exception& e) {
    return Error{kInvalidCall, e.what(), kSource};
  } catch (...) {
    return Error{kInvalidCall, StandardDescription(kInvalidCall), kSource};
  }
}

}  // namespace vb
