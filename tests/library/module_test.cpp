// Tavolin.so as a host loads it: the four entry points, the class factories with what keeps
// the library loaded, creation by program id, and the type information against the classes.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "library/Library.h"
#include "library/Registry.h"
#include "xt_test/Installation.h"

namespace {

namespace fs = std::filesystem;
using namespace xtavolin;

// The library loaded for one test; unloaded again when it allows it.
class Module {
 public:
  // RTLD_NOW resolves the library's functions at load time, so a missing one fails here and not in
  // the middle of a test. RTLD_LOCAL keeps its symbols from serving later loaded libraries. When
  // loading fails the entry points stay null and Loaded() says so.
  Module() {
    path_ = (xt_test::BuildDir() / "bin" / "Tavolin.so").string();
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    get = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle_, "DllGetClassObject"));
    canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle_, "DllCanUnloadNow"));
    reg = reinterpret_cast<DllRegisterServerFn>(dlsym(handle_, "DllRegisterServer"));
    unreg = reinterpret_cast<DllUnregisterServerFn>(dlsym(handle_, "DllUnregisterServer"));
  }
  // Unloading while a control or factory is alive would take away the code that it still runs, so
  // the library then stays loaded. Locals declared after the Module are destroyed before it; a
  // control held in such a local is gone when this asks.
  ~Module() {
    if (handle_ && canUnload && canUnload() == S_OK) dlclose(handle_);
  }
  // Tests assert this first, because the helpers below call `get` without checking it.
  bool Loaded() const { return handle_ && get && canUnload && reg && unreg; }
  const std::string& path() const { return path_; }

  // Returns the library interface with a reference that the caller must Release, or null when
  // refused. While the reference is held, canUnload answers S_FALSE.
  Library* TheLibrary() {
    void* p = nullptr;
    return get(&kLIBID_XTavolin, &kIID_ILibrary, &p) == S_OK ? static_cast<Library*>(p) : nullptr;
  }
  // Returns the class factory for `clsid`, null when the library has no such class. The reference
  // belongs to the caller, as with TheLibrary().
  ClassFactory* Factory(const Guid& clsid) {
    void* p = nullptr;
    return get(&clsid, &kIID_IClassFactory, &p) == S_OK ? static_cast<ClassFactory*>(p) : nullptr;
  }

  // The entry points are public so that tests can call them with bad arguments and see the raw
  // result codes.
  DllGetClassObjectFn get = nullptr;
  DllCanUnloadNowFn canUnload = nullptr;
  DllRegisterServerFn reg = nullptr;
  DllUnregisterServerFn unreg = nullptr;

 private:
  std::string path_;
  void* handle_ = nullptr;
};

// Sets just the installation root and leaves the rest of the site at its defaults.
Site SiteAt(const fs::path& root) {
  Site s;
  s.installationRoot = root;
  return s;
}

// Runs first in its own process: nothing has set a site yet.
TEST(Module, AFactoryCreatesNothingBeforeTheHostSetsTheSite) {
  Module m;
  ASSERT_TRUE(m.Loaded()) << dlerror();
  // The factory itself can be had without a site; it is the creation of a control that needs one.
  ClassFactory* f = m.Factory(kCLSID_Tavolin_View);
  ASSERT_NE(f, nullptr);
  std::shared_ptr<outside::Control> c;
  EXPECT_EQ(f->CreateInstance(&c), E_UNEXPECTED);
  EXPECT_EQ(c, nullptr);
  f->Release();
}

TEST(Module, HandsOutFactoriesOnlyForItsClassesAndInterfaces) {
  Module m;
  ASSERT_TRUE(m.Loaded());
  // Starts as a non-null value, so that finding null after the refusal proves the call cleared it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(m.get(&kCLSID_Tavolin_View, &kIID__Tavolin_View, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // A well-formed id that belongs to no class, so the refusal is about the class and not about the
  // interface, which is a valid one.
  const Guid unknown = *Guid::Parse("{00000000-1111-2222-3333-444444444444}");
  EXPECT_EQ(m.get(&unknown, &kIID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(m.get(&kCLSID_Tavolin_View, &kIID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(m.get(nullptr, &kIID_IClassFactory, &p), E_POINTER);
  EXPECT_EQ(m.canUnload(), S_OK);  // nothing was handed out
}

// Goes through the things that keep the library loaded, one after the other: the library
// interface, a factory, a server lock and a control. Each S_FALSE is checked with fewer of them
// left, until the control alone holds the library.
TEST(Module, CanUnloadOnlyWhenNoControlFactoryOrLockLives) {
  xt_test::Installation install;
  Module m;
  ASSERT_TRUE(m.Loaded());
  EXPECT_EQ(m.canUnload(), S_OK);

  Library* lib = m.TheLibrary();
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(m.canUnload(), S_FALSE);  // the library interface is referenced
  // Creating a control needs a site, so it is set before the factory is used.
  vb::Error why;
  ASSERT_EQ(lib->SetSite(SiteAt(install.root()), &why), S_OK) << why.description;

  ClassFactory* f = m.Factory(kCLSID_Tavolin_View);
  ASSERT_NE(f, nullptr);
  std::shared_ptr<outside::Control> view;
  ASSERT_EQ(f->CreateInstance(&view), S_OK);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->TypeName(), "Tavolin_View");
  // The width is set by the control's own start-up code, so this value shows that CreateInstance
  // ran it and did not just construct the object.
  EXPECT_EQ(view->Width, 9030);  // its start-up ran
  EXPECT_EQ(f->LockServer(true), S_OK);
  f->Release();
  lib->Release();
  EXPECT_EQ(m.canUnload(), S_FALSE);  // the control and the lock

  EXPECT_EQ(f->LockServer(false), S_OK);
  EXPECT_EQ(m.canUnload(), S_FALSE);  // the control
  // While a control lives the site cannot change.
  lib = m.TheLibrary();
  // Even the same installation root is refused: what counts is that a control lives, not whether
  // the site would differ.
  EXPECT_EQ(lib->SetSite(SiteAt(install.root()), nullptr), E_UNEXPECTED);
  lib->Release();
  // Drops the last reference to the control, after which nothing holds the library.
  view.reset();
  EXPECT_EQ(m.canUnload(), S_OK);
  EXPECT_EQ(f->LockServer(false), E_UNEXPECTED);  // an unlock without a lock
}

// SetSite has to check the new installation completely before it gives up the old one. A missing
// folder and a faulty runtime.ini are tried in turn.
TEST(Module, ASiteWithoutAUsableInstallationIsRefusedAndTheOldOneStays) {
  xt_test::Installation install;
  Module m;
  ASSERT_TRUE(m.Loaded());
  Library* lib = m.TheLibrary();
  ASSERT_EQ(lib->SetSite(SiteAt(install.root()), nullptr), S_OK);
  vb::Error why;
  EXPECT_EQ(lib->SetSite(SiteAt(install.root() / "missing"), &why), E_FAIL);
  EXPECT_NE(why.number, 0);
  // The misspelled type stands on the second line, below the section header, and the message must
  // name that line. The folder lies inside the good installation but is given as a root of its
  // own.
  install.Write("bad/runtime.ini", "[variables]\nx = Integr 1\n");
  EXPECT_EQ(lib->SetSite(SiteAt(install.root() / "bad"), &why), E_FAIL);
  EXPECT_NE(why.description.find("line 2"), std::string::npos) << why.description;
  // The first installation is still the one in use.
  vb::Variant v;
  // A value from the first installation proves that the two refusals did not leave the runtime
  // empty or half replaced.
  EXPECT_TRUE(lib->TheRuntime().ReadVariable("parameter<.aufloesung>", &v, nullptr));
  EXPECT_EQ(v, vb::Variant(vb::Integer{1280}));
  lib->Release();
}

TEST(Module, AControlPlacesAnotherByProgramId) {
  xt_test::Installation install;
  Module m;
  ASSERT_TRUE(m.Loaded());
  Library* lib = m.TheLibrary();
  ASSERT_EQ(lib->SetSite(SiteAt(install.root()), nullptr), S_OK);
  std::shared_ptr<outside::Control> view;
  ASSERT_EQ(lib->CreateControl("XTavolin.Tavolin_View", "View", &view), S_OK);
  EXPECT_EQ(view->Name(), "View");
  EXPECT_EQ(view->TypeName(), "Tavolin_View");
  EXPECT_EQ(view->Height, 6120);
  // `view` still holds the control made above, so the null below shows that a refused creation
  // clears the result.
  EXPECT_EQ(lib->CreateControl("XTavolin.Nichts", "", &view), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(view, nullptr);
  // The class name alone is no program id.
  EXPECT_EQ(lib->CreateControl("Tavolin_View", "", &view), CLASS_E_CLASSNOTAVAILABLE);
  lib->Release();
}

// Spot checks of the ids and of one operation of each kind come first; then every class is built
// and its real interface compared with the description, in the same order.
TEST(Module, TypeInformationDescribesEachClassAsItIsBuilt) {
  xt_test::Installation install;
  Module m;
  ASSERT_TRUE(m.Loaded());
  Library* lib = m.TheLibrary();
  ASSERT_EQ(lib->SetSite(SiteAt(install.root()), nullptr), S_OK);
  const TypeLibrary& types = lib->Types();
  EXPECT_EQ(types.name, "XTavolin");
  EXPECT_EQ(types.libid.ToString(), "{C7A8B3B2-3B06-11D4-8AFA-0020CB081F7A}");
  const ClassInfo* view = types.FindProgId("XTavolin.Tavolin_View");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->clsid.ToString(), "{C7A8B3B5-3B06-11D4-8AFA-0020CB081F7A}");
  EXPECT_EQ(view->interfaceId.ToString(), "{C7A8B3B4-3B06-11D4-8AFA-0020CB081F7A}");
  EXPECT_EQ(view->eventsId.ToString(), "{C7A8B3B6-3B06-11D4-8AFA-0020CB081F7A}");
  // The operation is called "Start"; finding it in lower case shows that names are looked up
  // without regard to case.
  const outside::OperationInfo* start = view->Find("start");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->dispid, 0x68030000);
  EXPECT_EQ(start->kind, outside::OperationInfo::Kind::PropertyPut);
  // Six indexes and then the assigned value, which a property put takes as its last parameter.
  ASSERT_EQ(start->params.size(), 7u);
  EXPECT_TRUE(start->params[0].byRef);
  EXPECT_EQ(start->params[0].type, vb::VarType::Integer);
  EXPECT_EQ(start->params[6].type, vb::VarType::Boolean);
  // Looked up by dispatch id instead of by name; both ways must lead into the same list of
  // operations.
  const outside::OperationInfo* rahmen = view->FindId(0x60030001);
  ASSERT_NE(rahmen, nullptr);
  EXPECT_EQ(rahmen->name, "Rahmen");
  EXPECT_EQ(rahmen->params[0].type, vb::VarType::Variant);
  EXPECT_EQ(rahmen->params[3].type, vb::VarType::Integer);

  // Every class of the library implements exactly the interface its type information gives.
  for (const ClassInfo& c : types.classes) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<outside::Control> made;
    ASSERT_EQ(lib->CreateControl(c.progId, "", &made), S_OK);
    const auto& built = made->Interface();
    // Sizes are asserted because the loop indexes both lists with one counter. The same holds for
    // the parameters below.
    ASSERT_EQ(built.size(), c.operations.size());
    for (std::size_t i = 0; i < built.size(); ++i) {
      const auto& a = built[i];
      const auto& b = c.operations[i];
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.dispid, b.dispid) << a.name;
      EXPECT_EQ(a.kind, b.kind) << a.name;
      ASSERT_EQ(a.params.size(), b.params.size()) << a.name;
      for (std::size_t k = 0; k < a.params.size(); ++k) {
        EXPECT_EQ(a.params[k].type, b.params[k].type) << a.name << " " << k;
        EXPECT_EQ(a.params[k].byRef, b.params[k].byRef) << a.name << " " << k;
      }
    }
    made->Terminate();
  }
  lib->Release();
}

// The expected members are written out here as literals. The test above compares the type
// information with the classes, so an error made in both would pass there; it fails here.
TEST(Module, BothClassesCarryTheirIdsAndTheMembersOfTheirDispatchInterfaces) {
  using T = vb::VarType;
  using K = outside::OperationInfo::Kind;
  struct Param {
    T type;
    bool byRef;
  };
  struct Op {
    const char* name;
    vb::Long dispid;
    K kind;
    std::vector<Param> params;
  };
  struct Class {
    const char* progId;
    const char* name;
    const char* clsid;
    const char* interfaceName;
    std::vector<Op> ops;
  };
  // Shared by both classes, which offer Rahmen with the same parameters and the same dispatch id.
  const std::vector<Param> rahmen = {
      {T::Variant, true}, {T::Variant, true}, {T::Variant, true}, {T::Integer, true}};
  // The order of the operations matters, since they are compared by position. The ids have gaps,
  // 0x60030005 being followed by 0x60030012, so each is given and not computed from its position.
  // A host bound to an id depends on it staying the same.
  const Class classes[] = {
      {"XTavolin.Tavolin",
       "Tavolin",
       "{C7A8B3B9-3B06-11D4-8AFA-0020CB081F7A}",
       "_Tavolin",
       {{"FußzeileFreigabe", 0x60030000, K::Method, {{T::Boolean, true}}},
        {"Rahmen", 0x60030001, K::Method, rahmen},
        {"IniSchreiben", 0x60030002, K::Method, {}},
        {"EingabeDarstellen", 0x60030003, K::Method, {{T::Boolean, true}}},
        {"WerteLesen", 0x60030004, K::Method, {}},
        {"WerteSchreiben", 0x60030005, K::Method, {}},
        {"WertGedrueckt", 0x60030012, K::Method, {{T::Integer, false}}}}},
      {"XTavolin.Tavolin_View",
       "Tavolin_View",
       "{C7A8B3B5-3B06-11D4-8AFA-0020CB081F7A}",
       "_Tavolin_View",
       {{"Start",
         0x68030000,
         K::PropertyPut,
         {{T::Integer, true},
          {T::Integer, true},
          {T::Integer, true},
          {T::Integer, true},
          {T::Integer, true},
          {T::Integer, true},
          {T::Boolean, false}}},
        {"Rahmen", 0x60030001, K::Method, rahmen}}},
  };
  xt_test::Installation install;
  Module m;
  ASSERT_TRUE(m.Loaded());
  Library* lib = m.TheLibrary();
  ASSERT_EQ(lib->SetSite(SiteAt(install.root()), nullptr), S_OK);
  for (const Class& c : classes) {
    SCOPED_TRACE(c.progId);
    const ClassInfo* info = lib->Types().FindProgId(c.progId);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->progId, c.progId);
    EXPECT_EQ(info->name, c.name);
    EXPECT_EQ(info->clsid.ToString(), c.clsid);
    EXPECT_EQ(info->interfaceName, c.interfaceName);
    ASSERT_EQ(info->operations.size(), c.ops.size());
    // Compares position by position; the traces name the class and the operation when a check
    // fails.
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
      const Op& want = c.ops[i];
      const outside::OperationInfo& got = info->operations[i];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.dispid, want.dispid);
      EXPECT_EQ(got.kind, want.kind);
      ASSERT_EQ(got.params.size(), want.params.size());
      for (std::size_t k = 0; k < want.params.size(); ++k) {
        EXPECT_EQ(got.params[k].type, want.params[k].type) << k;
        EXPECT_EQ(got.params[k].byRef, want.params[k].byRef) << k;
      }
    }
    // Asks for a factory with the class id taken from the type information, so an id that is
    // described but cannot be created fails. The factory is released at once, or the library could
    // not be unloaded.
    void* factory = nullptr;
    EXPECT_EQ(m.get(&info->clsid, &kIID_IClassFactory, &factory), S_OK);
    if (factory) static_cast<ClassFactory*>(factory)->Release();
  }
  lib->Release();
}

// Failures must come back as a result code and an error number and not as an exception. Each call
// below breaks one thing in a call that has just worked.
TEST(Module, CallsThroughTheDispatchInterfaceHandBackTheirFailures) {
  xt_test::Installation install;
  Module m;
  ASSERT_TRUE(m.Loaded());
  Library* lib = m.TheLibrary();
  ASSERT_EQ(lib->SetSite(SiteAt(install.root()), nullptr), S_OK);
  std::shared_ptr<outside::Control> view;
  ASSERT_EQ(lib->CreateControl("XTavolin.Tavolin_View", "", &view), S_OK);
  // The first six values are the indexes of Start, the last is the value assigned to it.
  std::vector<vb::Variant> args = {vb::Integer{2},
                                   vb::Integer{1},
                                   vb::Integer{2},
                                   vb::Integer{0},
                                   vb::Integer{0},
                                   vb::Integer{0},
                                   true};
  EXPECT_EQ(lib->Invoke(*view, "Start", args).hr, S_OK);
  EXPECT_EQ(view->FindElement("Bild", 2).Left, 4560);
  EXPECT_EQ(lib->Invoke(*view, "Nichts", {}).hr, DISP_E_MEMBERNOTFOUND);
  // Three arguments for an operation with seven parameters: the count is refused.
  EXPECT_EQ(lib->Invoke(*view, "Start", std::span(args).first(3)).hr, DISP_E_BADPARAMCOUNT);
  // A text that is no number cannot become the Integer that the first parameter wants. Both the
  // result code and the Visual Basic error number must say so.
  args[0] = "zwei";
  auto r = lib->Invoke(*view, "Start", args);
  EXPECT_EQ(r.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(r.error.number, vb::kTypeMismatch);
  // A Long can be converted to an Integer in general, but 40000 is above the Integer limit of
  // 32767, so this is an overflow and not a type mismatch.
  args[0] = vb::Long{40000};
  EXPECT_EQ(lib->Invoke(*view, "Start", args).error.number, vb::kOverflow);
  lib->Release();
}

// ---- registration --------------------------------------------------------------------

class Env {
 public:
  // Copies the old value before setting the new one, because setenv may invalidate the pointer
  // that getenv returned. The name is kept as a pointer and must outlive the object; the tests
  // pass literals.
  Env(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // A variable that was not set before is removed again and not left empty, as programs may tell
  // the two apart.
  ~Env() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was not set.
  std::optional<std::string> old_;
};

TEST(Registration, RegisterFindByProgramIdUnregisterLeavesTheRegistryAsBefore) {
  xt_test::Installation dir;
  const fs::path file = dir.root() / "reg" / "registry.ini";
  // A registry that already has a comment, a blank line and another program's entries.
  // Unregistering must give back exactly this text, so the library may not reformat what it did
  // not write.
  const std::string before =
      "; hosts' registry\n[CLSID\\{11111111-2222-3333-4444-555555555555}]\nClass=Other\n"
      "Library=/opt/"
      "other.so\n\n[ProgID\\Other.Thing]\nCLSID={11111111-2222-3333-4444-555555555555}\n";
  dir.Write("reg/registry.ini", before);
  // Set before the library is asked to register, so that the test works on its own file and leaves
  // the user's registry alone.
  Env env("XTAVOLIN_REGISTRY", file.string());
  Module m;
  ASSERT_TRUE(m.Loaded());

  ASSERT_EQ(m.reg(), S_OK);
  ASSERT_EQ(m.reg(), S_OK);  // a second registration replaces the first
  library::RegistryFile r = library::RegistryFile::Parse(xt_test::ReadAll(file));
  auto found = library::FindProgId(r, "XTavolin.Tavolin_View");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->clsid, kCLSID_Tavolin_View);
  // Compared in canonical form, since the two paths may spell the same file differently, for
  // instance through a symbolic link.
  EXPECT_EQ(fs::canonical(found->library), fs::canonical(m.path()));
  EXPECT_EQ(r.Value("TypeLib\\{C7A8B3B2-3B06-11D4-8AFA-0020CB081F7A}", "Name"), "XTavolin");
  EXPECT_TRUE(library::FindProgId(r, "Other.Thing"));  // others' entries stay
  const std::string text = xt_test::ReadAll(file);
  // First and last occurrence are the same place, so the section exists once in spite of two
  // registrations. FindProgId above has already shown that it is there at all.
  EXPECT_EQ(text.find("[ProgID\\XTavolin.Tavolin_View]"),
            text.rfind("[ProgID\\XTavolin.Tavolin_View]"));

  ASSERT_EQ(m.unreg(), S_OK);
  EXPECT_EQ(xt_test::ReadAll(file), before);
  EXPECT_EQ(m.unreg(), S_OK);  // nothing left to remove
  EXPECT_EQ(xt_test::ReadAll(file), before);
}

TEST(Registration, UnregisteringWithoutARegistryCreatesNone) {
  xt_test::Installation dir;
  // The folder does not exist either; registering has to create it along with the file.
  const fs::path file = dir.root() / "none" / "registry.ini";
  Env env("XTAVOLIN_REGISTRY", file.string());
  Module m;
  ASSERT_TRUE(m.Loaded());
  EXPECT_EQ(m.unreg(), S_OK);
  EXPECT_FALSE(fs::exists(file));
  // Registering and unregistering again leaves no file behind.
  ASSERT_EQ(m.reg(), S_OK);
  EXPECT_TRUE(fs::exists(file));
  // The registry held nothing but the library's own entries, so the file goes with them.
  ASSERT_EQ(m.unreg(), S_OK);
  EXPECT_FALSE(fs::exists(file));
}

TEST(Registration, TheDefaultRegistryLiesInTheUsersDataFolder) {
  xt_test::Installation dir;
  // An empty override counts as none, which makes the library fall back to the data folder.
  Env noOverride("XTAVOLIN_REGISTRY", "");
  Env data("XDG_DATA_HOME", (dir.root() / "data").string());
  // Asked in the test process first; the registration below then shows that the loaded library
  // arrives at the same path.
  EXPECT_EQ(library::RegistryPath(), dir.root() / "data" / "xtavolin" / "registry.ini");
  Module m;
  ASSERT_TRUE(m.Loaded());
  ASSERT_EQ(m.reg(), S_OK);
  EXPECT_TRUE(fs::exists(dir.root() / "data" / "xtavolin" / "registry.ini"));
  ASSERT_EQ(m.unreg(), S_OK);
}

TEST(Registration, AnUnwritableRegistryFailsAndKeepsTheOldFile) {
  xt_test::Installation dir;
  // The registry's folder is a file: nothing can be written there.
  dir.Write("blocked", "x");
  // The parent of this path is a regular file, so creating the registry fails even for a user whom
  // permission bits would not stop.
  Env env("XTAVOLIN_REGISTRY", (dir.root() / "blocked" / "registry.ini").string());
  Module m;
  ASSERT_TRUE(m.Loaded());
  EXPECT_EQ(m.reg(), SELFREG_E_CLASS);
  // The file in the way must be neither replaced by a folder nor written to.
  EXPECT_EQ(xt_test::ReadAll(dir.root() / "blocked"), "x");
}

}  // namespace
