// The panel's window (PanelWindow.h). The parts, in order:
//   refresh and paint   Tick, Refresh, Invalidated, CurrentOverlay, Render, paintEvent
//   touch               mousePressEvent, FooterKey, and what the keys lead to: Save with its
//                       confirmation and notice, ConfirmExit, the audit view, the sign-in
//   locked input        ShowLocked: why a touch did nothing, as the screen's query says
//   keys and events     mouseReleaseEvent, keyPressEvent, event, closeEvent, resizeEvent

#include "panel/PanelWindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScroller>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <iostream>

#include "host/AuditView.h"
#include "panel/SignInDialog.h"

namespace panel {

namespace {
constexpr int kLockedShownMs = 4000;  // long enough to read two sentences
constexpr int kSavedShownMs = 6000;   // a confirmation read in passing

// Text and keys large enough for a finger, measured on the panel's height.
void ForTouch(QWidget& box, const QWidget* parent) {
  const int h = parent ? parent->height() : 768;
  const int px = std::max(18, h / 34);
  box.setStyleSheet(QStringLiteral("QLabel, QListWidget { font-size: %1px; } "
                                   "QPushButton { font-size: %1px; min-width: %2px; "
                                   "min-height: %3px; }")
                        .arg(px)
                        .arg(px * 5)
                        .arg(px * 2 + 8));
}

// Below the value rows, whose fields flash while a check's box is open: the lower part of the
// screen, above the footer.
void PlaceAside(QWidget& box, const QWidget* parent) {
  if (!parent) return;
  box.adjustSize();
  const QSize s = box.size();
  const int x = std::max(0, (parent->width() - s.width()) / 2);
  const int y = std::max(0, std::min(parent->height() * 40 / 100,
                                     parent->height() - parent->height() / 9 - s.height()));
  box.move(parent->mapToGlobal(QPoint(x, y)));
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

std::string Now() {
  return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
}

}  // namespace

void PanelMessageBox::Show(const std::string& text) {
  out_ << "msgbox: " << text << std::endl;
  lastText = text;
  ++shown;
  QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdString(text), QMessageBox::Ok,
                  parent_);
  box.setObjectName(QStringLiteral("MessageBox"));
  ForTouch(box, parent_);
  PlaceAside(box, parent_);
  if (answeredByScript) {
    // Open while the script's hold passes on the host clock, then answered OK.
    box.show();
    if (session_) session_->Tick(session_->Host().MessageBoxHold());
    box.done(QMessageBox::Ok);
    return;
  }
  struct Open {
    PanelMessageBox& boxes;
    Open(PanelMessageBox& b, QMessageBox* box) : boxes(b) {
      boxes.open_ = box;
      boxes.openId_ = boxes.shown;
    }
    ~Open() { boxes.open_ = nullptr; }
  } open(*this, &box);
  box.exec();  // the event loop keeps running: the clock's QTimer ticks on
}

bool PanelMessageBox::Answer(int id) {
  if (!open_ || id != openId_) return false;
  open_->done(QMessageBox::Ok);
  return true;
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
  Refresh();
}

void PanelWindow::Tick() {
  // After the machine slept, time moves on by at most a second: no burst of missed ticks.
  session_.Tick(std::min<qint64>(elapsed_.restart(), 1000));
  if (!notice_.empty() && !NoticeShown()) notice_.clear();
  Refresh();
}

void PanelWindow::Refresh() {
  overlay_ = CurrentOverlay();
  const QRegion dirty = looks_.Update(session_.Control(), session_.PixelScale(),
                                      session_.Resources(), images_, overlay_, rect(), named_);
  named_.clear();
  if (dirty.isEmpty()) return;
  requested_ += dirty;
  update(dirty);
}

void PanelWindow::RefreshWhole() {
  looks_.Forget();
  Refresh();
}

void PanelWindow::Invalidated(const outside::Element& e) {
  named_.push_back(&e);
  if (refreshQueued_) return;
  refreshQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        refreshQueued_ = false;
        Refresh();
      },
      Qt::QueuedConnection);
}

bool PanelWindow::NoticeShown() const {
  return !notice_.empty() && (noticeFailed_ || session_.Host().Now() < noticeUntil_);
}

std::string PanelWindow::Clock() const {
  return TEST_Clock ? TEST_Clock() : Now();
}

Overlay PanelWindow::CurrentOverlay() const {
  Overlay o = session_.Marks();
  o.station = session_.PanelSettings().station;
  o.clock = Clock();
  o.notice = Notice();
  o.noticeFailed = noticeFailed_;
  return o;
}

QImage PanelWindow::Render() {
  QImage img(std::max(1, session_.WidthPx()), std::max(1, session_.HeightPx()),
             QImage::Format_RGB32);
  img.fill(Qt::black);
  if (outside::Control* c = session_.Control()) {
    QPainter p(&img);
    ElementPainter painter(p, session_.PixelScale(), session_.Resources(), images_);
    const Overlay o = CurrentOverlay();
    painter.PaintControl(*c, &o);
  }
  return img;
}

void PanelWindow::paintEvent(QPaintEvent* e) {
  const QRegion& region = e->region();
  // A repaint of the whole window (a show, an update from elsewhere) paints the screen as it
  // stands; a part is painted as the last step left it, which its looks describe.
  if (QRegion(rect()).subtracted(region).isEmpty()) Refresh();
  QPainter p(this);
  outside::Control* c = session_.Control();
  if (!c) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  const Scale& scale = session_.PixelScale();
  const QRect surface(0, 0, scale.Px(c->Width), scale.Py(c->Height));
  // The surface covers its rectangle; the window is black beyond it.
  if (!surface.contains(rect()))
    for (const QRect& r : QRegion(rect()).subtracted(surface)) p.fillRect(r, Qt::black);
  ElementPainter painter(p, scale, session_.Resources(), images_);
  if (!QRegion(surface).subtracted(region).isEmpty())
    painter.SetSkip([&](std::size_t i) { return !looks_.Meets(c, i, region); });
  painter.PaintControl(*c, &overlay_);
}

void PanelWindow::Report(const outside::InputOutcome& r) {
  if (!r.Delivered()) std::cout << "ignored: " << r.refusal << std::endl;
  session_.KeepLimitInputAside();
  Refresh();
}

bool PanelWindow::TakesControlBack() {
  if (!session_.PanelTakesControl()) return false;
  Refresh();
  return true;
}

void PanelWindow::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  if (TakesControlBack()) return;
  QPoint at = e->position().toPoint();
  // A touch on the save's result takes it away; it reaches no element below.
  if (NoticeShown() && NoticeRect(session_.WidthPx(), session_.HeightPx()).contains(at)) {
    notice_.clear();
    Refresh();
    return;
  }
  if (const int footerKey = session_.FooterKeyAt(at.x(), at.y()); footerKey != 0) {
    FooterKey(footerKey, [&] { return session_.PressAt(at.x(), at.y()); });
    return;
  }
  const outside::InputOutcome r = session_.PressAt(at.x(), at.y());
  Report(r);
  // A locked field is disabled: the library never hears of the touch, so the panel tells why.
  if (!r.Delivered())
    if (const std::string why = session_.LockedAt(at.x(), at.y()); !why.empty()) ShowLocked(why);
}

void PanelWindow::FooterKey(int key, const std::function<outside::InputOutcome()>& press) {
  if (key == 10) return Save(press);
  // EXIT with nothing pending closes the panel; with changes pending it withdraws them.
  const bool closing = key == 11 && session_.PanelSettings().exitCloses && !session_.PendingEdits();
  const outside::InputOutcome r = press();
  Report(r);
  if (closing && r.Delivered()) return ConfirmExit();
  if (key == session_.PanelSettings().auditKey) return OpenAuditView();
  AfterFooterKey(key, r);
}

void PanelWindow::Save(const std::function<outside::InputOutcome()>& press) {
  const std::vector<outside::ScreenValue> before = session_.EnteredValues();
  if (!before.empty() && session_.PanelSettings().confirmSave && !ConfirmSave(before)) return;
  const int boxes = boxes_ ? boxes_->shown : 0;
  const outside::InputOutcome r = press();
  Report(r);
  AfterFooterKey(10, r);
  if (before.empty() || !r.Delivered()) return;
  const std::vector<outside::ScreenValue> after = session_.EnteredValues();
  std::vector<outside::ScreenValue> saved;
  for (const outside::ScreenValue& v : before)
    if (std::none_of(after.begin(), after.end(),
                     [&](const outside::ScreenValue& a) { return a.key == v.key; }))
      saved.push_back(v);
  const bool boxShown = boxes_ && boxes_->shown > boxes;
  const std::string count = std::to_string(saved.size()) +
                            (saved.size() == 1 ? " value" : " values") + " to " +
                            Joined(session_.MachinesOf(saved));
  if (!saved.empty() && after.empty() && !boxShown) {
    notice_ = "Saved " + count + " at " + Clock();
    noticeFailed_ = false;
    noticeUntil_ = session_.Host().Now() + kSavedShownMs;
  } else {
    // It stays, also while the keypad is open again on the field to correct.
    const std::string why = boxShown ? boxes_->lastText : "the screen wrote nothing";
    notice_ = (saved.empty() ? "Not saved: " : "Saved only " + count + ": ") + why;
    noticeFailed_ = true;
  }
  Refresh();
}

bool PanelWindow::ConfirmSave(const std::vector<outside::ScreenValue>& which) {
  const std::vector<std::string> machines = session_.MachinesOf(which);
  QStringList lines;
  for (const outside::ScreenValue& v : which) lines << Q(session_.ChangeText(v));
  QMessageBox box(
      QMessageBox::Question, QStringLiteral("XTavolin"),
      QStringLiteral("Write %1 changed %2%3?")
          .arg(which.size())
          .arg(which.size() == 1 ? "value" : "values")
          .arg(machines.empty() ? QString()
                                : QStringLiteral(" to machines ") + Q(Joined(machines))),
      QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("ConfirmSave"));
  box.setInformativeText(lines.join(u'\n'));
  ForTouch(box, this);
  PlaceAside(box, this);
  return box.exec() == QMessageBox::Yes;
}

void PanelWindow::ConfirmExit() {
  QMessageBox box(QMessageBox::Question, QStringLiteral("XTavolin"),
                  QStringLiteral("Close the operator panel?"), QMessageBox::Yes | QMessageBox::No,
                  this);
  box.setObjectName(QStringLiteral("ConfirmExit"));
  ForTouch(box, this);
  PlaceAside(box, this);
  if (box.exec() == QMessageBox::Yes) close();
}

void PanelWindow::OpenAuditView() {
  if (audit_) return;
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("AuditView"));
  dialog->setWindowTitle(QStringLiteral("Last changes"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(dialog);
  auto* list = new QListWidget(dialog);
  list->setObjectName(QStringLiteral("AuditLines"));
  // Read at each opening: the log grows with every save.
  for (const std::string& line : host::LastChangesOf(session_.Installation(), 200))
    list->addItem(Q(session_.InScreenWords(line)));
  if (list->count() == 0) list->addItem(QStringLiteral("No changes in the audit log yet"));
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  QScroller::grabGesture(list->viewport(), QScroller::LeftMouseButtonGesture);  // by finger
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(buttons);
  ForTouch(*dialog, this);
  dialog->resize(width() * 9 / 10, height() * 7 / 10);
  dialog->move(mapToGlobal(QPoint(width() / 20, height() / 8)));
  audit_ = dialog;
  dialog->open();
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
  // A sign-in or sign-out may re-grey the whole screen.
  connect(dialog, &QDialog::finished, this, [this] { RefreshWhole(); });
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
  ForTouch(*locked_, this);
  PlaceAside(*locked_, this);
  locked_->open();  // window-modal, without blocking the clock
}

void PanelWindow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const bool held = session_.Holding();
  session_.ReleasePress();
  if (held) Refresh();
}

void PanelWindow::keyPressEvent(QKeyEvent* e) {
  if (TakesControlBack()) return;
  int k = e->key();
  if (k >= Qt::Key_F1 && k <= Qt::Key_F11) {
    if (e->isAutoRepeat()) return;
    const int key = k - Qt::Key_F1 + 1;
    FooterKey(key, [&] { return session_.FunctionKey(key); });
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
    // A letter while a keypad is open gets a sign that it was not taken.
    if (!e->text().isEmpty() && e->text().at(0).isPrint() && session_.RefuseKey()) {
      Refresh();
      return;
    }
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
  RefreshWhole();
}

}  // namespace panel
