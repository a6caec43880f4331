/*
 * Finds the outside services for the controls, with plain fallbacks for a process whose host
 * supplies none. Four services are built by an installed factory on first use and then kept in the
 * registry's private slots; the rest are pointers looked up on each call, where a missing one
 * means either a fallback object or error 429. The base versions of the batch calls loop over the
 * single-value ones and turn each vb::Error into a result.
 */
#include "interfaces/Services.h"

#include "base/Files.h"
#include "interfaces/DatabaseEngine.h"

namespace outside {

namespace {

class AnswerOk : public MessageBox {
 public:
  void Show(const std::string&) override {}
};

// Time stands still: timers are kept but never tick.
class StillClock : public Clock {
 public:
  std::int64_t NowMs() const override { return 0; }
  // Ids count up from 1, so each timer started gets its own.
  TimerId Start(int, std::function<void()>) override { return next_++; }
  void Stop(TimerId) override {}

 private:
  TimerId next_ = 1;
};

class RecordingFocus : public FocusService {
 public:
  // Only the pointer changes here; no element gets a LostFocus event.
  void SetFocus(Element* e) override { focused_ = e; }
  Element* Focused() const override { return focused_; }

 private:
  Element* focused_ = nullptr;
};

// The slot stays empty when the factory is missing, throws or returns null, so a later call tries
// again. Once it is filled, a newly installed factory has no effect until Reset.
template <class T>
T& Create(std::unique_ptr<T>& slot, const std::function<std::unique_ptr<T>()>& make,
          const char* what) {
  if (!slot) {
    if (!make)
      vb::Raise(vb::kCantCreateObject,
                std::string("ActiveX component can't create object: ") + what);
    slot = make();
    if (!slot)
      vb::Raise(vb::kCantCreateObject,
                std::string("ActiveX component can't create object: ") + what);
  }
  return *slot;
}

}  // namespace

std::vector<WriteResult> VariableService::SetVariables(std::span<const VariableWrite> writes) {
  std::vector<WriteResult> results;
  results.reserve(writes.size());
  for (const VariableWrite& w : writes) {
    WriteResult r;
    r.server = ServerOf(w.name);
    try {
      SetVariable(w.name, w.value);
    } catch (const vb::Error& e) {
      // A fresh WriteResult already says Written, so only a failure has to change the fate.
      r.fate = WriteFate::Refused;
      r.error = e;
    }
    results.push_back(std::move(r));
  }
  return results;
}

std::vector<ReadResult> VariableService::ReadAfresh(std::span<const std::string> names) {
  std::vector<ReadResult> results(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    results[i].server = ServerOf(names[i]);
    try {
      results[i].value = GetVariable(names[i]);
      // Set after the value has arrived: when GetVariable raises, `read` keeps its false.
      results[i].read = true;
    } catch (const vb::Error& e) {
      results[i].error = e;
    }
  }
  return results;
}

VariableService& Services::Variables() {
  return Create(variables_, makeVariables, "VariableService");
}
FileNameService& Services::FileNames() {
  return Create(fileNames_, makeFileNames, "FileNameService");
}
LanguageTable& Services::Language() {
  return Create(language_, makeLanguage, "LanguageTable");
}
DatabaseEngine& Services::Database() {
  return Create(database_, makeDatabase, "DBEngine");
}

MessageBox& Services::Messages() {
  static AnswerOk ok;
  return messageBox ? *messageBox : ok;
}

PictureLoader& Services::Pictures() {
  if (!pictures)
    vb::Raise(vb::kCantCreateObject, "ActiveX component can't create object: PictureLoader");
  return *pictures;
}

ControlFactory& Services::Controls() {
  if (!controls) vb::Raise(vb::kCantCreateObject);
  return *controls;
}

Clock& Services::TheClock() {
  static StillClock still;
  return clock ? *clock : still;
}

FocusService& Services::Focus() {
  static RecordingFocus recording;
  return focus ? *focus : recording;
}

FileSystem& Services::Files() {
  return files ? *files : TheDiskFileSystem();
}

namespace {
// Nobody signs in: the level stays what the host variable holds.
class NobodySignsIn final : public OperatorService {
 public:
  std::string SignedIn() const override { return {}; }
  // The callback can be dropped because the signed-in user never changes here.
  int Watch(std::function<void()>) override { return 0; }
  void Unwatch(int) override {}
};
}  // namespace

OperatorService& Services::Operators() {
  static NobodySignsIn nobody;
  return operators ? *operators : nobody;
}

std::unique_ptr<ErrorWindow> Services::NewErrorWindow() {
  if (!makeErrorWindow)
    vb::Raise(vb::kCantCreateObject, "ActiveX component can't create object: ErrorWindow");
  // Not kept in a slot: each call makes a new window, which the caller owns.
  auto w = makeErrorWindow();
  if (!w) vb::Raise(vb::kCantCreateObject);
  return w;
}

void Services::RequestRepaint(const Element& element) {
  if (repaint) repaint->Invalidate(element);
}

// References handed out earlier by these four accessors dangle afterwards. Factories and host
// pointers stay, so the next access builds the service anew.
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
