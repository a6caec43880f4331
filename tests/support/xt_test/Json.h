#pragma once
// A small JSON reader for the host's dump: objects, arrays, strings, numbers, true, false,
// null. Enough to look elements up by name and index; a malformed text throws.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xt_test {

struct Json {
  enum class Art { Null, Bool, Zahl, Text, Liste, Objekt } art = Art::Null;
  bool wahr = false;
  double zahl = 0;
  std::string text;
  std::vector<Json> liste;
  std::map<std::string, Json> felder;

  // The member `name`; a missing member fails the test and gives null.
  const Json& operator[](const std::string& name) const {
    static const Json kNull;
    auto it = felder.find(name);
    if (it == felder.end()) {
      ADD_FAILURE() << "no member \"" << name << "\"";
      return kNull;
    }
    return it->second;
  }
  bool Hat(const std::string& name) const { return felder.count(name) == 1; }
};

class JsonLeser {
 public:
  explicit JsonLeser(std::string_view s) : s_(s) {}

  // Parses the whole text; throws std::runtime_error at the first fault.
  Json Alles() {
    Json j = Wert();
    Leer();
    if (i_ != s_.size()) Fehler("text after the value");
    return j;
  }

 private:
  [[noreturn]] void Fehler(const char* was) {
    throw std::runtime_error(std::string("JSON: ") + was + " at " + std::to_string(i_));
  }
  void Leer() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
      ++i_;
  }
  bool Wort(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  void Erwarte(char c) {
    Leer();
    if (i_ >= s_.size() || s_[i_] != c) Fehler("unexpected character");
    ++i_;
  }

  Json Wert() {
    Leer();
    if (i_ >= s_.size()) Fehler("end of text");
    Json j;
    const char c = s_[i_];
    if (c == '{') {
      j.art = Json::Art::Objekt;
      ++i_;
      Leer();
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, j;
      for (;;) {
        Leer();
        std::string name = Text();
        Erwarte(':');
        j.felder[name] = Wert();
        Leer();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        Erwarte('}');
        return j;
      }
    }
    if (c == '[') {
      j.art = Json::Art::Liste;
      ++i_;
      Leer();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, j;
      for (;;) {
        j.liste.push_back(Wert());
        Leer();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        Erwarte(']');
        return j;
      }
    }
    if (c == '"') {
      j.art = Json::Art::Text;
      j.text = Text();
      return j;
    }
    if (Wort("true") || Wort("false")) {
      j.art = Json::Art::Bool;
      j.wahr = c == 't';
      return j;
    }
    if (Wort("null")) return j;
    const std::string rest(s_.substr(i_, 64));
    char* ende = nullptr;
    j.zahl = std::strtod(rest.c_str(), &ende);
    if (ende == rest.c_str()) Fehler("no value");
    j.art = Json::Art::Zahl;
    i_ += static_cast<std::size_t>(ende - rest.c_str());
    return j;
  }

  std::string Text() {
    if (i_ >= s_.size() || s_[i_] != '"') Fehler("no text");
    ++i_;
    std::string out;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) Fehler("end of text in an escape");
      c = s_[i_++];
      switch (c) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'u': {
          // Only control characters are written this way by the dump.
          const std::string hex(s_.substr(i_, 4));
          out += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
          i_ += 4;
          break;
        }
        default:
          out += c;  // \" \\ \/
      }
    }
    if (i_ >= s_.size()) Fehler("unterminated text");
    ++i_;
    return out;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// The element `name` (number `index`, or -1 for a single element) of a dump; a missing one
// fails the test and gives null.
inline const Json& Element(const Json& dump, const std::string& name, int index = -1) {
  static const Json kNull;
  for (const Json& e : dump["elements"].liste) {
    if (e["name"].text != name) continue;
    const Json& i = e["index"];
    if (index < 0 ? i.art == Json::Art::Null : i.zahl == index) return e;
  }
  ADD_FAILURE() << "no element " << name << "(" << index << ")";
  return kNull;
}

}  // namespace xt_test
