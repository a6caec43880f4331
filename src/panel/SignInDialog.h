#pragma once
// The operator's sign-in at the panel: a window-modal dialog over the screen with the users to
// pick, a password field filled from an on-screen keyboard (or the physical one), OK, ESC and
// Sign out. The password check runs off the user-interface thread, so the dialog keeps
// answering while Argon2 works; the desk completes it on this thread. The password is never
// printed and its text is wiped after use.

#include <QDialog>
#include <QFutureWatcher>
#include <ostream>
#include <string>
#include <vector>

#include "library/Library.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace panel {

class SignInDialog : public QDialog {
  Q_OBJECT
 public:
  // `pendingEdits`: the screen holds changes that a sign-in or sign-out withdraws, which the
  // dialog says before OK. "signin: ..." and "signout: ..." lines go to `out`. `installation`
  // is named in how to add a user when nobody can sign in.
  SignInDialog(xtavolin::SignInDesk& desk, bool pendingEdits, const std::string& installation,
               std::ostream& out, QWidget* parent);
  ~SignInDialog() override;

  // The name of the user picked, "" for none.
  QString Picked() const;

 public slots:
  // ESC: closes without signing in (not while a check runs: its result is awaited).
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent*) override;
  bool eventFilter(QObject*, QEvent*) override;

 private:
  QWidget* MakeUsers(const std::string& installation);
  QWidget* MakeKeyboard();
  QPushButton* MakeClear();
  QPushButton* MakeKey(const QString& name, const QString& text);
  void Typed(const QString& text);
  void Shift(bool on);
  void Ok();
  void Checked();
  void SignOut();
  // Moves the password out of the field into *into and wipes the field's text.
  void TakePassword(std::string* into);

  xtavolin::SignInDesk& desk_;
  std::ostream& out_;
  QButtonGroup* users_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* signOut_ = nullptr;
  QPushButton* shift_ = nullptr;
  std::vector<QPushButton*> letters_;
  QFutureWatcher<xtavolin::SignInAttempt> check_;
};

}  // namespace panel
