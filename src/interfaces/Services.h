#pragma once
// Narrow interfaces of the outside components the controls call, and the process-wide place
// where the host (or a test) puts their implementations. Each service is created on first use
// from the factory that was installed, and kept until the library unloads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vb/Variant.h"

namespace outside {

using vb::Variant;

// One server of the line's controllers that holds host variables, as the variable service
// last saw it.
struct LineServer {
  std::string name;     // as runtime.ini names it ("press")
  std::string address;  // "127.0.0.1:1502, unit 1", for messages
  // Its last whole poll round got an answer for every request (so every value it holds is
  // fresh). False from the first request that got no answer until a whole round succeeds
  // again; false also before the first round.
  bool answering = false;
  std::int64_t downForMs = 0;  // how long it has not been answering, 0 while it answers
  std::string reason;          // why it is not answering ("" while it answers)
};

// One value of a batch write, and what became of it.
struct VariableWrite {
  std::string name;
  Variant value;
};
enum class WriteFate {
  Written,  // the server (or the runtime's memory) took the value
  Refused,  // it answered that it did not take it, or the value does not fit the variable
  Unknown,  // sent, but no answer came in time: the server may or may not have taken it
  NotSent,  // never sent: the server was down or an earlier write to it failed in this batch
};
struct WriteResult {
  WriteFate fate = WriteFate::Written;
  vb::Error error;  // why, unless Written; its description names the variable and the server
  int server = -1;  // index into LineServers(), -1 for a variable in the runtime's memory
  // The answer left the fate open: the server took the value and is still carrying it out
  // (Modbus 5), failed in a way that may have changed it (Modbus 4, 11 and codes not known),
  // or gave no answer. The read-back after the batch settled (or could not settle) it.
  bool settledByReadBack = false;
  // The read-back after the batch got the variable's value: `held` is what the server holds
  // now, and `confirmed` says that it is the value written (after the variable's conversion).
  // False for a value that was never sent or was refused outright.
  bool readBack = false;
  bool confirmed = false;
  Variant held{};
};

// One value of a fresh read, or why there is none.
struct ReadResult {
  bool read = false;  // the value came from where the variable lives
  Variant value;
  vb::Error error;  // why not, unless read; its description names the variable and the server
  int server = -1;  // index into LineServers(), -1 for a variable in the runtime's memory
};

// Host variables by name. A failing call raises a vb::Error whose description names the
// variable; a failed read leaves the caller's target unchanged.
class VariableService {
 public:
  virtual ~VariableService() = default;
  virtual Variant GetVariable(std::string_view name) = 0;
  virtual void SetVariable(std::string_view name, const Variant& value) = 0;

  // The servers of the line that hold host variables, in the order of runtime.ini; none when
  // every variable lives in the runtime's memory.
  virtual std::vector<LineServer> LineServers() { return {}; }
  // The index into LineServers() of the server that holds `name`; -1 for a variable in the
  // runtime's memory or one that is not known.
  virtual int ServerOf(std::string_view) { return -1; }
  // Writes the values in order, as SetVariable would each, and never raises: one result per
  // write, in the same order. Each request waits at most one response timeout for its answer;
  // after a server's first failure no further write of the batch goes to it.
  virtual std::vector<WriteResult> SetVariables(std::span<const VariableWrite> writes);
  // Reads the values afresh from where they live, as GetVariable would each, and never
  // raises: one result per name, in the same order.
  virtual std::vector<ReadResult> ReadAfresh(std::span<const std::string> names);
};

// Host variables that live outside the runtime's memory, on the line's servers (controllers),
// reached over channels: a channel is one connection (a TCP endpoint, a serial device) that
// the servers on that device share; it sends one request at a time, a save's before a poll's.
// Reads answer from a process image that polls keep current and never wait. Every call may
// come from any thread (a save may run off the user-interface thread).
//
// Health. A server is answering from the end of a poll round that got an answer to every
// request (an exception response is an answer) and began after its last failure, until a poll
// or a write gets no answer or loses the connection; it is not answering before its first such
// round. A server no variable names is never contacted and not listed.
//
// Reads. GetVariable gives the value of the last poll or write. It raises the communication
// error (vb::kDeviceIO) when the last read of the variable failed, when its value is older than
// the staleness limit, or while the fate of a write to it is unknown (until a poll that began
// after that write has read it); vb::kInvalidCall for a name not mapped. The description names
// the variable and the server.
//
// Writes. SetVariable converts the value to the variable's type (raising 6, 13 or 94 as the
// conversion does, 5 for a text longer than its registers hold, each naming the variable and
// the server) and writes it at once; the image then holds it. It raises the communication error
// when the write fails or gets no answer within the response timeout (the description then
// says that its fate is unknown), and at once, without trying, while the server is known to be
// down.
//
// Write fates (SetVariables, one per value):
//   Written  the server answered that it took the value, or the read-back shows it.
//   Refused  the value does not fit the variable; the server refused it (Modbus 1 for a single
//            value, 2, 3, 6, 10); or the answer left the fate open and the read-back shows
//            that the server does not hold it.
//   Unknown  sent, the answer left the fate open (no answer, a broken connection, Modbus 4, 5,
//            11 or another code) and no read-back could settle it.
//   NotSent  never sent: the server was not answering at the start, or an earlier write of the
//            batch to it failed.
// Each request waits at most one response timeout for its answer (a slow server that answers
// every request in time gets every value). After the first write of a server that is not
// Written the rest of its writes are NotSent, so it holds the values before that one; the other
// servers go on. Writes to consecutive addresses of a table (in batch order) go in one request,
// and each of its values shares the request's fate (a refusal names the request's variables,
// since an exception answer names no address); a server that answers that it does not take
// several values at once is written one value a request from then on. Servers on different
// channels are written at the same time, those on one channel one after the other. A name not
// mapped is Refused with vb::kInvalidCall and server -1.
//
// Read-back: the read-back delay after the last write to a channel, every value sent on it
// (not those refused outright) is read again in blocks; the result carries what the server
// holds (readBack, held, confirmed) and settles an open fate. For Modbus 5 (taken, still being
// carried out) the read is repeated until the value shows or one response timeout has passed.
//
// Fresh reads (ReadAfresh, for a save that compares what the screen showed with what the
// machines hold, and reads back what it wrote): not from the image but from the servers, in
// as few requests as the addresses allow, ahead of the polls, each request waiting at most one
// response timeout for its answer. A server that gives no answer is not answering from then on
// and gets no further request of that read; its remaining values are not read. The image takes
// what was read. A name not mapped has vb::kInvalidCall and server -1.
class VariableChannel : public VariableService {
 public:
  virtual bool Maps(std::string_view name) const = 0;
};

// Resource names of the installation to full paths, and the input permission.
class FileNameService {
 public:
  virtual ~FileNameService() = default;
  // Full path of a relative resource name ("Standard\OK.wmf"). Raises for a name that is
  // absolute or leaves the installation root; does not test whether the file exists.
  virtual std::string FullPath(std::string_view name) = 0;
  // 0: value input is not permitted.
  virtual vb::Integer InputPermitted() = 0;
};

// Texts of the host's language table ("Standard.15000", "@Tavolin.0" without the "@").
class LanguageTable {
 public:
  virtual ~LanguageTable() = default;
  // The text for `key` in the current language; "" when the table has none.
  virtual std::string LanguageText(std::string_view key) = 0;
};

// A modal message box with an OK button and the default title; returns when it is answered.
class MessageBox {
 public:
  virtual ~MessageBox() = default;
  virtual void Show(const std::string& text) = 0;
};

// The error window, called by name: "ErrMessage" (number: Double, description, source,
// report text: String, first report: Boolean) and "CloseMe" (no arguments). Raises 438 for
// another name.
// One "ErrMessage" call, as the error window received it.
struct ErrorReport {
  double number = 0;
  std::string description, source, report;
  bool first = false;  // the first-report flag
};

class ErrorWindow {
 public:
  virtual ~ErrorWindow() = default;
  virtual void Call(std::string_view method, std::span<Variant> args) = 0;
};

// A decoded picture: pixels as RGBA rows, its size in pixels and in twips of the display.
class Picture : public vb::Object {
 public:
  std::string TypeName() const override { return "Picture"; }
  std::string path;      // full path it was loaded from
  std::string resource;  // the resource name it was asked for
  int widthPx = 0, heightPx = 0;
  vb::Single widthTwips = 0, heightTwips = 0;
  std::vector<std::uint8_t> rgba;
};
using PictureRef = std::shared_ptr<Picture>;

// Loads GIF and BMP files. Raises a vb::Error naming the file when it is missing, unreadable
// or not a picture. A file is decoded once and reused while it is unchanged on disk.
class PictureLoader {
 public:
  virtual ~PictureLoader() = default;
  virtual PictureRef Load(const std::string& fullPath) = 0;
};

// Creates controls by program id ("XTavolin.Tavolin_View"), as a container places them.
class Control;
class ControlFactory {
 public:
  virtual ~ControlFactory() = default;
  // Creates the control and runs its start-up; `name` is the element name it is placed under
  // ("View"; "" gives the class name). Raises 429 for an unknown program id.
  virtual std::shared_ptr<Control> CreateControl(std::string_view progId,
                                                 std::string name = {}) = 0;
};

// Time and timers, driven by the host: a tick is delivered only while the host waits for
// input or a message box is open.
class Clock {
 public:
  using TimerId = int;
  virtual ~Clock() = default;
  virtual std::int64_t NowMs() const = 0;
  // Calls `tick` every `intervalMs` while the timer is registered.
  virtual TimerId Start(int intervalMs, std::function<void()> tick) = 0;
  virtual void Stop(TimerId id) = 0;
};

// The input focus, which only the host can give.
class FocusService {
 public:
  virtual ~FocusService() = default;
  // Gives `element` the focus; the element that had it gets its LostFocus event.
  virtual void SetFocus(class Element* element) = 0;
  virtual Element* Focused() const = 0;
};

class Element;

// Repaint requests, which only the host can serve: the look of an element has changed.
class RepaintService {
 public:
  virtual ~RepaintService() = default;
  // Must not throw.
  virtual void Invalidate(const Element& element) = 0;
};

// Who is signed in at the panel, as the runtime's user management knows it. Only it changes the
// operator's password level in normal operation; it tells the controls of every change on the
// user-interface thread, after the level variable ("Ch-1.intern<.passwort>") holds the new level.
class OperatorService {
 public:
  virtual ~OperatorService() = default;
  // The signed-in user's name; "" when nobody is signed in.
  virtual std::string SignedIn() const = 0;
  // Where the signed-in user works the screen from: "panel", or a browser's address.
  virtual std::string From() const { return "panel"; }
  // Calls `changed` after every sign-in and sign-out until Unwatch with the id it returns.
  virtual int Watch(std::function<void()> changed) = 0;
  virtual void Unwatch(int id) = 0;
};

class DatabaseEngine;  // DatabaseEngine.h
class FileSystem;      // Files.h

// Process-wide service registry. Accessors create the service on first use from the installed
// factory; without one they raise 429 "ActiveX component can't create object". The engines
// (database, pictures) come from whoever wires the process: our runtime installs its own
// (runtime/StandIns.h); the services only a host can give have the defaults noted below.
struct Services {
  std::function<std::unique_ptr<VariableService>()> makeVariables;
  std::function<std::unique_ptr<FileNameService>()> makeFileNames;
  std::function<std::unique_ptr<LanguageTable>()> makeLanguage;
  std::function<std::unique_ptr<ErrorWindow>()> makeErrorWindow;  // one per first report
  std::function<std::unique_ptr<DatabaseEngine>()> makeDatabase;
  MessageBox* messageBox = nullptr;      // host's; default answers OK at once
  PictureLoader* pictures = nullptr;     // none: Pictures() raises 429
  ControlFactory* controls = nullptr;    // the library's class factory
  Clock* clock = nullptr;                // host's; default: a clock that never ticks
  FocusService* focus = nullptr;         // host's; default: a focus that only records
  RepaintService* repaint = nullptr;     // host's; default: no repaint requests
  FileSystem* files = nullptr;           // default: the disk (TheDiskFileSystem)
  OperatorService* operators = nullptr;  // default: nobody signed in, never a change
  // The size the presets screen's audit log may reach before it is rotated.
  std::uint64_t auditLogMaxBytes = 0;  // 0: never rotated
  // Told after every append to the audit log (the runtime sends the records on); may be empty.
  std::function<void()> auditAppended;
  vb::Single twipsPerPixelX = 15, twipsPerPixelY = 15;
  std::string libraryPath;  // full path of the shared library holding the controls

  VariableService& Variables();
  FileNameService& FileNames();
  LanguageTable& Language();
  DatabaseEngine& Database();
  MessageBox& Messages();
  PictureLoader& Pictures();
  ControlFactory& Controls();
  Clock& TheClock();
  FocusService& Focus();
  FileSystem& Files();
  OperatorService& Operators();
  std::unique_ptr<ErrorWindow> NewErrorWindow();
  // Asks the host to repaint `element`; nothing happens without a host's repaint service.
  void RequestRepaint(const Element& element);

  // Drops the created services (tests; a host that loads a new installation).
  void Reset();

 private:
  std::unique_ptr<VariableService> variables_;
  std::unique_ptr<FileNameService> fileNames_;
  std::unique_ptr<LanguageTable> language_;
  std::unique_ptr<DatabaseEngine> database_;
};

// The one registry of the process (of the library, when loaded by a host).
Services& TheServices();

}  // namespace outside
