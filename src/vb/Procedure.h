#pragma once
// The uniform error handling every procedure runs under: it notes its name, a failing
// statement is reported through the installed reporter and the next statement runs, a
// failing condition takes the true branch, the procedure returns normally.
//
//   vb::Procedure on{"WerteLesen"};
//   on([&] { member = vb::CInt(vars.GetVariable(name)); });  // fails: member keeps its value
//   if (on.test([&] { return x > 0; })) { ... }               // fails: true branch
//
// Nothing else in the system catches a vb::Error.

#include <functional>
#include <new>
#include <string>
#include <utility>

#include "vb/Error.h"

namespace vb {

// Receives every report: error number, description, source, procedure name. Must not throw.
using Reporter = std::function<void(double number, const std::string& description,
                                    const std::string& source, const std::string& procedure)>;

// Installs the process-wide reporter (the common error report); an empty one restores the
// default, which writes the report to standard error.
void SetReporter(Reporter reporter);
// Reports through the installed reporter; never throws.
void Report(const Error& e, const std::string& procedure);

// Turns whatever a step threw into the error the platform would raise for it.
Error CurrentError();

class Procedure {
 public:
  explicit Procedure(std::string name) : name_(std::move(name)) {}
  Procedure(const Procedure&) = delete;
  Procedure& operator=(const Procedure&) = delete;

  const std::string& name() const { return name_; }

  // Runs one statement; a failure is reported and the call returns normally.
  template <class F>
  void operator()(F&& step) {
    try {
      std::forward<F>(step)();
    } catch (...) {
      Report(CurrentError(), name_);
    }
  }

  // Evaluates a condition; a failure is reported and counts as true.
  template <class F>
  bool test(F&& condition) {
    try {
      return static_cast<bool>(std::forward<F>(condition)());
    } catch (...) {
      Report(CurrentError(), name_);
      return true;
    }
  }

 private:
  std::string name_;
};

}  // namespace vb
