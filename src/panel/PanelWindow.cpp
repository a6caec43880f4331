#include "panel/PanelWindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <iostream>

#include "host/AuditView.h"
#include "panel/SignInDialog.h"

namespace panel {

namespace {
constexpr int kLockedShownMs = 4000;  // long enough to read two sentences
}  // namespace

void PanelMessageBox::Show(const std::string& text) {
  out_ << "msgbox: " << text << std::endl;
  lastText = text;
  QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdString(text), QMessageBox::Ok,
                  parent_);
  box.setObjectName(QStringLiteral("MessageBox"));
  if (answeredByScript) {
    // Open while the script's hold passes on the host clock, then answered OK.
    box.show();
    if (session_) session_->Tick(session_->Host().MessageBoxHold());
    box.done(QMessageBox::Ok);
    return;
  }
  box.exec();  // the event loop keeps running: the clock's QTimer ticks on
}

PanelWindow::PanelWindow(Session& session, int tickMs, QWidget* parent)
    : QWidget(parent), session_(session) {
  setObjectName(QStringLiteral("Panel"));
  setWindowTitle(QStringLiteral("XTavolin"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(std::max(1, session_.WidthPx()), std::max(1, session_.HeightPx()));
  connect(&clock_, &QTimer::timeout, this, &PanelWindow::Tick);
  if (tickMs > 0) {
    elapsed_.start();
    clock_.start(tickMs);
  }
}

void PanelWindow::Tick() {
  // After the machine slept, time moves on by at most a second: no burst of missed ticks.
  session_.Tick(std::min<qint64>(elapsed_.restart(), 1000));
  update();
}

QImage PanelWindow::Render() {
  QImage img(std::max(1, session_.WidthPx()), std::max(1, session_.HeightPx()),
             QImage::Format_RGB32);
  img.fill(Qt::black);
  if (outside::Control* c = session_.Control()) {
    QPainter p(&img);
    ElementPainter painter(p, session_.PixelScale(), session_.Resources(), images_);
    painter.PaintControl(*c);
  }
  return img;
}

void PanelWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (outside::Control* c = session_.Control()) {
    ElementPainter painter(p, session_.PixelScale(), session_.Resources(), images_);
    painter.PaintControl(*c);
  }
}

void PanelWindow::Report(const outside::InputOutcome& r) {
  if (!r.Delivered()) std::cout << "ignored: " << r.refusal << std::endl;
  update();
}

void PanelWindow::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  QPoint at = e->position().toPoint();
  const int footerKey = session_.FooterKeyAt(at.x(), at.y());
  const outside::InputOutcome r = session_.PressAt(at.x(), at.y());
  Report(r);
  if (footerKey != 0) {
    AfterFooterKey(footerKey, r);
    return;
  }
  // A locked field is disabled: the library never hears of the touch, so the panel tells why.
  if (!r.Delivered())
    if (const std::string why = session_.LockedAt(at.x(), at.y()); !why.empty()) ShowLocked(why);
}

void PanelWindow::AfterFooterKey(int key, const outside::InputOutcome& r) {
  // The sign-in belongs to the runtime, not to the screen: it opens even while the screen
  // keeps the key off (pending changes), after the library has had the press.
  xtavolin::SignInDesk* desk = session_.Desk();
  if (desk && key == desk->Key()) {
    OpenSignIn();
    return;
  }
  if (!r.Delivered())
    if (const std::string why = session_.FooterKeyReason(key); !why.empty()) ShowLocked(why);
}

void PanelWindow::OpenSignIn() {
  xtavolin::SignInDesk* desk = session_.Desk();
  if (!desk || signIn_) return;
  auto* dialog = new SignInDialog(*desk, session_.PendingEdits(), session_.Installation().string(),
                                  session_.Out(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, this, [this] { update(); });
  signIn_ = dialog;
  dialog->open();
}

void PanelWindow::ShowLocked(const std::string& reason) {
  const QString text = QString::fromStdString(reason);
  const qsizetype end = text.indexOf(QStringLiteral(". "));
  if (!locked_) {
    locked_ = new QMessageBox(QMessageBox::Information, QStringLiteral("XTavolin"), QString(),
                              QMessageBox::Ok, this);
    locked_->setObjectName(QStringLiteral("LockedMessage"));
    locked_->setAttribute(Qt::WA_DeleteOnClose);
    // A reminder, not a question: it goes by itself so the screen is free again.
    auto* close = new QTimer(locked_);
    close->setObjectName(QStringLiteral("LockedClose"));
    close->setSingleShot(true);
    close->setInterval(kLockedShownMs);
    connect(close, &QTimer::timeout, locked_.data(), &QMessageBox::accept);
  }
  if (auto* close = locked_->findChild<QTimer*>(QStringLiteral("LockedClose"))) close->start();
  locked_->setText(end < 0 ? text : text.left(end + 1));
  locked_->setInformativeText(end < 0 ? QString() : text.mid(end + 2));
  locked_->open();  // window-modal, without blocking the clock
}

void PanelWindow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  session_.ReleasePress();
  update();
}

void PanelWindow::keyPressEvent(QKeyEvent* e) {
  int k = e->key();
  if (k >= Qt::Key_F1 && k <= Qt::Key_F11) {
    if (e->isAutoRepeat()) return;
    const int key = k - Qt::Key_F1 + 1;
    const outside::InputOutcome r = session_.FunctionKey(key);
    Report(r);
    AfterFooterKey(key, r);
    return;
  }
  std::string name;
  if (k >= Qt::Key_0 && k <= Qt::Key_9)
    name = std::string(1, static_cast<char>('0' + (k - Qt::Key_0)));
  else if (k == Qt::Key_Minus)
    name = "-";
  else if (k == Qt::Key_Backspace)
    name = "Backspace";
  else if (k == Qt::Key_Return || k == Qt::Key_Enter)
    name = "Enter";
  else if (k == Qt::Key_Escape)
    name = "Escape";
  if (name.empty()) {
    QWidget::keyPressEvent(e);
    return;
  }
  Report(session_.TypeKey(name));
}

bool PanelWindow::event(QEvent* e) {
  if (e->type() != QEvent::ToolTip) return QWidget::event(e);
  // Read at each request: the log grows with every save.
  QStringList lines;
  for (const std::string& line : host::LastChangesOf(session_.Installation(), 10))
    lines << QString::fromStdString(line);
  const QPoint at = static_cast<QHelpEvent*>(e)->globalPos();
  if (lines.isEmpty())
    QToolTip::showText(at, QStringLiteral("No changes in the audit log yet"), this);
  else
    QToolTip::showText(at, QStringLiteral("Last changes:\n") + lines.join(u'\n'), this);
  return true;
}

void PanelWindow::closeEvent(QCloseEvent* e) {
  QWidget::closeEvent(e);
  QCoreApplication::quit();
}

void PanelWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  session_.Resized(width(), height());
}

}  // namespace panel
