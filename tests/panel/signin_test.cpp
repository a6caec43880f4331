// The operator's sign-in at the panel, driven through the window on a copy of the demo
// installation: the sign-in key opens the dialog, a user picked and a password typed on the
// on-screen keyboard sign in (the header names the user, the screen takes the level), a wrong
// password is refused, the sign-out withdraws pending changes, a missing user file is
// explained, an inactive footer key says why, and the password is printed and stored nowhere.

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <string>

#include "PanelFixture.h"
#include "engines/users/UserFile.h"
#include "panel/SignInDialog.h"

namespace fs = std::filesystem;
using namespace outside;
using panel_test::Panel;
using panel_test::ReadFile;

namespace {

constexpr const char* kPassword = "Quokka7zebra";  // a capital, letters and a digit

// Anna (level 5) is the installation's only user: one Argon2 hash for the whole file.
void AddAnna(const fs::path& root) {
  users::UserFile f = users::UserFile::LoadOrEmpty(root.string());
  f.Add("anna", 5, kPassword);
  f.Save();
}

panel::SignInDialog* Dialog(Panel& p) {
  return p.window->findChild<panel::SignInDialog*>(QStringLiteral("SignIn"));
}

template <typename W>
W* In(QWidget* dialog, const char* name) {
  return dialog->findChild<W*>(QString::fromLatin1(name));
}

void Click(QWidget* dialog, const QString& button) {
  auto* b = dialog->findChild<QPushButton*>(button);
  QVERIFY2(b, qPrintable("no button " + button));
  QTest::mouseClick(b, Qt::LeftButton);
}

// Types `text` key by key on the dialog's keyboard, with Shift before each capital.
void TypeOnScreen(QWidget* dialog, const QString& text) {
  for (QChar c : text) {
    if (c.isUpper()) Click(dialog, QStringLiteral("Key_Shift"));
    Click(dialog, QStringLiteral("Key_") + c.toLower());
  }
}

int Level(Panel& p) {
  return vb::CInt(p.state("Passwort"));
}

std::string Bediener(Panel& p) {
  return static_cast<Header&>(p.element("Header")).Bediener;
}

// Every file below the installation, read whole, that holds `text`.
std::string FileHolding(const fs::path& root, const std::string& text) {
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && ReadFile(entry.path()).find(text) != std::string::npos)
      return entry.path().string();
  return {};
}

}  // namespace

class SignInTest : public QObject {
  Q_OBJECT

 private slots:
  void aPickedUserAndAPasswordTypedOnScreenSignIn() {
    Panel p(0, 1280, AddAnna);
    REQUIRE_PANEL(p);
    QCOMPARE(p.session->Desk()->Key(), 3);
    p.click(p.footerKey(3));  // the sign-in key, touched
    panel::SignInDialog* dialog = Dialog(p);
    QVERIFY2(dialog && dialog->isVisible(), "the sign-in key opens the dialog");
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(In<QLabel>(dialog, "Current")->text(),
             QStringLiteral("Nobody is signed in (level 0)"));
    QVERIFY(!In<QPushButton>(dialog, "SignOut"));
    QVERIFY(!In<QLabel>(dialog, "Pending"));
    auto* password = In<QLineEdit>(dialog, "Password");
    QCOMPARE(password->echoMode(), QLineEdit::Password);

    Click(dialog, QStringLiteral("User_anna"));
    TypeOnScreen(dialog, QStringLiteral("Xy1"));
    Click(dialog, QStringLiteral("Key_Clear"));
    QVERIFY(password->text().isEmpty());
    TypeOnScreen(dialog, QStringLiteral("Quokka7zebrX"));
    Click(dialog, QStringLiteral("Key_Backspace"));  // the wrong last key taken back
    Click(dialog, QStringLiteral("Key_a"));
    QCOMPARE(password->text(), QString::fromLatin1(kPassword));
    Click(dialog, QStringLiteral("OK"));

    QPointer<panel::SignInDialog> open(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(!open || !open->isVisible(), 20000);
    QCOMPARE(Level(p), 5);
    QCOMPARE(p.session->Desk()->User(), std::string("anna"));
    QVERIFY2(Bediener(p).find("anna") != std::string::npos, Bediener(p).c_str());
    QVERIFY2(p.out.str().find("signin: ") != std::string::npos, p.out.str().c_str());
    // The password is nowhere: not in the output, not in any file of the installation.
    QVERIFY(p.out.str().find(kPassword) == std::string::npos);
    const std::string holder = FileHolding(p.root, kPassword);
    QVERIFY2(holder.empty(), holder.c_str());
  }

  void aWrongPasswordIsRefusedInTheDialog() {
    Panel p(0, 1280, AddAnna);
    REQUIRE_PANEL(p);
    p.key(Qt::Key_F3);  // the sign-in key's function key
    panel::SignInDialog* dialog = Dialog(p);
    QVERIFY2(dialog && dialog->isVisible(), "F3 opens the dialog");
    Click(dialog, QStringLiteral("User_anna"));
    QTest::keyClicks(In<QLineEdit>(dialog, "Password"), QStringLiteral("quokka7zebra"));
    Click(dialog, QStringLiteral("OK"));
    auto* status = In<QLabel>(dialog, "Status");
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Unknown user or wrong password."),
                              20000);
    QVERIFY(dialog->isVisible());
    QVERIFY2(In<QPushButton>(dialog, "OK")->isEnabled(), "another try is possible");
    QVERIFY2(In<QLineEdit>(dialog, "Password")->text().isEmpty(), "the password is cleared");
    QCOMPARE(p.session->Desk()->User(), std::string());
    QCOMPARE(Level(p), 0);
    QVERIFY(p.out.str().find("quokka7zebra") == std::string::npos);
  }

  void theSignOutInTheDialogWithdrawsAPendingChange() {
    Panel p(0, 1280, AddAnna);
    REQUIRE_PANEL(p);
    std::string why;
    QVERIFY2(p.session->RunScript(std::string("signin anna ") + kPassword, &why), why.c_str());
    QCOMPARE(Level(p), 5);
    p.click(p.centreOf("Sollwert", 17));
    p.type("150");
    p.key(Qt::Key_Return);
    QCOMPARE(vb::CBool(p.state("WerteGeaendert")), true);

    p.key(Qt::Key_F3);
    panel::SignInDialog* dialog = Dialog(p);
    QVERIFY2(dialog && dialog->isVisible(), "the sign-in opens with changes pending");
    QCOMPARE(In<QLabel>(dialog, "Current")->text(), QStringLiteral("Signed in: anna, level 5"));
    auto* pending = In<QLabel>(dialog, "Pending");
    QVERIFY(pending);
    QCOMPARE(pending->text(), QStringLiteral("Pending changes on the screen will be withdrawn."));
    QPointer<panel::SignInDialog> open(dialog);
    Click(dialog, QStringLiteral("SignOut"));
    QTRY_VERIFY(!open || !open->isVisible());
    QCOMPARE(vb::CBool(p.state("WerteGeaendert")), false);
    QCOMPARE(static_cast<VWSVarIn&>(p.element("Sollwert", 17)).Value, 100);
    QCOMPARE(Level(p), 0);
    QCOMPARE(p.session->Desk()->User(), std::string());
    QVERIFY2(p.out.str().find("signout: ") != std::string::npos, p.out.str().c_str());
  }

  void withoutAUserFileTheDialogSaysWhyAndHowToAddOne() {
    Panel p(0);
    REQUIRE_PANEL(p);
    p.key(Qt::Key_F3);
    panel::SignInDialog* dialog = Dialog(p);
    QVERIFY2(dialog && dialog->isVisible(), "F3 opens the dialog");
    auto* problem = In<QLabel>(dialog, "Problem");
    QVERIFY2(problem, "the reason instead of the list");
    QVERIFY2(problem->text().contains("users.json"), qPrintable(problem->text()));
    QVERIFY2(problem->text().contains(QString::fromStdString(
                 "xtavolin-users --install " + p.root.string() + " add NAME --level N")),
             qPrintable(problem->text()));
    QVERIFY(dialog->findChildren<QPushButton*>(QRegularExpression("^User_")).isEmpty());
    Click(dialog, QStringLiteral("ESC"));
    QPointer<panel::SignInDialog> open(dialog);
    QTRY_VERIFY(!open || !open->isVisible());
  }

  void anInactiveFooterKeySaysWhyAndTheBoxGoesByItself_data() {
    QTest::addColumn<bool>("byTouch");
    QTest::newRow("function key F4") << false;
    QTest::newRow("touch on key 4") << true;
  }
  void anInactiveFooterKeySaysWhyAndTheBoxGoesByItself() {
    QFETCH(bool, byTouch);
    Panel p(3);
    REQUIRE_PANEL(p);
    if (byTouch)
      p.click(p.footerKey(4));
    else
      p.key(Qt::Key_F4);
    auto* box = p.window->findChild<QMessageBox*>(QStringLiteral("LockedMessage"));
    QVERIFY2(box && box->isVisible(), "the panel's own box");
    const QString text = box->text() + ' ' + box->informativeText();
    QVERIFY2(text.contains("needs password level 5"), qPrintable(text));
    QVERIFY(!Dialog(p));
    auto* close = box->findChild<QTimer*>(QStringLiteral("LockedClose"));
    QVERIFY(close && close->isActive());
    QPointer<QMessageBox> shown(box);
    QTRY_VERIFY_WITH_TIMEOUT(!shown || !shown->isVisible(), 20000);
  }

  void keysTypedIntoTheInputMaskKeepTheOperatorSignedIn() {
    // The demo signs out after 300 s without input.
    Panel p(0, 1280, AddAnna);
    REQUIRE_PANEL(p);
    std::string why;
    QVERIFY2(p.session->RunScript(std::string("signin anna ") + kPassword, &why), why.c_str());
    p.click(p.centreOf("Sollwert", 17));
    QVERIFY(p.mask().Aktiv);
    p.session->Tick(200'000);
    p.type("1");
    p.session->Tick(200'000);
    QCOMPARE(p.session->Desk()->User(), std::string("anna"));
    p.session->Tick(101'000);
    QCOMPARE(p.session->Desk()->User(), std::string());
  }
};

QTEST_MAIN(SignInTest)
#include "signin_test.moc"
