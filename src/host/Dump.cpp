// The JSON form of a control for `dump`.

#include <cmath>
#include <string_view>

#include "base/Text.h"
#include "host/Host.h"

namespace host {

namespace {

namespace fs = std::filesystem;
using vb::Variant;

void String(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

template <class F>
void Number(std::string& out, F value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  out += FormatNumber(value);
}

class Writer {
 public:
  Writer(xtavolin::Library& library, const fs::path& root) : library_(library), root_(root) {}

  std::string Control(const outside::Control& c) {
    out_.clear();
    out_ += "{\"control\": ";
    ControlHead(c);
    out_ += ", \"surface\": ";
    Surface(c.surface);
    out_ += ", \"elements\": ";
    Elements(c);
    out_ += "}";
    return std::move(out_);
  }

 private:
  void ControlHead(const outside::Control& c) {
    out_ += "{\"class\": ";
    String(out_, c.TypeName());
    out_ += ", \"Width\": ";
    Number(out_, c.Width);
    out_ += ", \"Height\": ";
    Number(out_, c.Height);
    out_ += ", \"Picture\": ";
    Value(Variant(vb::ObjectRef(c.surface.Picture)));
    out_ += ", \"state\": {";
    bool first = true;
    for (const auto& [name, value] : c.State()) {
      out_ += first ? "" : ", ";
      first = false;
      String(out_, name);
      out_ += ": ";
      Value(value);
    }
    out_ += "}}";
  }

  void Surface(const outside::Surface& s) {
    out_ += "[";
    bool first = true;
    for (const outside::Figure& f : s.Figures()) {
      out_ += first ? "" : ", ";
      first = false;
      out_ += "{\"figure\": ";
      out_ += f.kind == outside::Figure::Kind::Box ? "\"box\"" : "\"line\"";
      out_ += ", \"x1\": ";
      Number(out_, f.x1);
      out_ += ", \"y1\": ";
      Number(out_, f.y1);
      out_ += ", \"x2\": ";
      Number(out_, f.x2);
      out_ += ", \"y2\": ";
      Number(out_, f.y2);
      out_ += ", \"color\": " + std::to_string(f.color) + "}";
    }
    out_ += "]";
  }

  void Elements(const outside::Control& c) {
    out_ += "[";
    bool first = true;
    for (const outside::Element* e : c.Elements()) {
      out_ += first ? "" : ", ";
      first = false;
      Element(*e);
    }
    out_ += "]";
  }

  static bool Standard(std::string_view name) {
    static constexpr std::string_view kNames[] = {"Left",     "Top",      "Width",     "Height",
                                                  "Visible",  "Enabled",  "BackColor", "ForeColor",
                                                  "FontName", "FontSize", "FontBold"};
    for (std::string_view n : kNames)
      if (outside::EqualsNoCase(n, name)) return true;
    return false;
  }

  void Element(const outside::Element& e) {
    out_ += "{\"name\": ";
    String(out_, e.Name());
    out_ += ", \"index\": ";
    if (e.InArray())
      out_ += std::to_string(e.Index());
    else
      out_ += "null";
    out_ += ", \"kind\": ";
    String(out_, e.TypeName());
    auto num = [&](const char* name, vb::Single v) {
      out_ += std::string(", \"") + name + "\": ";
      Number(out_, v);
    };
    num("Left", e.Left);
    num("Top", e.Top);
    num("Width", e.Width);
    num("Height", e.Height);
    out_ += std::string(", \"Visible\": ") + (e.Visible ? "true" : "false");
    out_ += std::string(", \"Enabled\": ") + (e.Enabled ? "true" : "false");
    out_ += ", \"BackColor\": " + std::to_string(e.BackColor);
    out_ += ", \"ForeColor\": " + std::to_string(e.ForeColor);
    out_ += ", \"Font\": {\"Name\": ";
    String(out_, e.font.Name);
    out_ += ", \"Size\": ";
    Number(out_, e.font.Size);
    out_ += std::string(", \"Bold\": ") + (e.font.Bold ? "true" : "false") + "}";
    for (const outside::MemberDef& m : e.Members().All()) {
      if (!m.inDump || !m.get || Standard(m.name)) continue;
      if (m.arity == 0) {
        xtavolin::DispatchResult r = library_.GetProperty(e, m.name, {});
        if (!r.Succeeded()) continue;
        out_ += ", ";
        String(out_, m.name);
        out_ += ": ";
        Value(r.value);
      } else if (m.arity == 1) {
        Indexed(e, m.name);
      }
    }
    if (auto* nested = dynamic_cast<const outside::Control*>(&e)) {
      out_ += ", \"control\": ";
      ControlHead(*nested);
      out_ += ", \"surface\": ";
      Surface(nested->surface);
      out_ += ", \"elements\": ";
      Elements(*nested);
    }
    out_ += "}";
  }

  // A member with one index (the footer's per-key members): an array whose position is the
  // index, from 0 up to the last index that can be read; positions that cannot be read are
  // null.
  void Indexed(const outside::Element& e, const std::string& name) {
    constexpr int kMaxIndex = 64;
    std::vector<std::optional<Variant>> values;
    int last = -1;
    for (int i = 0; i <= kMaxIndex; ++i) {
      Variant index = vb::Integer(i);
      xtavolin::DispatchResult r = library_.GetProperty(e, name, {&index, 1});
      if (r.Succeeded()) {
        values.resize(static_cast<std::size_t>(i) + 1);
        values[static_cast<std::size_t>(i)] = r.value;
        last = i;
      } else if (i > 0 && last >= 0) {
        break;
      }
    }
    if (last < 0) return;
    out_ += ", ";
    String(out_, name);
    out_ += ": [";
    for (int i = 0; i <= last; ++i) {
      out_ += i ? ", " : "";
      const auto& v = values[static_cast<std::size_t>(i)];
      if (v)
        Value(*v);
      else
        out_ += "null";
    }
    out_ += "]";
  }

  void Value(const Variant& v) {
    using vb::VarType;
    switch (v.Type()) {
      case VarType::Empty:
      case VarType::Null:
        out_ += "null";
        return;
      case VarType::Boolean:
        out_ += *v.Get<bool>() ? "true" : "false";
        return;
      case VarType::Integer:
        out_ += std::to_string(*v.Get<vb::Integer>());
        return;
      case VarType::Long:
        out_ += std::to_string(*v.Get<vb::Long>());
        return;
      case VarType::Byte:
        out_ += std::to_string(*v.Get<vb::Byte>());
        return;
      case VarType::Single:
        Number(out_, *v.Get<vb::Single>());
        return;
      case VarType::Double:
        Number(out_, *v.Get<vb::Double>());
        return;
      case VarType::Date:
        Number(out_, v.Get<vb::DateValue>()->days);
        return;
      case VarType::Currency:
        Number(out_, static_cast<double>(v.Get<vb::CurrencyValue>()->scaled) / 10000.0);
        return;
      case VarType::String:
        String(out_, *v.Get<std::string>());
        return;
      case VarType::Object:
        Object(*v.Get<vb::ObjectRef>());
        return;
      default:
        String(out_, vb::Describe(v));
        return;
    }
  }

  void Object(const vb::ObjectRef& o) {
    if (!o) {
      out_ += "null";
    } else if (auto* pic = dynamic_cast<const outside::Picture*>(o.get())) {
      std::error_code ec;
      fs::path rel = fs::relative(pic->path, root_, ec);
      String(out_, ec || rel.empty() ? pic->path : rel.generic_string());
    } else if (auto* e = dynamic_cast<const outside::Element*>(o.get())) {
      out_ += "{\"name\": ";
      String(out_, e->Name());
      out_ +=
          ", \"index\": " + (e->InArray() ? std::to_string(e->Index()) : std::string("null")) + "}";
    } else {
      String(out_, o->TypeName());
    }
  }

  xtavolin::Library& library_;
  fs::path root_;
  std::string out_;
};

}  // namespace

std::string DumpJson(const outside::Control& control, xtavolin::Library& library,
                     const fs::path& root) {
  return Writer(library, root).Control(control);
}

}  // namespace host
