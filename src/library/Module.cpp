// The library module: the class factories, the library as a whole with the host's site and
// the runtime stand-ins, the count of what is alive, and the four entry points.

#include <dlfcn.h>

#include <iostream>
#include <new>

#include "MGlobal/MGlobal.h"
#include "base/Text.h"
#include "library/ClassTable.h"
#include "library/Dispatch.h"
#include "library/Library.h"
#include "library/Registry.h"
#include "library/SignInDesk.h"
#include "runtime/StandIns.h"
#include "vb/Procedure.h"

// The entry points at the end of the file carry this mark, so they stay visible to the host even
// when the library is built with hidden symbols.
#define XT_EXPORT __attribute__((visibility("default")))

namespace library {

namespace {

using namespace xtavolin;

// What keeps the library loaded: live controls, factory locks and references handed out.
struct Alive {
  // DllCanUnloadNow answers S_OK only when these three are zero together. Each is raised and
  // lowered in pairs, so a path that raises one must also have its way down.
  long objects = 0, locks = 0, references = 0;
};
// Built on the first call, so the counts are ready whichever entry point the host uses first.
Alive& Counts() {
  static Alive alive;
  return alive;
}

std::string LibraryFile() {
  Dl_info info{};
  // dladdr finds the loaded file that contains the address of DllGetClassObject, which is this
  // library and not the program that loaded it. It returns 0 on failure, and the path is then
  // empty.
  if (dladdr(reinterpret_cast<void*>(&DllGetClassObject), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  // The loader may know the file by a relative name, which is resolved here against the current
  // folder. If that fails, the loader's name is used as it is.
  auto full = std::filesystem::absolute(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : full.string();
}

// Runs `f` at the boundary to the host: nothing thrown leaves the library.
template <class F>
HRESULT AtBoundary(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    // The top bit of the number marks a failure in an HRESULT.
    return static_cast<HRESULT>(0x8007000E);  // E_OUTOFMEMORY
  } catch (...) {
    return E_FAIL;
  }
}

// A new control of the class under the element name `name`, counted while it lives; its
// start-up runs before it is handed out.
std::shared_ptr<outside::Control> Create(const ClassEntry& c, std::string name) {
  std::unique_ptr<outside::Control> made = c.make(std::move(name));
  // Counted only once the maker has returned, so a constructor that throws leaves the count alone.
  ++Counts().objects;
  // The deleter lowers the count after the destructor has finished, so the library isn't reported
  // as unloadable while a control's code still runs.
  std::shared_ptr<outside::Control> control(made.release(), [](outside::Control* p) {
    delete p;
    --Counts().objects;
  });
  // If the start-up throws, `control` goes out of scope and its deleter runs: the count goes from
  // 0 to 1 and back to 0, and the caller gets the exception.
  control->Initialize();
  return control;
}

// The factories live in the list kept by Factories(), so AddRef and Release only count and never
// delete. Locks are counted for the whole library, not per factory.
class Factory final : public ClassFactory {
 public:
  explicit Factory(const ClassEntry& c) : class_(c) {}
  void AddRef() override { ++Counts().references; }
  void Release() override { --Counts().references; }
  HRESULT CreateInstance(std::shared_ptr<outside::Control>* control) override;
  HRESULT LockServer(bool lock) override {
    // An unlock without a lock is refused, since a count of -1 would keep DllCanUnloadNow from
    // ever seeing zero until another lock evened it out.
    if (!lock && Counts().locks == 0) return E_UNEXPECTED;
    Counts().locks += lock ? 1 : -1;
    return S_OK;
  }

 private:
  // A reference, not a copy: the class table must outlive the factories.
  const ClassEntry& class_;
};

// One object plays three parts: the Library and Runtime that the host calls, and the
// ControlFactory that controls reach through services.controls. The single instance is static in
// TheModule(), so its AddRef and Release only count too.
class Module final : public Library, public Runtime, public outside::ControlFactory {
 public:
  // Library
  void AddRef() override { ++Counts().references; }
  void Release() override { --Counts().references; }
  HRESULT SetSite(const Site& site, vb::Error* failure) override;
  const TypeLibrary& Types() const override { return library::Types(); }
  Runtime& TheRuntime() override { return *this; }
  SignInDesk& Desk() override { return desk_; }
  void LeaveSite() override;
  DispatchResult Invoke(outside::Control& control, std::string_view operation,
                        std::span<vb::Variant> args) override {
    return library::Invoke(control, operation, args);
  }
  DispatchResult GetProperty(const outside::Element& element, std::string_view property,
                             outside::Args args) override {
    return library::GetProperty(element, property, args);
  }

  HRESULT CreateControl(std::string_view progId, std::string name,
                        std::shared_ptr<outside::Control>* control) override;

  // Runtime
  bool DefineVariable(std::string_view name, const vb::Variant& value, vb::Error* error) override {
    // Stand() is called inside the guarded lambda on purpose: before a site is set it raises, and
    // Guarded turns that into false plus the error.
    return Guarded(error, [&] { Stand().variables->Define(name, value); });
  }
  bool ReadVariable(std::string_view name, vb::Variant* value, vb::Error* error) override {
    // `*value` is assigned only when the read succeeds; after a failure it keeps what the host had
    // in it.
    return Guarded(error, [&] { *value = Stand().variables->GetVariable(name); });
  }
  void SetInputPermitted(bool permitted) override {
    if (sited_) standIns_.fileNames->SetInputPermitted(permitted ? 1 : 0);
  }
  void SetTwipsPerPixel(vb::Single x, vb::Single y) override {
    // Goes straight to the services and needs no site. A later SetSite replaces a value only where
    // the site gives one above 0.
    outside::TheServices().twipsPerPixelX = x;
    outside::TheServices().twipsPerPixelY = y;
  }
  const outside::RuntimeConfig& Configuration() const override { return Stand().config; }

  // ControlFactory: a control places another control by program id.
  std::shared_ptr<outside::Control> CreateControl(std::string_view progId,
                                                  std::string name) override {
    // The type library turns the program id into a class id, and the class table turns that into a
    // maker. The id found is compared with the one asked for, so an answer for a differently named
    // class is refused.
    const ClassInfo* info = library::Types().FindProgId(progId);
    if (!info || !outside::EqualsNoCase(info->progId, progId))
      vb::Raise(vb::kCantCreateObject,
                "ActiveX component can't create object: " + std::string(progId));
    const ClassEntry* c = FindClass(info->clsid);
    if (!c) vb::Raise(vb::kCantCreateObject);
    return Create(*c, std::move(name));
  }

  bool Sited() const { return sited_; }

 private:
  const outside::StandIns& Stand() const {
    if (!sited_) vb::Raise(vb::kObjectNotSet, "The host has not set the library's site");
    return standIns_;
  }

  // Runs `f`; a vb::Error it raises becomes the result for the host.
  template <class F>
  static bool Guarded(vb::Error* error, F&& f) {
    try {
      f();
      return true;
    } catch (...) {
      if (error) *error = vb::CurrentError();
      return false;
    }
  }

  // The runtime's user management owns the level variable: an installation that does not
  // declare it gets it, in memory.
  void DeclareLevelVariable() {
    // Names are compared without regard to case, so a declaration in another spelling counts and
    // no second variable is defined.
    for (const std::string& n : standIns_.variables->Names())
      if (outside::EqualsNoCase(n, library::kLevelVariable)) return;
    // A variable mapped to the line counts as declared as well, although Names() did not list it.
    if (standIns_.line && standIns_.line->Maps(library::kLevelVariable)) return;
    standIns_.variables->Define(library::kLevelVariable, vb::Variant(static_cast<vb::Integer>(0)));
  }

  // Turns true at the end of a successful SetSite. LeaveSite does not turn it back.
  bool sited_ = false;
  outside::StandIns standIns_;
  library::Desk desk_;
};

Module& TheModule() {
  static Module module;
  return module;
}

HRESULT Factory::CreateInstance(std::shared_ptr<outside::Control>* control) {
  if (!control) return E_POINTER;
  // Cleared before any other check, so after a failure the host never holds an earlier control by
  // mistake.
  control->reset();
  if (!TheModule().Sited()) return E_UNEXPECTED;
  return AtBoundary([&] {
    *control = Create(class_, {});
    return S_OK;
  });
}

HRESULT Module::CreateControl(std::string_view progId, std::string name,
                              std::shared_ptr<outside::Control>* control) {
  if (!control) return E_POINTER;
  control->reset();
  if (!sited_) return E_UNEXPECTED;
  const ClassInfo* info = library::Types().FindProgId(progId);
  // Checked here although the overload below checks again: that one raises an error, which
  // AtBoundary would flatten to E_FAIL, while the host is to learn that the class is unknown.
  if (!info || !outside::EqualsNoCase(info->progId, progId)) return CLASS_E_CLASSNOTAVAILABLE;
  return AtBoundary([&] {
    *control = CreateControl(progId, std::move(name));
    return S_OK;
  });
}

HRESULT Module::SetSite(const Site& site, vb::Error* failure) {
  if (Counts().objects > 0) return E_UNEXPECTED;
  outside::Services& services = outside::TheServices();
  // Built in a local first: when the installation can't be read, standIns_ and sited_ keep their
  // former state.
  outside::StandIns standIns;
  try {
    standIns = outside::InstallStandIns(services, site.installationRoot);
  } catch (...) {
    if (failure) *failure = vb::CurrentError();
    return E_FAIL;
  }
  standIns_ = std::move(standIns);
  standIns_.errors->observer = site.errorReports;
  standIns_.errors->closeObserver = site.errorWindowClosed;
  services.messageBox = desk_.Counted(site.messageBox);
  services.clock = site.clock;
  services.focus = site.focus;
  services.repaint = site.repaint;
  // Zero or less means that the site gives no value, and the present one stays.
  if (site.twipsPerPixelX > 0) services.twipsPerPixelX = site.twipsPerPixelX;
  if (site.twipsPerPixelY > 0) services.twipsPerPixelY = site.twipsPerPixelY;
  services.controls = this;
  services.libraryPath = LibraryFile();
  MGlobal::Installieren();
  services.operators = &desk_;
  // Must come before Take(), which sets this variable to the signed-out level. Take() also picks
  // up the services' clock, so services.clock has to be assigned by then.
  DeclareLevelVariable();
  desk_.Take(site.installationRoot, standIns_.config.signIn);
  // Set last, because CreateInstance and CreateControl refuse with E_UNEXPECTED until it is true.
  sited_ = true;
  return S_OK;
}

void Module::LeaveSite() {
  // First, while the host's clock is still there: the desk has to stop its timer on it. After that
  // the pointers to the host's objects are dropped.
  desk_.Leave();
  outside::Services& services = outside::TheServices();
  services.messageBox = nullptr;
  services.clock = nullptr;
  services.focus = nullptr;
  services.repaint = nullptr;
}

// Filled once in the order of Classes(), so index i means the same class in both; GetClassObject
// depends on this. The list never grows afterwards, which keeps the addresses given to the host
// valid.
std::vector<Factory>& Factories() {
  static std::vector<Factory> factories = [] {
    std::vector<Factory> f;
    for (const ClassEntry& c : Classes()) f.emplace_back(c);
    return f;
  }();
  return factories;
}

HRESULT GetClassObject(const Guid* clsid, const Guid* iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!clsid || !iid) return E_POINTER;
  if (*clsid == kLIBID_XTavolin) {
    if (!(*iid == kIID_ILibrary)) return E_NOINTERFACE;
    // Module has several bases, whose addresses may differ, so the pointer is cast to Library*
    // before it becomes void*. The host must read it back as exactly that type.
    TheModule().AddRef();
    *ppv = static_cast<Library*>(&TheModule());
    return S_OK;
  }
  const auto classes = Classes();
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (!(*classes[i].clsid == *clsid)) continue;
    // The class is known but not under this interface, hence a different code from the one for an
    // unknown class at the end.
    if (!(*iid == kIID_IClassFactory)) return E_NOINTERFACE;
    Factory& f = Factories()[i];
    f.AddRef();
    *ppv = static_cast<ClassFactory*>(&f);
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Loads the registry, lets `change` edit it, and writes it back when `change` says so.
template <class F>
HRESULT EditRegistry(const char* what, F&& change) {
  // A false from `change` means nothing to write and still counts as success. Unregistering a
  // library that was never registered loads the file, finds no section and returns S_OK without
  // touching the disk.
  const auto path = RegistryPath();
  std::string error;
  RegistryFile registry;
  if (path.empty()) {
    error = "no registry file: neither XTAVOLIN_REGISTRY, XDG_DATA_HOME nor HOME is set";
  } else if (LoadRegistry(path, registry, error) &&
             (!change(registry) || SaveRegistry(path, registry, error))) {
    return S_OK;
  }
  std::cerr << what << ": " << error << '\n';
  return SELFREG_E_CLASS;
}

}  // namespace

}  // namespace library

extern "C" {

XT_EXPORT xtavolin::HRESULT DllGetClassObject(const xtavolin::Guid* clsid,
                                              const xtavolin::Guid* iid, void** ppv) {
  return library::AtBoundary([&] { return library::GetClassObject(clsid, iid, ppv); });
}

XT_EXPORT xtavolin::HRESULT DllCanUnloadNow() {
  const auto& a = library::Counts();
  // A single live control is enough for S_FALSE, even when the host has released every factory.
  return a.objects == 0 && a.locks == 0 && a.references == 0 ? xtavolin::S_OK : xtavolin::S_FALSE;
}

XT_EXPORT xtavolin::HRESULT DllRegisterServer() {
  return library::AtBoundary([] {
    const auto sections = library::RegistrationOf(library::Types(), library::LibraryFile());
    return library::EditRegistry("DllRegisterServer", [&](library::RegistryFile& r) {
      // Put replaces a section of the same name, so registering twice leaves one set of entries,
      // with the newer path.
      for (const auto& [name, values] : sections) r.Put(name, values);
      return true;
    });
  });
}

XT_EXPORT xtavolin::HRESULT DllUnregisterServer() {
  return library::AtBoundary([] {
    // Only the section names are used here, so the library path can stay empty.
    const auto sections = library::RegistrationOf(library::Types(), {});
    return library::EditRegistry("DllUnregisterServer", [&](library::RegistryFile& r) {
      bool removed = false;
      // Remove stands left of the || so that it runs for every section. The other way round, the
      // first hit would end the removals and leave the rest in the file.
      for (const auto& section : sections) removed = r.Remove(section.first) || removed;
      return removed;
    });
  });
}

}  // extern "C"
