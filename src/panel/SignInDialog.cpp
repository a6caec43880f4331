/*
 * Shows a touch dialog that signs a user in or out through the sign-in desk. The user is picked
 * from buttons and the password typed on a real or on-screen keyboard; both feed the same field.
 * Ok hands the password to a check on a worker thread, and Checked, back on the dialog's thread,
 * lets the desk complete the attempt and closes the dialog on success. While a check runs, Ok,
 * SignOut and reject do nothing, so one attempt is in progress at a time. Operator actions are
 * reported to the desk through Input.
 */
#include "panel/SignInDialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

namespace panel {

namespace {

constexpr int kFontPx = 24;      // readable at arm's length on the line's screens
constexpr int kKeyPx = 56;       // a key a finger hits
constexpr int kKeyWidthPx = 64;  // wide enough for "Backspace" over two keys

// Overwrites the bytes so no copy of the password stays in freed memory.
void Wipe(std::string& s) {
  // volatile keeps the compiler from dropping writes to memory that is not read again.
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

QFont Large(QFont f) {
  f.setPixelSize(kFontPx);
  return f;
}

QString Current(const xtavolin::SignInDesk& desk) {
  const std::string user = desk.User();
  const QString level = QString::number(desk.Level());
  return user.empty()
             ? QStringLiteral("Nobody is signed in (level %1)").arg(level)
             : QStringLiteral("Signed in: %1, level %2").arg(QString::fromStdString(user), level);
}

}  // namespace

// The desk and the stream are used for as long as the dialog lives, so both must outlive it.
SignInDialog::SignInDialog(xtavolin::SignInDesk& desk, bool pendingEdits,
                           const std::string& installation, std::ostream& out, QWidget* parent)
    : QDialog(parent), desk_(desk), out_(out) {
  setObjectName(QStringLiteral("SignIn"));
  setWindowTitle(QStringLiteral("Sign in"));
  setWindowModality(Qt::WindowModal);
  // Set on the dialog before its children are made, which inherit it.
  setFont(Large(font()));

  auto* layout = new QVBoxLayout(this);
  auto* current = new QLabel(Current(desk_));
  current->setObjectName(QStringLiteral("Current"));
  layout->addWidget(current);
  layout->addWidget(MakeUsers(installation));

  password_ = new QLineEdit;
  password_->setObjectName(QStringLiteral("Password"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setMinimumHeight(kKeyPx);
  // The line edit handles most keys itself, so the dialog's keyPressEvent would not see them; the
  // filter does.
  password_->installEventFilter(this);
  auto* field = new QHBoxLayout;
  field->addWidget(password_, 1);
  field->addWidget(MakeClear());
  layout->addLayout(field);
  layout->addWidget(MakeKeyboard());

  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("Status"));
  status_->setWordWrap(true);
  layout->addWidget(status_);
  if (pendingEdits) {
    auto* pending = new QLabel(QStringLiteral("Pending changes on the screen will be withdrawn."));
    pending->setObjectName(QStringLiteral("Pending"));
    layout->addWidget(pending);
  }

  auto* buttons = new QHBoxLayout;
  ok_ = MakeKey(QStringLiteral("OK"), QStringLiteral("OK"));
  QPushButton* esc = MakeKey(QStringLiteral("ESC"), QStringLiteral("ESC"));
  buttons->addWidget(ok_);
  buttons->addWidget(esc);
  connect(ok_, &QPushButton::clicked, this, &SignInDialog::Ok);
  connect(esc, &QPushButton::clicked, this, &SignInDialog::reject);
  // The key exists only while somebody is signed in, which is why later code tests signOut_ before
  // using it.
  if (!desk_.User().empty()) {
    signOut_ = MakeKey(QStringLiteral("SignOut"), QStringLiteral("Sign out"));
    buttons->addWidget(signOut_);
    connect(signOut_, &QPushButton::clicked, this, &SignInDialog::SignOut);
  }
  layout->addLayout(buttons);
  // Connected before a check can start, so its end can't be missed. The watcher delivers the
  // signal in the dialog's thread, where widgets may be touched.
  connect(&check_, &QFutureWatcher<xtavolin::SignInAttempt>::finished, this,
          &SignInDialog::Checked);
  password_->setFocus();
}

SignInDialog::~SignInDialog() {
  // The check holds no reference to the dialog, but its result is the desk's to complete.
  check_.waitForFinished();
}

QWidget* SignInDialog::MakeUsers(const std::string& installation) {
  std::string problem;
  const std::vector<xtavolin::UserChoice> users = desk_.Users(&problem);
  auto* box = new QWidget;
  auto* grid = new QGridLayout(box);
  // Created before the return for an empty list, so Picked can ask it even when there are no
  // buttons.
  users_ = new QButtonGroup(this);
  users_->setExclusive(true);
  // An empty list gets an explanation in place of buttons: the desk's problem text, then the
  // command that adds a user.
  if (users.empty()) {
    auto* why = new QLabel(QString::fromStdString(problem) +
                           QStringLiteral("\nAn administrator adds a user with: "
                                          "xtavolin-users --install %1 add NAME --level N")
                               .arg(QString::fromStdString(installation)));
    why->setObjectName(QStringLiteral("Problem"));
    why->setWordWrap(true);
    grid->addWidget(why, 0, 0);
    return box;
  }
  constexpr int kColumns = 3;
  int i = 0;
  for (const xtavolin::UserChoice& u : users) {
    const QString name = QString::fromStdString(u.name);
    QPushButton* b = MakeKey(QStringLiteral("User_") + name,
                             QStringLiteral("%1 (level %2)").arg(name).arg(u.level));
    b->setCheckable(true);
    // The bare name is kept apart from the label, which also contains the level. Picked reads it
    // back from here.
    b->setProperty("user", name);
    users_->addButton(b);
    // Three to a row: the fifth user, i = 4, lands in row 1, column 1.
    grid->addWidget(b, i / kColumns, i % kColumns);
    ++i;
  }
  connect(users_, &QButtonGroup::buttonClicked, this, [this] { desk_.Input(); });
  return box;
}

QWidget* SignInDialog::MakeKeyboard() {
  auto* box = new QWidget;
  auto* grid = new QGridLayout(box);
  constexpr int kColumns = 10;
  for (int d = 0; d < 10; ++d) {
    // The last step, d = 9, gives 10 % 10 = 0, so the zero follows the nine.
    const QString digit = QString::number((d + 1) % 10);  // 1..9, 0 as on a keyboard
    QPushButton* k = MakeKey(QStringLiteral("Key_") + digit, digit);
    connect(k, &QPushButton::clicked, this, [this, digit] { Typed(digit); });
    grid->addWidget(k, 0, d);
  }
  for (char c = 'a'; c <= 'z'; ++c) {
    const int i = c - 'a';
    QPushButton* k = MakeKey(QStringLiteral("Key_") + QChar(c), QString(QChar(c)));
    // The label is read when the key is pressed, not when it is made, so a letter capitalised by
    // Shift is typed as a capital. The digits capture their text, as Shift leaves them alone.
    connect(k, &QPushButton::clicked, this, [this, k] { Typed(k->text()); });
    letters_.push_back(k);
    // "z" has i = 25 and lands in row 3, column 5. Shift and Backspace, two columns each, fill the
    // rest of that row; a further letter key would collide with them.
    grid->addWidget(k, 1 + i / kColumns, i % kColumns);
  }
  shift_ = MakeKey(QStringLiteral("Key_Shift"), QStringLiteral("Shift"));
  shift_->setCheckable(true);
  connect(shift_, &QPushButton::toggled, this, &SignInDialog::Shift);
  QPushButton* back = MakeKey(QStringLiteral("Key_Backspace"), QStringLiteral("Backspace"));
  connect(back, &QPushButton::clicked, this, [this] {
    desk_.Input();
    password_->backspace();
  });
  grid->addWidget(shift_, 3, 6, 1, 2);
  grid->addWidget(back, 3, 8, 1, 2);
  return box;
}

QPushButton* SignInDialog::MakeClear() {
  QPushButton* clear = MakeKey(QStringLiteral("Key_Clear"), QStringLiteral("Clear"));
  clear->setMinimumWidth(2 * kKeyWidthPx);
  connect(clear, &QPushButton::clicked, this, [this] {
    desk_.Input();
    std::string gone;
    // Goes through TakePassword instead of just clearing the field, so the removed text is
    // overwritten as well.
    TakePassword(&gone);
    Wipe(gone);
  });
  return clear;
}

QPushButton* SignInDialog::MakeKey(const QString& name, const QString& text) {
  auto* k = new QPushButton(text);
  k->setObjectName(name);
  k->setMinimumSize(kKeyWidthPx, kKeyPx);
  k->setFocusPolicy(Qt::NoFocus);  // typing goes on in the password field
  // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then click
  // one of them. Here Enter is left to Ok().
  k->setAutoDefault(false);
  return k;
}

QString SignInDialog::Picked() const {
  QAbstractButton* b = users_->checkedButton();
  return b ? b->property("user").toString() : QString();
}

void SignInDialog::Typed(const QString& text) {
  desk_.Input();
  password_->insert(text);
  // Unchecking fires toggled, which runs Shift(false) and turns the letters small again. The text
  // is inserted before that, so the capital is kept.
  if (shift_->isChecked()) shift_->setChecked(false);  // one capital per press of Shift
}

void SignInDialog::Shift(bool on) {
  desk_.Input();
  // Relabelling is all that Shift does: the letter keys type whatever their label says.
  for (QPushButton* k : letters_) k->setText(on ? k->text().toUpper() : k->text().toLower());
}

// Moves the field's text into `into` as UTF-8 and leaves the field empty. The caller then owns the
// bytes and has to wipe them, as Clear, reject and the check do.
void SignInDialog::TakePassword(std::string* into) {
  QString text = password_->text();
  password_->clear();
  QByteArray utf8 = text.toUtf8();
  into->assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  // The field let go of its copy: these are the last references, so the zeros land in place.
  text.fill(QChar(0));
  utf8.fill('\0');
}

void SignInDialog::Ok() {
  desk_.Input();
  // The OK button is disabled during a check, but Enter still gets here.
  if (check_.isRunning()) return;
  const std::string name = Picked().toStdString();
  // Tested before the password is taken, so what was typed stays in the field while the operator
  // picks a user.
  if (name.empty()) {
    status_->setText(QStringLiteral("Pick a user first."));
    return;
  }
  // One string shared by every copy of the task, wiped once the check is done.
  auto password = std::make_shared<std::string>();
  TakePassword(password.get());
  status_->setText(QStringLiteral("Checking…"));
  ok_->setEnabled(false);
  if (signOut_) signOut_->setEnabled(false);
  // The task gets the desk's address rather than `this`, and so works without touching the dialog
  // from the other thread.
  xtavolin::SignInDesk* desk = &desk_;
  check_.setFuture(QtConcurrent::run([desk, name, password] {
    xtavolin::SignInAttempt a = desk->Check(name, *password);
    // Wiped on the worker as soon as the check has returned, before the result is reported.
    Wipe(*password);
    return a;
  }));
}

void SignInDialog::Checked() {
  const xtavolin::SignInAttempt attempt = check_.result();
  const std::string message = desk_.Complete(attempt);
  out_ << "signin: " << message << std::endl;
  if (attempt.verdict == xtavolin::SignInAttempt::Verdict::SignedIn) {
    accept();
    return;
  }
  // After a refusal the dialog stays open for another try. The password has to be typed anew,
  // since Ok emptied the field.
  status_->setText(QString::fromStdString(message));
  ok_->setEnabled(true);
  if (signOut_) signOut_->setEnabled(true);
}

void SignInDialog::SignOut() {
  desk_.Input();
  if (check_.isRunning()) return;
  desk_.SignOut();
  out_ << "signout: signed out, level " << desk_.Level() << std::endl;
  // Ends with the same result as a sign-in, so the dialog's result code doesn't tell the two
  // apart.
  accept();
}

// The Escape key and closing the window arrive here too, through QDialog. During a check the
// dialog stays open, so the result still finds it.
void SignInDialog::reject() {
  desk_.Input();
  if (check_.isRunning()) return;
  std::string gone;
  TakePassword(&gone);
  Wipe(gone);
  QDialog::reject();
}

void SignInDialog::keyPressEvent(QKeyEvent* e) {
  desk_.Input();
  // Handled here and not passed to QDialog, which would look for a default button to click.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    Ok();
    return;
  }
  QDialog::keyPressEvent(e);
}

bool SignInDialog::eventFilter(QObject* watched, QEvent* e) {
  // Keys typed into the password field are operator input too.
  if (watched == password_ && e->type() == QEvent::KeyPress) {
    desk_.Input();
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      Ok();
      // Reports the key as handled, so it goes no further and the dialog's keyPressEvent can't run
      // Ok a second time. Other keys continue to the field.
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

}  // namespace panel
