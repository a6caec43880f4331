// Control of the screen between a browser and the panel, as the web server hands it over
// (panel::WebScreen) and the operator at the panel takes it back: the header names the browser
// in control, a touch or key at the panel returns control at once and does only that, and the
// automatic sign-out returns it too; each handover is in the audit log with where it came from.

#include <QtTest>
#include <string>

#include "PanelFixture.h"
#include "panel/WebFeed.h"
#include "panel/WebScreen.h"

using namespace outside;
using panel_test::Panel;
using panel_test::ReadFile;

namespace {

// The last line of the audit log.
std::string LastAuditLine(const Panel& p) {
  const std::string log = ReadFile(p.root / "Parameter/Program.log");
  const std::size_t end = log.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  return log.substr(log.rfind('\n', end) + 1, end - log.rfind('\n', end));
}

std::string HeaderText(Panel& p) {
  p.out.str({});
  std::string why;
  p.session->RunScript("get Header Bediener", &why);
  return p.out.str();
}

}  // namespace

class WebControlTest : public QObject {
  Q_OBJECT

 private slots:
  void InputAtThePanelTakesControlBackAndDoesNothingElse_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("a touch on a value") << false;
    QTest::newRow("a digit key") << true;
  }

  void InputAtThePanelTakesControlBackAndDoesNothingElse() {
    QFETCH(bool, byKey);
    Panel p(3);  // the panel's own level lets a touch on a value open its keypad
    REQUIRE_PANEL(p);
    panel::WebFeed feed(*p.session, *p.window);
    panel::WebScreen screen(*p.session, feed, p.boxes, p.window.get());
    screen.TakeControl("anna", 4, "10.0.0.5");
    QVERIFY2(HeaderText(p).find("web: anna @ 10.0.0.5, level 4") != std::string::npos,
             HeaderText(p).c_str());
    QVERIFY(screen.InControl().has_value());
    QCOMPARE(QString::fromStdString(screen.InControl()->from), QStringLiteral("10.0.0.5"));
    QVERIFY(LastAuditLine(p).find(R"("event":"sign in","user":"anna","from":"10.0.0.5")") !=
            std::string::npos);

    if (byKey)
      p.key(Qt::Key_5);
    else
      p.click(p.centreOf("Sollwert", 17));

    QVERIFY(!screen.InControl().has_value());
    QCOMPARE(QString::fromStdString(p.session->Desk()->From()), QStringLiteral("panel"));
    QVERIFY2(HeaderText(p).find("Signed out, level 3") != std::string::npos, HeaderText(p).c_str());
    QVERIFY2(p.getvar("Ch-1.intern<.passwort>").find("3") != std::string::npos,
             p.getvar("Ch-1.intern<.passwort>").c_str());
    QVERIFY2(!p.mask().Aktiv, "the input that took control back opened no keypad");
    const std::string line = LastAuditLine(p);
    QVERIFY2(line.find(R"("event":"sign out","user":"anna","from":"10.0.0.5","reason":"panel")") !=
                 std::string::npos,
             line.c_str());

    // The next touch works the screen again.
    p.click(p.centreOf("Sollwert", 17));
    QVERIFY(p.mask().Aktiv);
  }

  void ControlReturnsAfterTheIdleTimeWithoutInput() {
    Panel p(0);
    REQUIRE_PANEL(p);
    panel::WebFeed feed(*p.session, *p.window);
    panel::WebScreen screen(*p.session, feed, p.boxes, p.window.get());
    screen.TakeControl("anna", 3, "10.0.0.5");
    const int idle = p.session->IdleSeconds();
    QVERIFY(idle > 0);
    p.session->Tick((idle - 5) * 1000LL);
    QVERIFY2(screen.InControl().has_value(), "not yet");
    screen.Key("Escape");  // browser input: the idle time starts again
    p.session->Tick(10 * 1000LL);
    QVERIFY(screen.InControl().has_value());
    p.session->Tick(idle * 1000LL);
    QVERIFY(!screen.InControl().has_value());
    const std::string line = LastAuditLine(p);
    QVERIFY2(line.find(R"("from":"10.0.0.5","reason":"timeout")") != std::string::npos,
             line.c_str());
  }
};

QTEST_MAIN(WebControlTest)
#include "web_control_test.moc"
