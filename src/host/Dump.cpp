// The JSON form of a control for `dump`.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "base/Text.h"
#include "base/VariantJson.h"
#include "host/Host.h"

namespace host {

namespace {

namespace fs = std::filesystem;
using outside::Json;
using vb::Variant;

using outside::JsonNumber;

// Adds a member at the end of `object`. A dump's names are unique within their object, so each
// is appended without the lookup that an insertion into an ordered object makes (a screen's
// state alone has a thousand members).
void Add(Json& object, std::string name, Json value) {
  object.get_ref<Json::object_t&>().emplace_back(std::move(name), std::move(value));
}

class Writer {
 public:
  Writer(xtavolin::Library& library, const fs::path& root) : library_(library), root_(root) {}

  Json Control(const outside::Control& c) {
    Json j = {{"control", ControlHead(c)}};
    Add(j, "surface", Surface(c.surface));
    Add(j, "elements", Elements(c));
    return j;
  }

 private:
  Json ControlHead(const outside::Control& c) {
    Json j = {{"class", c.TypeName()}};
    Add(j, "Width", JsonNumber(c.Width));
    Add(j, "Height", JsonNumber(c.Height));
    Add(j, "Picture", Value(Variant(vb::ObjectRef(c.surface.Picture))));
    Json state = Json::object();
    for (const auto& [name, value] : c.State()) Add(state, name, Value(value));
    Add(j, "state", std::move(state));
    return j;
  }

  Json Surface(const outside::Surface& s) {
    Json figures = Json::array();
    for (const outside::Figure& f : s.Figures()) {
      Json j = {{"figure", f.kind == outside::Figure::Kind::Box ? "box" : "line"}};
      Add(j, "x1", JsonNumber(f.x1));
      Add(j, "y1", JsonNumber(f.y1));
      Add(j, "x2", JsonNumber(f.x2));
      Add(j, "y2", JsonNumber(f.y2));
      Add(j, "color", f.color);
      figures.push_back(std::move(j));
    }
    return figures;
  }

  Json Elements(const outside::Control& c) {
    Json elements = Json::array();
    for (const outside::Element* e : c.Elements()) elements.push_back(Element(*e));
    return elements;
  }

  static bool Standard(std::string_view name) {
    static constexpr std::string_view kNames[] = {"Left",     "Top",      "Width",     "Height",
                                                  "Visible",  "Enabled",  "BackColor", "ForeColor",
                                                  "FontName", "FontSize", "FontBold"};
    for (std::string_view n : kNames)
      if (outside::EqualsNoCase(n, name)) return true;
    return false;
  }

  Json Element(const outside::Element& e) {
    Json j = {{"name", e.Name()}};
    Add(j, "index", e.InArray() ? Json(e.Index()) : Json(nullptr));
    Add(j, "kind", e.TypeName());
    Add(j, "Left", JsonNumber(e.Left));
    Add(j, "Top", JsonNumber(e.Top));
    Add(j, "Width", JsonNumber(e.Width));
    Add(j, "Height", JsonNumber(e.Height));
    Add(j, "Visible", e.Visible);
    Add(j, "Enabled", e.Enabled);
    Add(j, "BackColor", e.BackColor);
    Add(j, "ForeColor", e.ForeColor);
    Json font = {{"Name", e.font.Name}};
    Add(font, "Size", JsonNumber(e.font.Size));
    Add(font, "Bold", e.font.Bold);
    Add(j, "Font", std::move(font));
    for (const outside::MemberDef& m : e.Members().All()) {
      if (!m.inDump || !m.get || Standard(m.name)) continue;
      if (m.arity == 0) {
        xtavolin::DispatchResult r = library_.GetProperty(e, m.name, {});
        if (r.Succeeded()) Add(j, m.name, Value(r.value));
      } else if (m.arity == 1) {
        if (std::optional<Json> values = Indexed(e, m.name)) Add(j, m.name, std::move(*values));
      }
    }
    if (auto* nested = dynamic_cast<const outside::Control*>(&e)) {
      Add(j, "control", ControlHead(*nested));
      Add(j, "surface", Surface(nested->surface));
      Add(j, "elements", Elements(*nested));
    }
    return j;
  }

  // A member with one index (the footer's per-key members): an array whose position is the
  // index, from 0 up to the last index that can be read; positions that cannot be read are
  // null. None when no index can be read.
  std::optional<Json> Indexed(const outside::Element& e, const std::string& name) {
    constexpr int kMaxIndex = 64;
    Json values = Json::array();
    int last = -1;
    for (int i = 0; i <= kMaxIndex; ++i) {
      Variant index = vb::Integer(i);
      xtavolin::DispatchResult r = library_.GetProperty(e, name, {&index, 1});
      if (r.Succeeded()) {
        while (static_cast<int>(values.size()) < i) values.push_back(nullptr);
        values.push_back(Value(r.value));
        last = i;
      } else if (i > 0 && last >= 0) {
        break;
      }
    }
    if (last < 0) return std::nullopt;
    return values;
  }

  // A value as the dump gives it: a date by its day number, an object by its place or name.
  Json Value(const Variant& v) {
    return outside::JsonValue(v, [this](const Variant& other) -> Json {
      if (other.Type() == vb::VarType::Date) return JsonNumber(other.Get<vb::DateValue>()->days);
      if (other.Type() == vb::VarType::Object) return Object(*other.Get<vb::ObjectRef>());
      return vb::Describe(other);
    });
  }

  Json Object(const vb::ObjectRef& o) {
    if (!o) return nullptr;
    if (auto* pic = dynamic_cast<const outside::Picture*>(o.get())) {
      std::error_code ec;
      fs::path rel = fs::relative(pic->path, root_, ec);
      return ec || rel.empty() ? pic->path : rel.generic_string();
    }
    if (auto* e = dynamic_cast<const outside::Element*>(o.get())) {
      Json j = {{"name", e->Name()}};
      Add(j, "index", e->InArray() ? Json(e->Index()) : Json(nullptr));
      return j;
    }
    return o->TypeName();
  }

  xtavolin::Library& library_;
  fs::path root_;
};

}  // namespace

std::string DumpJson(const outside::Control& control, xtavolin::Library& library,
                     const fs::path& root) {
  Json j = Writer(library, root).Control(control);
  // The host's part: who is signed in (null for nobody) and the level variable (null when it
  // cannot be read).
  const std::string user = library.Desk().User();
  const int level = library.Desk().Level();
  j["host"] = {{"user", user.empty() ? Json(nullptr) : Json(user)},
               {"level", level < 0 ? Json(nullptr) : Json(level)}};
  // Texts from a controller may hold bytes that are no UTF-8: replaced, not refused.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace host
