#pragma once
// The operator panel's windows: the screen of the presets control and the modal message box
// (the error window over the screen: panel/ErrorWindow.h). They paint and forward input to the
// session; they decide nothing.

#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/Services.h"
#include "panel/ElementPainter.h"
#include "panel/ScreenLooks.h"
#include "panel/Session.h"

namespace panel {

// Message boxes of the control: a modal QMessageBox with an OK button and the default title,
// during which the host clock keeps ticking. While a script runs (or for a screenshot) the box
// is answered after the script's `msgbox-hold` instead of by the operator.
class PanelMessageBox : public outside::MessageBox {
 public:
  PanelMessageBox(std::ostream& out, QWidget* parent) : out_(out), parent_(parent) {}
  void Show(const std::string& text) override;
  void SetSession(Session* s) { session_ = s; }
  void SetParent(QWidget* parent) { parent_ = parent; }
  bool answeredByScript = true;
  std::string lastText;  // the text of the last box, for the tests
  int shown = 0;         // boxes shown so far: whether a step raised one
  // The box open now, for the web view: its number (`shown` when it opened), 0 for none.
  int OpenBox() const { return open_ ? openId_ : 0; }
  // Answers the open box `id` as its OK button does; false when that box is not open.
  bool Answer(int id);

 private:
  std::ostream& out_;
  QPointer<QWidget> parent_;
  Session* session_ = nullptr;
  QMessageBox* open_ = nullptr;
  int openId_ = 0;
};

class PanelWindow : public QWidget {
  Q_OBJECT
 public:
  // The clock ticks every `tickMs` of real time while the window lives; 0 stops it (tests
  // move the clock themselves).
  explicit PanelWindow(Session& session, int tickMs = 50, QWidget* parent = nullptr);

  // The screen as an image of the control's pixel size, with the panel's marks.
  QImage Render();
  // The control's boxes, whose texts tell why a save went wrong. None: saves say only that
  // nothing was written.
  void SetMessageBoxes(PanelMessageBox* boxes) { boxes_ = boxes; }
  // The save's result shown above the footer ("" none) and whether it tells of a failure.
  std::string Notice() const { return NoticeShown() ? notice_ : std::string(); }
  bool NoticeFailed() const { return noticeFailed_; }
  // The marks, the header's station and clock and the notice as they are painted now.
  Overlay CurrentOverlay() const;
  // The wall clock of the header and the save's notice as "HH:mm:ss"; empty: the local time.
  // For tests that compare two pictures, which a second passing between them would change.
  std::function<std::string()> TEST_Clock;

  // The library asks for `e` to be repainted: it is, with whatever else changed, once the
  // event loop is back (the library may be in the middle of a change).
  void Invalidated(const outside::Element& e);
  // The area the window asked to have repainted since the last call: what the steps since
  // changed on the screen. For tests and benchmarks of the partial repaints.
  QRegion TEST_TakeRequested() { return std::exchange(requested_, QRegion()); }

 protected:
  // Paints the event's region only: the elements whose last painted area meets it, over the
  // surface, with the overlays as the last step left them.
  void paintEvent(QPaintEvent*) override;
  // A touch or key at the panel while a browser is in control takes control back, and only
  // that: the operator sees the screen at the panel's level before working it.
  bool TakesControlBack();
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  // A tooltip over the screen lists the last changes of the audit log, newest first.
  bool event(QEvent*) override;
  // Closing the panel ends the program, even while the error window is open.
  void closeEvent(QCloseEvent*) override;

 private:
  void Tick();
  // After a step: asks Qt to repaint what it changed on the screen (ScreenLooks), and the
  // elements the library named since the last step.
  void Refresh();
  // The same where a change cannot be told element by element: the whole window.
  void RefreshWhole();
  std::string Clock() const;
  void Report(const outside::InputOutcome& r);
  // Footer key `key` pressed by `press` (a touch or its function key): the save's result, the
  // confirmations before a save and before closing, then AfterFooterKey.
  void FooterKey(int key, const std::function<outside::InputOutcome()>& press);
  void Save(const std::function<outside::InputOutcome()>& press);
  // Asks whether to write the changed values; true when the operator says yes.
  bool ConfirmSave(const std::vector<outside::ScreenValue>& which);
  void ConfirmExit();
  void OpenAuditView();
  // A confirmation goes after its seconds on the host clock, a failure when it is touched.
  bool NoticeShown() const;
  // After footer key `key` was pressed (by touch or function key) with outcome `r`: the
  // sign-in key opens the sign-in dialog; an inactive key shows why it takes no touch.
  void AfterFooterKey(int key, const outside::InputOutcome& r);
  void OpenSignIn();
  // The panel's own box for a touch on a locked value or an inactive footer key: its first
  // sentence, the reason below. It closes itself after a few seconds.
  void ShowLocked(const std::string& reason);

  Session& session_;
  ImageCache images_;
  QTimer clock_;
  QElapsedTimer elapsed_;
  QPointer<QMessageBox> locked_;
  QPointer<QDialog> signIn_;
  QPointer<QDialog> audit_;
  PanelMessageBox* boxes_ = nullptr;
  std::string notice_;
  bool noticeFailed_ = false;
  std::int64_t noticeUntil_ = 0;  // on the host clock, for a confirmation
  ScreenLooks looks_;
  Overlay overlay_;  // as the last Refresh found it, which the looks describe
  std::vector<const outside::Element*> named_;  // by the library since the last Refresh
  bool refreshQueued_ = false;
  QRegion requested_;
};

// Repaint requests of the library: the window repaints the element named.
class Repaints : public outside::RepaintService {
 public:
  void Invalidate(const outside::Element& e) override {
    if (widget) widget->Invalidated(e);
  }
  QPointer<PanelWindow> widget;  // none once the window is gone
};

}  // namespace panel
