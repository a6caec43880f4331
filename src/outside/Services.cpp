/*
 * Gives the program its services through the one object TheServices returns. Variables, file
 * names, language table and database are built on first use and kept until Reset. The others are
 * looked up on each call in what the host has set, mostly with a built-in fallback; controls and
 * the error window have none and raise an error.
 */
#include "outside/Services.h"

#include "outside/DatabaseEngine.h"
#include "outside/Files.h"
#include "outside/ManualClock.h"
#include "outside/SqliteEngine.h"

namespace outside {

namespace {

class AnswerOk : public MessageBox {
 public:
  void Show(const std::string&) override {}
};

// Remembers the element without owning it, so the element must outlive its focus or be replaced by
// another SetFocus.
class RecordingFocus : public FocusService {
 public:
  void SetFocus(Element* e) override { focused_ = e; }
  Element* Focused() const override { return focused_; }

 private:
  Element* focused_ = nullptr;
};

// Fills the slot on the first call and returns the same object afterwards. If the factory is unset
// or returns null the slot stays empty, so a later call tries again.
template <class T>
T& Create(std::unique_ptr<T>& slot, const std::function<std::unique_ptr<T>()>& make,
          const char* what) {
  if (!slot) {
    if (!make) vb::Raise(vb::kCantCreateObject, std::string("ActiveX component can't create object: ") + what);
    slot = make();
    if (!slot) vb::Raise(vb::kCantCreateObject, std::string("ActiveX component can't create object: ") + what);
  }
  return *slot;
}

}  // namespace

PictureLoader& DefaultPictureLoader();  // Pictures.cpp

VariableService& Services::Variables() {
  return Create(variables_, makeVariables, "VariableService");
}
FileNameService& Services::FileNames() {
  return Create(fileNames_, makeFileNames, "FileNameService");
}
LanguageTable& Services::Language() { return Create(language_, makeLanguage, "LanguageTable"); }
DatabaseEngine& Services::Database() {
  // Without a factory of the host's, the engine is ours over SQLite files.
  if (!makeDatabase && !database_) database_ = MakeSqliteEngine();
  return Create(database_, makeDatabase, "DBEngine");
}

MessageBox& Services::Messages() {
  static AnswerOk ok;
  return messageBox ? *messageBox : ok;
}

PictureLoader& Services::Pictures() { return pictures ? *pictures : DefaultPictureLoader(); }

ControlFactory& Services::Controls() {
  if (!controls) vb::Raise(vb::kCantCreateObject);
  return *controls;
}

Clock& Services::TheClock() {
  static ManualClock still;
  return clock ? *clock : still;
}

FocusService& Services::Focus() {
  static RecordingFocus recording;
  return focus ? *focus : recording;
}

FileSystem& Services::Files() { return files ? *files : TheDiskFileSystem(); }

// Unlike the kept services, each call builds a new window, which belongs to the caller.
std::unique_ptr<ErrorWindow> Services::NewErrorWindow() {
  if (!makeErrorWindow) vb::Raise(vb::kCantCreateObject, "ActiveX component can't create object: ErrorWindow");
  auto w = makeErrorWindow();
  if (!w) vb::Raise(vb::kCantCreateObject);
  return w;
}

void Services::RequestRepaint(const Element& element) {
  if (repaint) repaint->Invalidate(element);
}

// Destroys the built services, so references handed out earlier must not be used again. The
// factories stay, and the next access builds afresh.
void Services::Reset() {
  variables_.reset();
  fileNames_.reset();
  language_.reset();
  database_.reset();
}

Services& TheServices() {
  static Services services;
  return services;
}

}  // namespace outside
