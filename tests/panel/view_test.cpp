// What the operator sees besides the screen's own elements: the edited field marked with a
// titled keypad, changes marked until saved, the save's result, the confirmations before a
// save and before closing, the header's station and clock, the audit view, a letter refused
// visibly, and the layout picked for the screen.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <fstream>
#include <functional>

#include "PanelFixture.h"
#include "xt_test/FileOpens.h"

using namespace outside;
using panel_test::Panel;
namespace fs = std::filesystem;

namespace {

// How many pixels of `r` have about the colour `c`.
int Pixels(const QImage& img, const QRect& r, QColor c) {
  // Clipping to the image keeps pixelColor in range, and a rectangle wholly outside it counts 0.
  // QRect's bottom() and right() are the last row and column inside, hence the <= in both loops.
  int n = 0;
  const QRect in = r.intersected(img.rect());
  for (int y = in.top(); y <= in.bottom(); ++y)
    for (int x = in.left(); x <= in.right(); ++x) {
      const QColor p = img.pixelColor(x, y);
      // Each channel may differ by at most 15, so colours blended slightly at edges still count:
      // for QColor(0, 112, 0) a green of 97 to 127 passes, 96 does not. The comparison adds 1 or
      // 0.
      n += std::abs(p.red() - c.red()) < 16 && std::abs(p.green() - c.green()) < 16 &&
           std::abs(p.blue() - c.blue()) < 16;
    }
  return n;
}

// Answers the next modal box as soon as it is open, after `look` has seen it.
void AnswerNextBox(QMessageBox::StandardButton answer,
                   std::function<void(QMessageBox&)> look = {}) {
  // Must be called before the action that opens the box: the zero timer fires in the event loop
  // that the modal box runs. It fires once, so each box needs its own call, and if no message box
  // is open by then it does nothing. What `look` captures by reference must still exist at that
  // moment.
  QTimer::singleShot(0, [answer, look] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (look) look(*box);
    // The click closes the box, so `look` has to read text and geometry before it.
    box->button(answer)->click();
  });
}

// Sets panel settings ("key = value" lines) in the installation's runtime.ini, in place of
// those the demo gives.
void AddPanelSettings(const fs::path& root, const std::string& lines) {
  std::string ini = panel_test::ReadFile(root / "runtime.ini");
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    // The key ends at the first space, so a line needs the form "key = value". "exit = False"
    // gives "exit", and the pattern then drops each "exit = ..." line in whatever section it
    // stands. The leading newline in the pattern ties the match to a line's start; the very first
    // line of the file has none and is not matched.
    const std::string key = line.substr(0, line.find(' '));
    ini = std::regex_replace(ini, std::regex("\n" + key + " *=[^\n]*"), "");
  }
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the panel reads it.
  std::ofstream(root / "runtime.ini", std::ios::binary) << ini << "\n[panel]\n" << lines;
}

// Compares addresses, not names: the fields of an array such as Sollwert share a name, and only
// the object tells slot 16 from slot 17.
bool Has(const std::vector<const Element*>& v, const Element& e) {
  return std::find(v.begin(), v.end(), &e) != v.end();
}

}  // namespace

// Qt Test runs each private slot as a test of its own. Each one builds its own Panel, so no
// entered value, notice or setting carries over to the next.
class ViewTest : public QObject {
  Q_OBJECT

 private slots:
  void theEditedFieldIsMarkedAndTheKeypadNamesItsRowAndMachine() {
    Panel p;
    REQUIRE_PANEL(p);
    const QRect field = p.rectOf(p.element("Sollwert", 17));
    // Four pixels more on each side take in a frame drawn around the field, not only marks inside
    // it. The count of 0 before the touch shows that pixels found later come from the mark.
    const QRect ring = field.adjusted(-4, -4, 4, 4);
    QCOMPARE(Pixels(p.window->Render(), ring, panel::TargetMarkColour()), 0);
    p.click(field.center());
    QVERIFY(p.mask().Aktiv);
    const panel::Overlay o = p.window->CurrentOverlay();
    QVERIFY(Has(o.targets, p.element("Sollwert", 17)));
    QCOMPARE(o.targets.size(), std::size_t{1});
    QCOMPARE(o.title, std::string("Speed factor % - PressB"));
    const QImage shown = p.window->Render();
    // More than one field width of pixels rules out a single one-pixel line along one edge.
    QVERIFY2(Pixels(shown, ring, panel::TargetMarkColour()) > field.width(), "a frame around it");
    const QRect mask = p.rectOf(p.mask());
    QVERIFY2(Pixels(shown, QRect(mask.left(), mask.top() - 20, mask.width(), 20),
                    panel::TargetMarkColour()) > mask.width(),
             "the title tab over the keypad");
    p.key(Qt::Key_Escape);
    QVERIFY(p.window->CurrentOverlay().targets.empty());
    QCOMPARE(Pixels(p.window->Render(), ring, panel::TargetMarkColour()), 0);
  }

  void theLimitInputMarksItsWholeGroupAndSaysWhatItsKeysAre() {
    Panel p(5);
    REQUIRE_PANEL(p);
    // F4 comes first: it makes the touch that follows open the limit input instead of the value
    // keypad.
    p.key(Qt::Key_F4);
    p.click(p.centreOf("Sollwert", 17));
    const panel::Overlay o = p.window->CurrentOverlay();
    // The demo line has three machines: the row's three visible fields.
    QCOMPARE(o.targets.size(), std::size_t{3});
    for (int slot : {16, 17, 18}) QVERIFY(Has(o.targets, p.element("Sollwert", slot)));
    QCOMPARE(o.title, std::string("Limits: Speed factor %"));
    // It lies beside the row it edits, on the screen, above the footer.
    const QRect input = p.rectOf(p.element("IniEingabe")).adjusted(0, -22, 0, 0);  // its title
    for (int slot : {16, 17, 18})
      QVERIFY2(!input.intersects(p.rectOf(p.element("Sollwert", slot))),
               qPrintable(QStringLiteral("covers Sollwert(%1)").arg(slot)));
    QVERIFY(QRect(0, 0, p.window->width(), p.rectOf(p.element("Fußzeile")).top()).contains(input));
    p.key(Qt::Key_Escape);
  }

  void theLimitInputOnAManometerKeyMarksEveryManometerKeyShown() {
    Panel p(5);
    REQUIRE_PANEL(p);
    p.key(Qt::Key_F4);
    p.click(p.centreOf("Mano", 2));
    QVERIFY(p.element("IniEingabe").Visible);
    const panel::Overlay o = p.window->CurrentOverlay();
    // The number of manometer keys is counted from the screen, not fixed here. Finding each one
    // among the targets and then comparing the sizes shows that nothing else is marked.
    std::size_t shown = 0;
    for (const Element* e : p.session->Control()->Elements())
      if (e->Name() == "Mano" && e->InArray() && e->Visible) {
        ++shown;
        QVERIFY2(Has(o.targets, *e), qPrintable(QString::fromStdString(e->Label())));
      }
    // Without this the loop could match nothing and the size check would pass with 0 on both
    // sides.
    QVERIFY(shown > 0);
    QCOMPARE(o.targets.size(), shown);
    QVERIFY2(o.title.rfind("Limits", 0) == 0, o.title.c_str());
    p.key(Qt::Key_Escape);
  }

  void changedValuesStayMarkedUntilSavedOrWithdrawn() {
    Panel p;
    REQUIRE_PANEL(p);
    auto enter = [&](int slot, const char* number) {
      p.click(p.centreOf("Sollwert", slot));
      p.type(number);
      p.key(Qt::Key_Return);
    };
    // Renders anew at each call, so it shows the marks as they stand after the latest input.
    auto marked = [&](int slot) {
      return Pixels(p.window->Render(), p.rectOf(p.element("Sollwert", slot)),
                    panel::ChangedMarkColour()) > 0;
    };
    enter(17, "150");
    QVERIFY(marked(17));
    QVERIFY(!marked(16));
    enter(16, "120");
    QVERIFY2(marked(17) && marked(16), "both until the save");
    p.key(Qt::Key_F11);  // withdrawn
    QVERIFY(!marked(17) && !marked(16));
    QVERIFY(p.window->Notice().empty());

    enter(17, "150");
    enter(18, "90");
    // Slots 17 and 18 belong to the second and third machines, which is why the notice names
    // PressB and Wrapper.
    p.click(p.footerKey(10));
    QVERIFY(!marked(17) && !marked(18));
    const QString notice = QString::fromStdString(p.window->Notice());
    QVERIFY2(notice.contains(QRegularExpression(
                 "^Saved 2 values to PressB and Wrapper at \\d\\d:\\d\\d:\\d\\d$")),
             qPrintable(notice));
    QVERIFY(!p.window->NoticeFailed());
    const QRect strip = panel::NoticeRect(p.window->width(), p.window->height());
    QVERIFY(Pixels(p.window->Render(), strip, QColor(0, 112, 0)) > strip.width());
    // Tick takes milliseconds and moves the session's time on, so the test need not wait ten real
    // seconds.
    p.session->Tick(10000);  // a confirmation goes by itself
    QVERIFY(p.window->Notice().empty());
  }

  void aRefusedSaveKeepsItsReasonBesideTheReopenedKeypadUntilTouched() {
    Panel p;
    REQUIRE_PANEL(p);
    // Machines 1 and 2 both first in the order of service: the check refuses.
    p.click(p.centreOf("Sollwert", 12));
    // Values lie five slots to a kind, starting at 11, so slot 12 is the second machine's order of
    // service; 1 is what the first machine already has.
    p.type("1");
    p.key(Qt::Key_Return);
    // Both are filled by the callback while the F10 below is being handled. If it never ran, the
    // top would be 0 and the text size 0, and the checks on them would fail.
    QRect box;
    int textPx = 0;
    AnswerNextBox(QMessageBox::Ok, [&](QMessageBox& b) {
      // A box is a window of its own with global coordinates; they are mapped into the panel's so
      // that they compare with rectOf().
      box = QRect(p.window->mapFromGlobal(b.geometry().topLeft()), b.size());
      if (auto* label = b.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        textPx = QFontInfo(label->font()).pixelSize();
    });
    p.key(Qt::Key_F10);
    QVERIFY2(p.boxes.lastText.find("same order-of-service") != std::string::npos,
             p.boxes.lastText.c_str());
    const QRect rows = p.rectOf(p.element("Sollwert", 21));
    QVERIFY2(box.top() > rows.bottom(), "the box leaves the value rows, which flash, in sight");
    QVERIFY2(textPx >= 18, qPrintable(QString::number(textPx)));
    QVERIFY2(p.mask().Aktiv, "the keypad reopens on the field to correct");
    QVERIFY(p.window->NoticeFailed());
    QCOMPARE(p.window->Notice(), "Not saved: " + p.boxes.lastText);
    // Six times the span after which a confirmation has gone.
    p.session->Tick(60000);
    QVERIFY2(!p.window->Notice().empty(), "a failure stays");
    p.click(panel::NoticeRect(p.window->width(), p.window->height()).center());
    QVERIFY(p.window->Notice().empty());
    QVERIFY2(p.mask().Aktiv, "the touch on the notice reached nothing below");
  }

  void thePanelsOwnBoxIsTouchSizedAndLeavesTheValueRowsInSight() {
    Panel p(0);  // nobody signed in, level 0: the values are locked
    REQUIRE_PANEL(p);
    p.click(p.centreOf("Sollwert", 17));
    // No AnswerNextBox here: this box does not hold up the click, which returns with the box still
    // open, so it is found by its object name.
    auto* box = p.window->findChild<QMessageBox*>(QStringLiteral("LockedMessage"));
    QVERIFY2(box && box->isVisible(), "a touch on a locked value says why");
    const QRect at(p.window->mapFromGlobal(box->geometry().topLeft()), box->size());
    QVERIFY2(at.top() > p.rectOf(p.element("Sollwert", 21)).bottom(), "below the value rows");
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    QVERIFY2(QFontInfo(label->font()).pixelSize() >= 18, "large text");
    for (QAbstractButton* key : box->buttons())
      QVERIFY2(key->height() >= 44, qPrintable(QString::number(key->height())));
    box->accept();
  }

  void aConfirmationBeforeTheSaveListsTheChangesAndNoWritesNothing() {
    // The callback changes the installation before the panel starts and reads runtime.ini.
    Panel p(3, 1280, [](const fs::path& root) { AddPanelSettings(root, "confirm_save = True\n"); });
    REQUIRE_PANEL(p);
    p.click(p.centreOf("Sollwert", 17));
    p.type("150");
    p.key(Qt::Key_Return);
    QString question, list;
    AnswerNextBox(QMessageBox::No, [&](QMessageBox& b) {
      question = b.text();
      list = b.informativeText();
    });
    p.key(Qt::Key_F10);
    QCOMPARE(question, QStringLiteral("Write 1 changed value to machines PressB?"));
    QCOMPARE(list, QStringLiteral("Speed factor % - PressB: 150"));
    // Read back from the control, not the screen: the value is still 100 after No, and 150 only
    // after Yes.
    QCOMPARE(p.getvar("parameter<.drehfak_2>"), std::string("parameter<.drehfak_2> = 100\n"));
    QVERIFY2(!p.session->EnteredValues().empty(), "the change stays pending");
    AnswerNextBox(QMessageBox::Yes);
    p.click(p.footerKey(10));
    QCOMPARE(p.getvar("parameter<.drehfak_2>"), std::string("parameter<.drehfak_2> = 150\n"));
  }

  void exitAsksBeforeClosingUnlessAKioskTurnsItOff() {
    {
      Panel p;
      REQUIRE_PANEL(p);
      QString asked;
      AnswerNextBox(QMessageBox::No, [&](QMessageBox& b) { asked = b.text(); });
      p.key(Qt::Key_F11);
      QCOMPARE(asked, QStringLiteral("Close the operator panel?"));
      QVERIFY2(p.window->isVisible(), "No keeps it open");
      // With a change pending the key withdraws it and asks nothing.
      p.click(p.centreOf("Sollwert", 17));
      p.type("150");
      p.key(Qt::Key_Return);
      // Emptied so that the first question's text can't be taken for a second one.
      asked.clear();
      // Armed although no box is expected: one that did open would be answered and leave its text
      // in `asked`, failing the test instead of blocking it.
      AnswerNextBox(QMessageBox::No, [&](QMessageBox& b) { asked = b.text(); });
      p.key(Qt::Key_F11);
      // Lets the armed timer fire now, with no box open. Left pending, it could answer a later box
      // and write to `asked` after its scope has ended.
      QCoreApplication::processEvents();
      QCOMPARE(asked, QString());
      QCOMPARE(static_cast<VWSVarIn&>(p.element("Sollwert", 17)).Value, 100);
    }
    // A kiosk: runtime.ini turns EXIT off, or --no-exit does whatever runtime.ini says.
    const std::function<void(const fs::path&)> exitOff = [](const fs::path& root) {
      AddPanelSettings(root, "exit = False\n");
    };
    for (const bool byOption : {false, true}) {
      Panel kiosk(3, 1280, byOption ? std::function<void(const fs::path&)>() : exitOff);
      REQUIRE_PANEL(kiosk);
      if (byOption) kiosk.session->KeepOpen();
      QString asked;
      // Yes on purpose: if a box did appear, the answer would close the window, and the visibility
      // check would notice too.
      AnswerNextBox(QMessageBox::Yes, [&](QMessageBox& b) { asked = b.text(); });
      kiosk.key(Qt::Key_F11);
      QCoreApplication::processEvents();
      QCOMPARE(asked, QString());
      QVERIFY(kiosk.window->isVisible());
    }
  }

  void theHeaderNamesTheStationAndTheTime() {
    Panel p(3, 1280, [](const fs::path& root) {
      AddPanelSettings(root, "station = \"Line 2 - Presses\"\n");
    });
    REQUIRE_PANEL(p);
    const panel::Overlay o = p.window->CurrentOverlay();
    QCOMPARE(o.station, std::string("Line 2 - Presses"));
    QVERIFY(QString::fromStdString(o.clock).contains(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$")));
    const QRect header = p.rectOf(p.element("Header"));
    const QImage shown = p.window->Render();
    auto white = [&](QRect part) { return Pixels(shown, part, Qt::white); };
    // Only the quarter where each text belongs is searched: in a header 1280 wide, 0 to 319 for
    // the station and 480 to 799 for the clock.
    QVERIFY2(white(QRect(header.left(), header.top(), header.width() / 4, header.height())) > 50,
             "the station at the left");
    QVERIFY2(white(QRect(header.width() * 3 / 8, header.top(), header.width() / 4,
                         header.height())) > 50,
             "the clock in the middle");
  }

  // The panel's settings come from the library's one reading of runtime.ini.
  void runtimeIniIsReadOnceForTheLibraryAndThePanel() {
    std::unique_ptr<xt_test::FileOpens> opens;
    Panel p(3, 1280, [&](const fs::path& root) {
      AddPanelSettings(root, "station = \"Line 3\"\n");
      // The watch starts after AddPanelSettings, whose own reading and writing of the file would
      // otherwise be counted. Declared before the panel, `opens` also outlives it.
      opens = std::make_unique<xt_test::FileOpens>(root / "runtime.ini");
    });
    REQUIRE_PANEL(p);
    QVERIFY(opens->Watching());
    QCOMPARE(p.window->CurrentOverlay().station, std::string("Line 3"));
    QCOMPARE(opens->Count(), 1);
  }

  void theAuditViewOpensByItsKeyInTheScreensWords() {
    Panel p(3, 1280, [](const fs::path& root) { AddPanelSettings(root, "audit_key = 7\n"); });
    REQUIRE_PANEL(p);
    p.click(p.centreOf("Sollwert", 17));
    p.type("150");
    p.key(Qt::Key_Return);
    p.key(Qt::Key_F10);
    p.click(p.footerKey(7));
    auto* view = p.window->findChild<QDialog*>(QStringLiteral("AuditView"));
    QVERIFY2(view && view->isVisible(), "the key opens the view");
    auto* list = view->findChild<QListWidget*>(QStringLiteral("AuditLines"));
    QVERIFY(list);
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    // filter() matches parts of lines, so whatever else the line holds does not matter, but the
    // change must be listed exactly once.
    QVERIFY2(lines.filter("Speed factor % - PressB  100 -> 150").size() == 1,
             qPrintable(lines.join(" | ")));
    view->close();
  }

  void aLetterTypedIntoTheKeypadGetsAVisibleSign() {
    Panel p;
    REQUIRE_PANEL(p);
    p.click(p.centreOf("Sollwert", 17));
    p.type("1");
    // The letter must leave the entry as it was: the "1" typed before stays, and only the hint is
    // new.
    QTest::keyClick(p.window.get(), Qt::Key_A);
    QVERIFY2(!p.mask().Hinweis.empty(), "the keypad says which keys it has");
    QCOMPARE(p.mask().Eingabe, std::string("1"));
  }

  void thePanelPicksTheLayoutThatFitsWhenNothingSetsIt() {
    struct Case {
      const char* name;
      bool iniSets;
      int fitting, widthPx;
    };
    const Case cases[] = {
        {"runtime.ini's resolution wins", true, 800, 1280},
        {"the screen's fit in the demo copy, which sets none", false, 800, 800},
        {"a 1024 screen", false, 1024, 1024},
    };
    for (const Case& c : cases) {
      // The width is 0 where other tests pass 1280, so the panel chooses. In the first case 800
      // would fit, yet the resolution in runtime.ini gives 1280.
      Panel p(
          3, 0,
          [&](const fs::path& root) {
            // The demo copy sets none; an installation may fix one.
            if (c.iniSets)
              std::ofstream(root / "runtime.ini", std::ios::app)
                  << "\n[variables]\nparameter<.aufloesung> = Integer 1280\n";
          },
          c.fitting);
      REQUIRE_PANEL(p);
      QVERIFY2(p.session->WidthPx() == c.widthPx, c.name);
    }
  }
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(ViewTest)
#include "view_test.moc"
