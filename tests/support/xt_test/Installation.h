#pragma once
// A test installation for the host and library tests: a copy of the demo installation in a
// fresh temporary folder with a runtime.ini of the test's choosing.

#include <string>
#include <string_view>

#include "xt_test/Host.h"

namespace xt_test {

// The host variables of a line of machines whose designations are machine 1..5 and 7, for
// the resolution `aufloesung`.
inline std::string RuntimeIni(int aufloesung = 1280, std::string_view extraVariables = {}) {
  std::string s =
      "[runtime]\n"
      "input_permitted = 1\n"
      "[variables]\n"
      "parameter<.aufloesung> = Integer " +
      std::to_string(aufloesung) +
      "\n"
      "Ch-1.param_client<.arabisch> = Boolean False\n"
      "parameter<.maschinenbez_1> = String \"PressA\"\n"
      "parameter<.maschinenbez_2> = String \"PressB\"\n"
      "parameter<.maschinenbez_3> = String \"Wrapper\"\n"
      "parameter<.maschinenbez_4> = String \"Labeler\"\n"
      "parameter<.maschinenbez_5> = String \"Stacker\"\n"
      "parameter<.maschinenbez_7> = String \"Wrapper\"\n";
  s += extraVariables;
  s += "[texts.en]\nTavolin.0 = \"Presets\"\n";
  return s;
}

class Installation : public DemoCopy {
 public:
  explicit Installation(const std::string& runtimeIni = RuntimeIni()) {
    Write("runtime.ini", runtimeIni);
  }
};

}  // namespace xt_test
