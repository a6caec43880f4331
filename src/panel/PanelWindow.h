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
#include <string>

#include "interfaces/Services.h"
#include "panel/ElementPainter.h"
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

 private:
  std::ostream& out_;
  QPointer<QWidget> parent_;
  Session* session_ = nullptr;
};

// Repaint requests of the library: the screen is painted again.
class Repaints : public outside::RepaintService {
 public:
  void Invalidate(const outside::Element&) override {
    if (widget) widget->update();
  }
  QPointer<QWidget> widget;  // none once the window is gone
};

class PanelWindow : public QWidget {
  Q_OBJECT
 public:
  // The clock ticks every `tickMs` of real time while the window lives; 0 stops it (tests
  // move the clock themselves).
  explicit PanelWindow(Session& session, int tickMs = 50, QWidget* parent = nullptr);

  // The screen as an image of the control's pixel size.
  QImage Render();

 protected:
  void paintEvent(QPaintEvent*) override;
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
  void Report(const outside::InputOutcome& r);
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
};

}  // namespace panel
