#pragma once
// The control library as a host meets it.
//
// A host loads Tavolin.so with dlopen and finds the four entry points with C linkage:
//   DllGetClassObject(clsid, iid, &ppv)   a class's factory (a class id with kIID_IClassFactory),
//                                         or the library as a whole (kLIBID_XTavolin with
//                                         kIID_ILibrary)
//   DllCanUnloadNow()                     S_OK when no control, factory reference or lock lives
//   DllRegisterServer(), DllUnregisterServer()   the classes in the hosts' registry file
// Before the first control the host hands the library its site (Library::SetSite): the
// installation root, the display's twips per pixel and the services only a host can give. It
// then creates controls through a class factory and reaches them as outside::Control: their
// elements, surfaces and member state to paint and dump, input through outside/Input.h, and
// their dispatch interfaces through Library::Invoke. Host and library are built together, so
// everything beyond the entry points is C++; no C++ exception crosses between them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "elements/Control.h"
#include "interfaces/Services.h"
#include "vb/Variant.h"

namespace outside {
struct RuntimeConfig;  // runtime/RuntimeConfig.h, for the hosts that wire the runtime
}

namespace xtavolin {

// A class, interface or library id, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0, data3 = 0;
  std::uint8_t data4[8] = {};
  bool operator==(const Guid&) const = default;
  // "{C7A8B3B5-3B06-11D4-8AFA-0020CB081F7A}", upper case.
  std::string ToString() const;
  // Reads the text form, with or without braces, in any letter case; nullopt when malformed.
  static std::optional<Guid> Parse(std::string_view text);
};

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);

// Ids of the type library `XTavolin`, its classes and their interfaces.
extern const Guid kLIBID_XTavolin;
extern const Guid kCLSID_Tavolin;
extern const Guid kIID__Tavolin;
extern const Guid kIID___Tavolin;
extern const Guid kCLSID_Tavolin_View;
extern const Guid kIID__Tavolin_View;
extern const Guid kIID___Tavolin_View;
// Interfaces that DllGetClassObject hands out.
extern const Guid kIID_IClassFactory;
extern const Guid kIID_ILibrary;

// Reference counting of what DllGetClassObject hands out; the library can unload only when
// every reference is released.
class Unknown {
 public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;

 protected:
  ~Unknown() = default;
};

// The factory of one class.
class ClassFactory : public Unknown {
 public:
  // Creates a control of the class under the element name of the class, and runs its start-up.
  // S_OK with the control in *control (it lives while a reference to it does and counts for
  // DllCanUnloadNow); E_UNEXPECTED before the host's site is set, E_POINTER for a null out.
  virtual HRESULT CreateInstance(std::shared_ptr<outside::Control>* control) = 0;
  // Keeps the library loaded while locked (lock and unlock in pairs).
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~ClassFactory() = default;
};

// One class of the type library, with its dispatch interface as type information gives it.
struct ClassInfo {
  std::string name;    // "Tavolin_View"
  std::string progId;  // "XTavolin.Tavolin_View"
  Guid clsid;
  std::string interfaceName;  // "_Tavolin_View"
  Guid interfaceId, eventsId;
  std::vector<outside::OperationInfo> operations;  // members, dispatch ids, parameters
  const outside::OperationInfo* Find(std::string_view name) const;  // any letter case
  const outside::OperationInfo* FindId(vb::Long dispid) const;
};

struct TypeLibrary {
  std::string name;  // "XTavolin"
  Guid libid;
  std::vector<ClassInfo> classes;
  // By program id, or by class name alone ("Tavolin_View"), in any letter case; nullptr.
  const ClassInfo* FindProgId(std::string_view progIdOrName) const;
  const ClassInfo* FindClass(const Guid& clsid) const;
};

// What the host gives the library. The services are the host's and must outlive every
// control; a service left null gets the library's default (message boxes answered OK at
// once, a clock that never ticks, a focus that only records, no repaint requests).
struct Site {
  std::filesystem::path installationRoot;  // runtime.ini and every resource lie below it
  // The display's twips per pixel; 0 takes the values of the installation's runtime.ini.
  vb::Single twipsPerPixelX = 0, twipsPerPixelY = 0;
  outside::MessageBox* messageBox = nullptr;
  outside::Clock* clock = nullptr;
  outside::FocusService* focus = nullptr;
  outside::RepaintService* repaint = nullptr;
  // Called for every report the error window receives, for the host to show (the window
  // keeps and logs them too). Without it the window writes each report to standard error.
  std::function<void(const outside::ErrorReport&)> errorReports;
  // Called when a control closes the error window ("CloseMe").
  std::function<void()> errorWindowClosed;
};

// The library's stand-in for the control-system runtime, as the host drives it.
class Runtime {
 public:
  // Defines the host variable, or defines it anew, with the type and value of `value`. False
  // with the failure in *error (an empty name).
  virtual bool DefineVariable(std::string_view name, const vb::Variant& value,
                              vb::Error* error) = 0;
  // The variable's value in *value; false with the failure in *error (value untouched).
  virtual bool ReadVariable(std::string_view name, vb::Variant* value, vb::Error* error) = 0;
  // Whether the file-name service permits value input.
  virtual void SetInputPermitted(bool permitted) = 0;
  // The display's twips per pixel, read by the next HoleAufloesung and picture load.
  virtual void SetTwipsPerPixel(vb::Single x, vb::Single y) = 0;
  // The installation's runtime.ini as the site read it: the one reading of the file, for the
  // host's own sections ([panel], [web], ...). Valid until the next SetSite.
  virtual const outside::RuntimeConfig& Configuration() const = 0;

 protected:
  ~Runtime() = default;
};

// A user to pick at the sign-in: name and level.
struct UserChoice {
  std::string name;
  int level = 0;
};

// What a sign-in check found, to be completed on the user-interface thread.
struct SignInAttempt {
  enum class Verdict {
    SignedIn,     // the password is the user's
    Refused,      // an unknown name, a wrong, empty or too long password: all look alike
    Locked,       // too many failures in a row: not even the right password signs in now
    Unavailable,  // the user file is missing or refused: nobody can sign in
  };
  Verdict verdict = Verdict::Refused;
  // The name as the user file spells it when the name is a user, else "": for the audit log,
  // never for the operator (who must not learn whether a name is a user).
  std::string user;
  int level = 0;             // SignedIn: the user's level
  bool lockedNow = false;    // this failure locked the user
  int lockedForSeconds = 0;  // how long the lock lasts (Locked, lockedNow)
  std::string message;       // for the operator, unless SignedIn
};

// The runtime's user management as a host drives it: who is signed in, the sign-in with its
// lockout, the sign-out, and the automatic sign-out after `idle_seconds` without input
// (runtime.ini [signin]). A sign-in sets the level variable "Ch-1.intern<.passwort>" to the
// user's level, a sign-out to the signed-out level; every change is in the audit log and reaches
// the controls, which withdraw pending edits and take the new level as a show does. Everything
// but Check runs on the user-interface thread.
class SignInDesk {
 public:
  // The footer key that opens the sign-in (0: none).
  virtual int Key() const = 0;
  // The users to pick from; empty with the reason in *problem when nobody can sign in.
  virtual std::vector<UserChoice> Users(std::string* problem) = 0;
  // Checks the password (Argon2id: tens of ms and MB), on any thread; changes nothing the
  // screen shows. The password is neither kept nor logged.
  virtual SignInAttempt Check(std::string_view name, std::string_view password) = 0;
  // As Check for an attempt from `source` (a browser's address; "" the panel): failures count
  // per user and source, so that a browser's attempts never lock the panel's operator out.
  virtual SignInAttempt CheckFrom(std::string_view name, std::string_view password,
                                  std::string_view source) = 0;
  // Completes a check: a user signs in (replacing one signed in before), or the failure goes
  // to the audit log. Returns what the operator is told.
  virtual std::string Complete(const SignInAttempt& attempt) = 0;
  // Check and Complete at once, for a host without a screen to keep responsive.
  std::string SignIn(std::string_view name, std::string_view password) {
    return Complete(Check(name, password));
  }
  // Signs the user out (the operator asked); nothing when nobody is signed in.
  virtual void SignOut() = 0;
  // The signed-in user ("" for nobody) and the level variable's value (-1: unreadable).
  virtual std::string User() const = 0;
  virtual int Level() const = 0;
  // Operator input: the time without input starts again.
  virtual void Input() = 0;

  // Control of the screen: the panel, or one browser session whose user signed in there (its
  // password checked by CheckFrom). HandOver gives the screen to `user` at `level` from `from`
  // (the browser's address) as a sign-in does, in the audit log with that "from"; TakeBack
  // returns it to the panel (a touch or key at the panel, or the browser gave it back): the
  // browser's user is signed out and the screen runs at the signed-out level. The automatic
  // sign-out returns it too. Nothing happens to TakeBack while the panel is in control.
  virtual void HandOver(const std::string& user, int level, const std::string& from) = 0;
  virtual void TakeBack(const char* reason) = 0;
  // Where the screen is worked from: "panel" or the address of the browser in control.
  virtual std::string From() const = 0;

 protected:
  ~SignInDesk() = default;
};

// The outcome of a call through a dispatch interface: S_OK with the result, or the failure
// (DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH, DISP_E_EXCEPTION) with
// the error that caused it.
struct DispatchResult {
  HRESULT hr = S_OK;
  vb::Variant value;
  vb::Error error;
  bool Succeeded() const { return hr >= 0; }
};

// The library as a whole.
class Library : public Unknown {
 public:
  // Takes the host's site: loads the installation's runtime.ini into the runtime stand-ins,
  // installs the host's services and the common error report. Call before the first control;
  // a later call replaces the site. E_FAIL with the reason in *failure (when given) for an
  // installation that cannot be used (no folder, runtime.ini missing or malformed); the
  // previous site then stays. E_UNEXPECTED while controls live, since they hold on to it.
  virtual HRESULT SetSite(const Site& site, vb::Error* failure) = 0;
  virtual const TypeLibrary& Types() const = 0;
  // Valid once a site is set.
  virtual Runtime& TheRuntime() = 0;
  // Valid once a site is set.
  virtual SignInDesk& Desk() = 0;
  // The host is going: the library lets go of the host's clock and message boxes (call before
  // the last Release, after the last control is gone). A new SetSite takes them again.
  virtual void LeaveSite() = 0;
  // Calls an operation of the control's dispatch interface by name; arguments by reference,
  // a property put takes its arguments and then the value.
  virtual DispatchResult Invoke(outside::Control& control, std::string_view operation,
                                std::span<vb::Variant> args) = 0;
  // Creates a control by program id ("XTavolin.Tavolin_View") under the element name `name`
  // ("" gives the class name) and runs its start-up, as a control places another one. S_OK with
  // the control in *control; CLASS_E_CLASSNOTAVAILABLE for an unknown program id, E_UNEXPECTED
  // before the site is set, E_POINTER for a null out.
  virtual HRESULT CreateControl(std::string_view progId, std::string name,
                                std::shared_ptr<outside::Control>* control) = 0;
  // Reads a property of an element (with its index arguments, for the footer's keys).
  virtual DispatchResult GetProperty(const outside::Element& element, std::string_view property,
                                     outside::Args args) = 0;

 protected:
  ~Library() = default;
};

}  // namespace xtavolin

// The entry points. Each returns an HRESULT and never throws.
extern "C" {
xtavolin::HRESULT DllGetClassObject(const xtavolin::Guid* clsid, const xtavolin::Guid* iid,
                                    void** ppv);
xtavolin::HRESULT DllCanUnloadNow();
xtavolin::HRESULT DllRegisterServer();
xtavolin::HRESULT DllUnregisterServer();
}

namespace xtavolin {
using DllGetClassObjectFn = HRESULT (*)(const Guid*, const Guid*, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
}  // namespace xtavolin
