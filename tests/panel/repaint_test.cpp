// The window repaints only what a step changed: after each step of an operator's sequences,
// the picture painted by the window's own partial repaints (the area it asked for, painted over
// the picture before) is the picture of a full render, pixel for pixel.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PanelFixture.h"
#include "engines/users/UserFile.h"

using namespace outside;
using panel_test::Panel;

namespace {

constexpr const char* kPassword = "Quokka7zebra";

void AddAnna(const std::filesystem::path& root) {
  users::UserFile f = users::UserFile::LoadOrEmpty(root.string());
  f.Add("anna", 5, kPassword);
  f.Save();
}

// A window of its own on the panel's session, whose timer drives the clock as in the panel
// program, with a header clock the test sets.
class Screen {
 public:
  explicit Screen(Panel& p) : p_(p), window(*p.session, 10) {
    window.TEST_Clock = [this] { return clock; };
    window.SetMessageBoxes(&p.boxes);
    p.repaints.widget = &window;  // the library's repaint requests come here
    p.boxes.SetParent(&window);
    p.window->hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    shown = window.Render();
    window.TEST_TakeRequested();
  }

  void click(QPoint at) { QTest::mouseClick(&window, Qt::LeftButton, {}, at); }
  void click(std::string_view name, int index = -1) { click(p_.centreOf(name, index)); }
  void key(Qt::Key k) { QTest::keyClick(&window, k); }
  void type(const char* keys) {
    for (const char* c = keys; *c; ++c) QTest::keyClick(&window, *c);
  }
  void script(const std::string& text) {
    std::string why;
    QVERIFY2(p_.session->RunScript(text, &why), why.c_str());
    QTest::qWait(20);  // the library's repaint requests are served from the event loop
  }

  // Paints the area the window asked for since the last look over the picture before; "" when
  // that is the full render, else where they differ.
  std::string Mismatch() {
    const QRegion dirty = window.TEST_TakeRequested();
    // What render paints lies at the offset of the region's top left.
    if (!dirty.isEmpty())
      window.render(&shown, dirty.boundingRect().topLeft(), dirty, QWidget::RenderFlags());
    const QImage full = window.Render();
    if (full.size() != shown.size()) return "the picture changed its size";
    QRect differs;
    for (int y = 0; y < full.height(); ++y)
      for (int x = 0; x < full.width(); ++x)
        if (full.pixel(x, y) != shown.pixel(x, y)) differs |= QRect(x, y, 1, 1);
    if (differs.isNull()) return {};
    shown = full;  // the next step is judged on its own
    return "differs at " + std::to_string(differs.x()) + "," + std::to_string(differs.y()) + " " +
           std::to_string(differs.width()) + "x" + std::to_string(differs.height());
  }

  Panel& p_;
  panel::PanelWindow window;
  std::string clock = "12:00:00";
  QImage shown;
};

using Step = std::pair<const char*, std::function<void(Screen&)>>;

// Answers the open message box once `ms` of host time passed, after `check` looked at the
// screen under it.
void AnswerBoxAfter(QTimer& poll, Panel& p, std::int64_t ms, const std::function<void()>& check) {
  const std::int64_t start = p.session->Host().Now();
  QObject::connect(&poll, &QTimer::timeout, [&poll, &p, start, ms, check] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || p.session->Host().Now() - start < ms) return;
    poll.stop();
    check();
    static_cast<QMessageBox*>(box)->accept();
  });
  poll.start(20);
}

struct Sequence {
  int level;  // the operator's, while nobody is signed in
  std::vector<Step> steps;
};

// The sequences, each on a fresh panel with Anna (level 5) as its one user.
const std::map<std::string, Sequence>& Sequences() {
  static const std::map<std::string, Sequence> sequences = {
      {"a value touched, typed and confirmed",
       {5,
        {{"touch",
          [](Screen& s) {
            s.click("Sollwert", 17);
            QVERIFY(s.p_.mask().Aktiv);
          }},
         {"type", [](Screen& s) { s.type("12"); }},
         {"backspace", [](Screen& s) { s.key(Qt::Key_Backspace); }},
         {"type more", [](Screen& s) { s.type("5"); }},
         {"confirm", [](Screen& s) { s.key(Qt::Key_Return); }},
         {"the next value", [](Screen& s) { s.click("Sollwert", 23); }},
         {"confirmed unchanged", [](Screen& s) { s.key(Qt::Key_Return); }}}}},
      {"a value touched and cancelled",
       {5,
        {{"touch", [](Screen& s) { s.click("Sollwert", 16); }},
         {"a key the keypad has not", [](Screen& s) { s.type("a"); }},
         {"another value while open", [](Screen& s) { s.click("Sollwert", 11); }},
         {"cancel", [](Screen& s) { s.key(Qt::Key_Escape); }}}}},
      {"a refused entry",
       {5,
        {{"touch", [](Screen& s) { s.click("Sollwert", 17); }},
         {"out of range", [](Screen& s) { s.type("999"); }},
         {"refused", [](Screen& s) { s.key(Qt::Key_Return); }},
         {"cancel", [](Screen& s) { s.key(Qt::Key_Escape); }}}}},
      {"the limit input opened and closed",
       {5,
        {{"limit entry on", [](Screen& s) { s.key(Qt::Key_F4); }},
         {"touch a row",
          [](Screen& s) {
            s.click("Sollwert", 17);
            QVERIFY(static_cast<IniEingabe&>(s.p_.element("IniEingabe")).Aktiv);
          }},
         {"a level", [](Screen& s) { s.type("4"); }},
         {"confirm", [](Screen& s) { s.key(Qt::Key_Return); }},
         {"touch the switch", [](Screen& s) { s.click("Schalter"); }},
         {"cancel", [](Screen& s) { s.key(Qt::Key_Escape); }},
         {"limit entry off", [](Screen& s) { s.key(Qt::Key_F4); }}}}},
      {"the switch, a manometer and the preview key",
       {5,
        {{"switch", [](Screen& s) { s.click("Schalter"); }},
         {"manometer", [](Screen& s) { s.click("Mano", 1); }},
         {"preview held",
          [](Screen& s) {
            QTest::mousePress(&s.window, Qt::LeftButton, {}, s.p_.centreOf("Vorschau"));
          }},
         {"preview released",
          [](Screen& s) {
            QTest::mouseRelease(&s.window, Qt::LeftButton, {}, s.p_.centreOf("Vorschau"));
          }},
         {"withdrawn with footer key 11", [](Screen& s) { s.click(s.p_.footerKey(11)); }}}}},
      {"values read anew and another layout",
       {5,
        {{"a value changed elsewhere, read at a show",
          [](Screen& s) {
            s.script("var parameter<.drehfak_2> 130\nshow");
            QCOMPARE(static_cast<VWSVarIn&>(s.p_.element("Sollwert", 17)).Value, 130);
          }},
         {"the control resized", [](Screen& s) { s.script("resize 900 700"); }}}}},
      {"the clock ticking",
       {5,
        {{"a second later",
          [](Screen& s) {
            s.clock = "12:00:01";
            QTest::qWait(50);
          }},
         {"a minute later",
          [](Screen& s) {
            s.clock = "12:01:01";
            QTest::qWait(50);
          }}}}},
      {"a save and its notice",
       {5,
        {{"touch", [](Screen& s) { s.click("Sollwert", 17); }},
         {"type", [](Screen& s) { s.type("150"); }},
         {"confirm", [](Screen& s) { s.key(Qt::Key_Return); }},
         {"save",
          [](Screen& s) {
            s.key(Qt::Key_F10);
            QVERIFY(!s.window.Notice().empty());
          }},
         {"the notice touched away",
          [](Screen& s) {
            s.click(panel::NoticeRect(s.p_.session->WidthPx(), s.p_.session->HeightPx()).center());
          }}}}},
      {"a message box over flashing fields",
       {5,
        {{"touch", [](Screen& s) { s.click("Sollwert", 12); }},
         {"the same order of service as machine 1", [](Screen& s) { s.type("1"); }},
         {"confirm", [](Screen& s) { s.key(Qt::Key_Return); }},
         {"save refused with a box",
          [](Screen& s) {
            std::string underBox;
            QTimer poll;
            AnswerBoxAfter(poll, s.p_, 700, [&] { underBox = s.Mismatch(); });
            s.key(Qt::Key_F10);  // returns when the box is answered
            poll.stop();
            QVERIFY2(s.p_.boxes.shown > 0, "a box was shown");
            QVERIFY2(underBox.empty(), ("under the box: " + underBox).c_str());
          }},
         {"the failure's notice touched away",
          [](Screen& s) {
            s.click(panel::NoticeRect(s.p_.session->WidthPx(), s.p_.session->HeightPx()).center());
          }}}}},
      {"a sign-in and a sign-out",
       {0,
        {{"sign-in",
          [](Screen& s) {
            s.script(std::string("signin anna ") + kPassword);
            QCOMPARE(s.p_.session->Desk()->User(), std::string("anna"));
          }},
         {"touch", [](Screen& s) { s.click("Sollwert", 17); }},
         {"type", [](Screen& s) { s.type("77"); }},
         {"confirm", [](Screen& s) { s.key(Qt::Key_Return); }},
         {"sign-out, which withdraws it",
          [](Screen& s) {
            s.script("signout");
            QCOMPARE(static_cast<VWSVarIn&>(s.p_.element("Sollwert", 17)).Value, 100);
          }},
         {"a touch below the level", [](Screen& s) { s.click("Sollwert", 17); }}}}},
  };
  return sequences;
}

}  // namespace

class RepaintTest : public QObject {
  Q_OBJECT

 private slots:
  void eachStepsPartialRepaintGivesTheFullPicture_data() {
    QTest::addColumn<QString>("sequence");
    for (const auto& [name, sequence] : Sequences())
      QTest::newRow(name.c_str()) << QString::fromStdString(name);
  }
  void eachStepsPartialRepaintGivesTheFullPicture() {
    QFETCH(QString, sequence);
    const Sequence& steps = Sequences().at(sequence.toStdString());
    Panel p(steps.level, 1280, AddAnna);
    REQUIRE_PANEL(p);
    Screen s(p);
    if (QTest::currentTestFailed()) return;
    for (const auto& [step, act] : steps.steps) {
      act(s);
      if (QTest::currentTestFailed()) return;
      const std::string mismatch = s.Mismatch();
      QVERIFY2(mismatch.empty(), (std::string(step) + ": " + mismatch).c_str());
    }
  }

  // A step that changes one element repaints that element, not the screen; time passing that
  // changes nothing repaints nothing.
  void aStepRepaintsOnlyWhatItChanged() {
    Panel p(5);
    REQUIRE_PANEL(p);
    Screen s(p);
    if (QTest::currentTestFailed()) return;
    QTest::qWait(50);
    s.window.TEST_TakeRequested();
    s.click("Sollwert", 17);
    s.type("1");
    s.window.TEST_TakeRequested();
    s.type("2");
    const QRegion typed = s.window.TEST_TakeRequested();
    // Its bevel's lines count a pixel beyond it.
    const QRect mask = p.rectOf(p.mask()).adjusted(-2, -2, 2, 2);
    QVERIFY2(!typed.isEmpty(), "the display of the keypad changed");
    QVERIFY2(mask.contains(typed.boundingRect()), "the keypad only");
    QTest::qWait(50);  // ticks that change nothing
    QVERIFY(s.window.TEST_TakeRequested().isEmpty());
  }
};

QTEST_MAIN(RepaintTest)
#include "repaint_test.moc"
