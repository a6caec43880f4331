// The operator panel on a copy of the demo installation, driven through real mouse and key
// events on Qt's offscreen platform: a change from the click on a value to the written program
// file, the password protection, the preview key, the function keys, a refused entry, the
// message box and the error window, and the screen at each resolution.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <sqlite3.h>

#include "DemoLine.h"
#include "PanelFixture.h"
#include "elements/Elements.h"
#include "panel/DemoCopy.h"
#include "panel/ErrorWindow.h"
#include "panel/PanelWindow.h"
#include "panel/Session.h"

namespace fs = std::filesystem;
using namespace outside;

namespace {

using panel_test::Panel;
using panel_test::ReadFile;

// Runs SQL on a database file; SQLite's message when it fails, else "".
std::string RunSql(const fs::path& db, const std::string& sql) {
  // Starts as null so that the close at the end is harmless if SQLite could not even allocate a
  // handle.
  sqlite3* h = nullptr;
  std::string error;
  // Without SQLITE_OPEN_CREATE a missing file is an error rather than a new empty database. The
  // `||` skips the SQL when the open fails, and since SQLite normally hands back a handle even
  // then, one sqlite3_errmsg call serves both failures.
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    error = sqlite3_errmsg(h);
  // A handle from a failed open must be closed too, so this runs on both paths. It comes after the
  // message was copied into `error`, because SQLite owns that text and frees it with the handle.
  sqlite3_close(h);
  return error;
}

// Whether a pixel of `r` has about the colour `c`.
bool HasColour(const QImage& img, const QRect& r, QColor c) {
  // QRect's right() and bottom() are the last pixels inside the rectangle, hence `<=`. An empty
  // rectangle has right() below left(), so nothing is scanned and the answer is false.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      QColor p = img.pixelColor(x, y);
      // All three channels must lie within 15 of the wanted ones: for the banner colour (176, 0,
      // 0) a red of 161 to 191 passes, if green and blue are at most 15. This allows for small
      // differences in drawing.
      if (std::abs(p.red() - c.red()) < 16 && std::abs(p.green() - c.green()) < 16 &&
          std::abs(p.blue() - c.blue()) < 16)
        return true;
    }
  return false;
}

// Looks for a bright red by thresholds instead of a fixed colour, so slightly blended edges of
// letters still count. The dark red of the banner, (176, 0, 0), does not pass, since red must
// exceed 200.
bool HasRed(const QImage& img, const QRect& r) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      QColor c = img.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) return true;
    }
  return false;
}

}  // namespace

// Qt Test runs each private slot as one test, and a slot ending in `_data` supplies the rows for
// the test of the same name. Each test builds its own local Panel, so a saved value or an edited
// ini file does not reach the next one.
class OperateTest : public QObject {
  Q_OBJECT

 private slots:
  // The line's server falls silent: a banner over the header band, values drawn as not read
  // (a pattern, no digits); it answers again and the screen reads by itself.
  void aSilentLineIsShownAndTheScreenRecoversByItself() {
    // Declared before the Panel, so it is destroyed after it: the panel never outlives the server
    // it reads from. It must also exist before the preparation lambda asks for its port.
    xt_test::ModbusTestServer line;
    xt_test::LoadDemoLine(line);
    Panel p(3, 1280, [&](const fs::path& root) {
      // Opened for appending, so the settings already in the copied file stay. The 300 ms timeout
      // lets a silent line be noticed well within the roughly ten seconds that `until` waits.
      std::ofstream(root / "runtime.ini", std::ios::app)
          << "\n[modbus]\nresponse_timeout_ms = 300\n"
          << xt_test::DemoLineIni(line.port());
    });
    REQUIRE_PANEL(p);
    const QColor banner(176, 0, 0), hatch(224, 128, 0);
    auto& header = static_cast<Header&>(p.element("Header"));
    const QRect field = p.rectOf(p.element("Sollwert", 17));
    QImage img = p.window->Render();
    // The pattern's colour must be absent while the line answers, otherwise finding it later would
    // prove nothing.
    QVERIFY(!HasColour(img, field, hatch));
    // The panel's clock follows the wall clock: its ticks and real time together.
    auto until = [&](const std::function<bool()>& done) {
      // Gives up after 100 rounds of 100 ms, about ten seconds, without reporting it. The checks
      // after each call therefore have to test the awaited state again.
      for (int i = 0; i < 100 && !done(); ++i) {
        // qWait keeps the event loop running while real time passes, which the server and the
        // connection need. Tick then moves the session's clock on by the same 100 ms.
        QTest::qWait(100);
        p.session->Tick(100);
      }
    };

    // From here the requests run into the timeout; the wait ends as soon as the header has a
    // banner text, and only then is the screen rendered for the colour checks.
    line.SetSilent(true);
    until([&] { return !header.Banner.empty(); });
    img = p.window->Render();
    QVERIFY2(header.Banner.find("No answer from") != std::string::npos, header.Banner.c_str());
    QVERIFY(HasColour(img, p.rectOf(header), banner));
    QVERIFY(HasColour(img, field, hatch));
    QVERIFY(HasColour(img, p.rectOf(p.element("Mano", 1)), hatch));

    line.SetSilent(false);
    until([&] { return header.Banner.empty(); });
    // Compared with an empty string rather than tested with empty(), so a failure prints the
    // banner that was left over.
    QCOMPARE(QString::fromStdString(header.Banner), QString());
    img = p.window->Render();
    QVERIFY(!HasColour(img, p.rectOf(header), banner));
    QVERIFY(!HasColour(img, field, hatch));
    QCOMPARE(static_cast<VWSVarIn&>(p.element("Sollwert", 17)).Value, vb::Integer{100});
  }

  void aClickedValueTypedAndSavedWithFooterKey10ReachesFileAndHost() {
    Panel p;
    REQUIRE_PANEL(p);
    p.click(p.centreOf("Sollwert", 17));
    QVERIFY2(p.mask().Aktiv, "the click opens the input mask");
    QVERIFY(p.mask().Visible);
    p.type("150");
    p.key(Qt::Key_Return);
    QVERIFY2(!p.mask().Aktiv, "Enter confirms the entry");
    // Enter only changes the value on the screen and marks it as changed. Nothing is looked up in
    // the file or on the host until footer key 10 has been clicked, after which the mark must be
    // gone again.
    QCOMPARE(static_cast<VWSVarIn&>(p.element("Sollwert", 17)).Value, 150);
    QCOMPARE(vb::CBool(p.state("WerteGeaendert")), true);

    p.click(p.footerKey(10));
    // Kept in a named variable because std::smatch stores iterators into the searched string; the
    // match would dangle if the text were a temporary.
    std::string program = ReadFile(p.root / "Parameter" / "Program.ini");
    std::smatch m;
    // `[^\[]*` cannot run past the next opening bracket, so the SpeedFactor found belongs to
    // Machine2. With `.*`-like freedom, a missing entry could be hidden by that of a later
    // section.
    QVERIFY(std::regex_search(program, m, std::regex(R"(\[Machine2\][^\[]*SpeedFactor=(\d+))")));
    QCOMPARE(m[1].str(), std::string("150"));
    QCOMPARE(p.getvar("parameter<.drehfak_2>"), std::string("parameter<.drehfak_2> = 150\n"));
    QCOMPARE(vb::CBool(p.state("WerteGeaendert")), false);
  }

  void aTooltipListsTheLastChangesOfTheAuditLogNewestFirst() {
    Panel p;
    REQUIRE_PANEL(p);
    // Sends the help event directly, so no hovering or delay is needed. sendEvent returns after
    // the window has handled it, and the tooltip text can be read at once, one list entry per
    // line.
    auto tooltip = [&] {
      const QPoint at = p.centreOf("Sollwert", 17);
      QHelpEvent help(QEvent::ToolTip, at, p.window->mapToGlobal(at));
      QApplication::sendEvent(p.window.get(), &help);
      return QToolTip::text().split(u'\n');
    };
    QCOMPARE(tooltip(), QStringList{"No changes in the audit log yet"});
    // Remembered to show at the end that neither the tooltips nor the saves resize the window.
    const QSize size = p.window->size();

    // One complete change: open the mask, type, confirm, write. What is typed replaces the old
    // value, so 77 typed over 150 gives 77, as the record "150 -> 77" confirms.
    auto save = [&](const char* number) {
      p.click(p.centreOf("Sollwert", 17));
      p.type(number);
      p.key(Qt::Key_Return);
      p.click(p.footerKey(10));
    };
    save("150");
    save("77");
    QStringList lines = tooltip();
    QVERIFY2(QToolTip::isVisible(), "the tooltip is shown");
    // At least the heading and the two records of the two saves.
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join(" | ")));
    QCOMPARE(lines[0], QStringLiteral("Last changes:"));
    // Each save of the speed factor of machine 2 is one record; the second save comes first.
    QStringList values;
    // The filter leaves out lines about other parameters and keeps the order of the tooltip, so
    // values[0] is the upper of the two records.
    for (const QString& line : lines)
      if (line.contains("parameter<.drehfak_2>")) values << line;
    QCOMPARE(values.size(), 2);
    QVERIFY2(values[0].contains("parameter<.drehfak_2>  150 -> 77"), qPrintable(values[0]));
    QVERIFY2(values[1].contains("parameter<.drehfak_2>  100 -> 150"), qPrintable(values[1]));
    QVERIFY2(lines.indexOf(values[0]) < lines.indexOf(values[1]), "newest first");
    QCOMPARE(p.window->size(), size);
    QVERIFY2(p.errors.rowCount() == 0, "no report on the way");
  }

  void aTouchActsAsAClick() {
    Panel p;
    REQUIRE_PANEL(p);
    // Static, so the device is created and registered with Qt once and stays valid for later touch
    // events.
    static QPointingDevice* screen = QTest::createTouchDevice();
    QPoint at = p.centreOf("Sollwert", 17);
    // Each temporary sequence sends its event when it is destroyed at the end of the statement, so
    // press and release arrive as two events. Both use point 0, which makes them one touch.
    QTest::touchEvent(p.window.get(), screen).press(0, at);
    QTest::touchEvent(p.window.get(), screen).release(0, at);
    QVERIFY2(p.mask().Aktiv, "the touch opens the input mask");
  }

  void anOperatorsWholeSessionWithMouseAndKeyboard() {
    Panel p(5);
    REQUIRE_PANEL(p);
    // QVERIFY returns only from the function it stands in. A failure in here marks the test as
    // failed but ends just this lambda, and the steps after the call still run.
    auto enter = [&](int index, const char* number) {
      p.click(p.centreOf("Sollwert", index));
      QVERIFY2(p.mask().Aktiv,
               qPrintable(QStringLiteral("Sollwert(%1) opens the mask").arg(index)));
      p.type(number);
      p.key(Qt::Key_Return);
      QVERIFY(!p.mask().Aktiv);
    };
    // Each row: machines 1 and 2 swap their order of service, machine 2 runs at 150 %,
    // machine 3 takes its speed from machine 1; a manometer and the switch are toggled.
    enter(11, "2");
    // After the first entry machines 1 and 2 both have place 2 for a moment. That is allowed while
    // typing; the clash is judged when saving, so the swap can be made in two entries.
    enter(12, "1");
    enter(17, "150");
    enter(23, "1");
    // These two need no mask: a click flips the state. The manometer's parameter ends up false and
    // the switch's true, as checked on the host below.
    p.click(p.centreOf("Mano", 1));
    p.click(p.centreOf("Schalter"));
    // One key writes all six changes, so the host is asked only after it.
    p.key(Qt::Key_F10);
    QCOMPARE(p.getvar("parameter<.auswurfma_1>"), std::string("parameter<.auswurfma_1> = 2\n"));
    QCOMPARE(p.getvar("parameter<.auswurfma_2>"), std::string("parameter<.auswurfma_2> = 1\n"));
    QCOMPARE(p.getvar("parameter<.drehfak_2>"), std::string("parameter<.drehfak_2> = 150\n"));
    QCOMPARE(p.getvar("parameter<.dreh2te_3>"), std::string("parameter<.dreh2te_3> = 1\n"));
    QCOMPARE(p.getvar("parameter<.mano_1_1>"), std::string("parameter<.mano_1_1> = false\n"));
    QCOMPARE(p.getvar("parameter<.uhrzeiteingabe>"),
             std::string("parameter<.uhrzeiteingabe> = true\n"));

    // A change cancelled with footer key 11 leaves the machine as it was.
    enter(16, "50");
    // The field showed the unsaved 50; cancelling has to bring back 100 on the screen, while the
    // host must still hold its 100.
    p.click(p.footerKey(11));
    QCOMPARE(static_cast<VWSVarIn&>(p.element("Sollwert", 16)).Value, 100);
    QCOMPARE(p.getvar("parameter<.drehfak_1>"), std::string("parameter<.drehfak_1> = 100\n"));

    // Limit entry at level 5: the speed factors get password level 4, kept in the database.
    p.key(Qt::Key_F4);
    QVERIFY(vb::CBool(p.state("GrenzenModus")));
    // The same click that opened the input mask before now opens the limit input, because limit
    // entry is on.
    p.click(p.centreOf("Sollwert", 17));
    auto& input = static_cast<IniEingabe&>(p.element("IniEingabe"));
    QVERIFY2(input.Aktiv, "the limit input opens");
    p.type("4");
    p.key(Qt::Key_Return);
    QVERIFY(!input.Aktiv);
    // The same key also ends limit entry, and the mode is checked to be off before the screen is
    // shown again.
    p.key(Qt::Key_F4);
    QVERIFY(!vb::CBool(p.state("GrenzenModus")));
    std::string why;
    QVERIFY(p.session->RunScript("show", &why));  // a new activation reads the database
    // The limits use the index of the field they belong to, 17 for the speed factor of machine 2.
    // The 4 typed above must come back from the database.
    QCOMPARE(vb::CInt(p.state("WertGrenzen(17).Pass")), 4);
    QVERIFY2(p.errors.rowCount() == 0, "no report on the way");
  }

  void theMasksKeysTakeClicksToo() {
    Panel p;
    REQUIRE_PANEL(p);
    p.click(p.centreOf("Sollwert", 17));
    QVERIFY(p.mask().Aktiv);
    p.click(p.maskKey(Eingabemaske::Taste::Ziffer1));
    p.click(p.maskKey(Eingabemaske::Taste::Ziffer2));
    p.click(p.maskKey(Eingabemaske::Taste::Ziffer0));
    // The clicked digits are collected as text, "1", "2", "0" giving "120"; the field takes the
    // number 120 only with the OK key.
    QCOMPARE(p.mask().Eingabe, std::string("120"));
    p.click(p.maskKey(Eingabemaske::Taste::OK));
    QCOMPARE(static_cast<VWSVarIn&>(p.element("Sollwert", 17)).Value, 120);
  }

  void aClickOnAValueBelowItsPasswordLevelDoesNothing() {
    Panel p(0);
    REQUIRE_PANEL(p);
    auto& field = static_cast<VWSVarIn&>(p.element("Sollwert", 17));
    QVERIFY2(!field.Enabled, "level 0 is below the speed factor's level");
    // Taken before the click, so the last check can compare the whole screen pixel by pixel. Any
    // highlight, cursor or opened mask would show as a difference.
    QImage before = p.window->Render();
    p.click(p.centreOf("Sollwert", 17));
    QVERIFY(!p.mask().Aktiv);
    QVERIFY(!p.mask().Visible);
    p.type("150");
    p.key(Qt::Key_Return);
    QCOMPARE(field.Value, 100);
    QCOMPARE(p.window->Render(), before);
  }

  // A locked value is disabled, so the library never hears of the touch: the panel tells why
  // in its own box, the reason as the control keeps it.
  void aClickOnALockedValueShowsWhyInThePanelsOwnBox_data() {
    // An empty `sql` stands for a file that is no database at all; otherwise the statement damages
    // a working one. `slot` is the index of the clicked field, and `reason` has to occur in the
    // box's smaller informative text.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("limits unknown")
        << "" << 17 << "No value can be changed: the limits database could not be read."
        << "Unrecognized database format";
    // SQLite stores text even in a column meant for numbers, so the update succeeds and the bad
    // level is noticed only when the panel reads it. Only the rows of `drehfak` change, which
    // leaves other fields usable.
    QTest::newRow("a level that is no number")
        << "UPDATE PRESET_DEFS SET Pass = 'x' WHERE machine_type = 0 AND var_name = 'drehfak'" << 18
        << "The speed factor can't be changed: its password level in the limits database "
           "is no level 0 to 5."
        << "Type mismatch";
  }
  void aClickOnALockedValueShowsWhyInThePanelsOwnBox() {
    QFETCH(QString, sql);
    QFETCH(int, slot);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    // Declared before the Panel because the preparation lambda writes to it. The lambda only
    // records SQLite's message; it is checked in the test itself, where a failed check really ends
    // the test.
    std::string prepared;
    Panel p(5, 1280, [&](const fs::path& root) {
      const fs::path db = root / "Tavolin" / "Tavolin.mdb";
      if (sql.isEmpty())
        std::ofstream(db, std::ios::binary | std::ios::trunc) << "no database";
      else
        prepared = RunSql(db, sql.toStdString());
    });
    REQUIRE_PANEL(p);
    QVERIFY2(prepared.empty(), prepared.c_str());
    QVERIFY(!p.element("Sollwert", slot).Enabled);
    // The output up to the click. If it is unchanged afterwards, the click caused no output, and
    // so no logged message box of the library.
    const std::string before = p.out.str();
    p.click(p.centreOf("Sollwert", slot));
    // Found by its object name among the window's children. The box must not block: the click has
    // already returned while it is still open.
    auto* box = p.window->findChild<QMessageBox*>(QStringLiteral("LockedMessage"));
    QVERIFY2(box && box->isVisible(), "the panel's own box");
    QCOMPARE(box->text(), text);
    QVERIFY2(box->informativeText().contains(reason), qPrintable(box->informativeText()));
    QVERIFY2(box->informativeText().contains(
                 QString::fromStdString((p.root / "Tavolin" / "Tavolin.mdb").string())),
             "names the database");
    QCOMPARE(p.out.str(), before);  // no message box of the library
    QVERIFY(!p.mask().Aktiv);
    box->close();

    // A field that is only closed by the level shows nothing.
    if (!sql.isEmpty()) {
      // One unusable level must not lock the rest: field 12 still opens its mask. The row with the
      // unreadable database skips this, since there no value can be changed.
      p.click(p.centreOf("Sollwert", 12));
      QVERIFY(p.mask().Aktiv);
    }
  }

  void thePreviewKeyHeldShowsTheOverviewAndReleasedHidesIt() {
    Panel p;
    REQUIRE_PANEL(p);
    Element& view = p.element("View");
    QVERIFY(!view.Visible);
    QImage before = p.window->Render();
    QPoint key = p.centreOf("Vorschau");
    // Press and release are sent separately so that the screen can be examined while the key is
    // held.
    QTest::mousePress(p.window.get(), Qt::LeftButton, {}, key);
    QVERIFY2(view.Visible, "held: the overview shows");
    // Cut to the window, because QImage::copy fills whatever lies outside the image with blank
    // pixels, which would be compared for nothing.
    QRect area = p.rectOf(view) & before.rect();
    QVERIFY(!area.isEmpty());
    // Comparing only this area shows that the overview is drawn in its own place; a change
    // elsewhere on the screen would not be enough.
    QVERIFY2(p.window->Render().copy(area) != before.copy(area),
             "the overview is painted where it lies");
    QTest::mouseRelease(p.window.get(), Qt::LeftButton, {}, key);
    QVERIFY2(!view.Visible, "released: hidden again");
    QCOMPARE(p.window->Render(), before);
  }

  void functionKey10WritesLikeATouchOnFooterKey10() {
    Panel p;
    REQUIRE_PANEL(p);
    p.click(p.centreOf("Sollwert", 17));
    p.type("77");
    // Key_Enter is the Enter key of the number pad, while the other tests use Key_Return; the mask
    // has to accept both.
    p.key(Qt::Key_Enter);
    p.key(Qt::Key_F10);
    QCOMPARE(p.getvar("parameter<.drehfak_2>"), std::string("parameter<.drehfak_2> = 77\n"));
    QVERIFY(ReadFile(p.root / "Parameter" / "Program.ini").find("SpeedFactor=77") !=
            std::string::npos);
  }

  void functionKey4SwitchesLimitEntryOnlyAtLevel5_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("limitEntry");
    QTest::newRow("level 3: nothing") << 3 << false;
    QTest::newRow("level 5: limit entry") << 5 << true;
  }
  void functionKey4SwitchesLimitEntryOnlyAtLevel5() {
    QFETCH(int, level);
    QFETCH(bool, limitEntry);
    Panel p(level);
    REQUIRE_PANEL(p);
    QImage before = p.window->Render();
    p.key(Qt::Key_F4);
    QCOMPARE(vb::CBool(p.state("GrenzenModus")), limitEntry);
    // Below the needed level the key must leave no trace at all, not even in the picture. At level
    // 5 only the mode is checked.
    if (!limitEntry) QCOMPARE(p.window->Render(), before);
  }

  void aRefusedEntryShowsItsReasonInTheMask() {
    Panel p;
    REQUIRE_PANEL(p);
    p.click(p.centreOf("Sollwert", 17));
    // The refused number must change nothing but the mask: it stays open with a reason in
    // `Hinweis`, and the field keeps its 100.
    p.type("999");
    p.key(Qt::Key_Return);
    QVERIFY2(p.mask().Aktiv, "the mask stays open");
    QVERIFY(!p.mask().Hinweis.empty());
    QCOMPARE(static_cast<VWSVarIn&>(p.element("Sollwert", 17)).Value, 100);
    // Searched only within the mask, so red elsewhere on the screen cannot satisfy the check.
    QVERIFY2(HasRed(p.window->Render(), p.rectOf(p.mask())), "the reason is shown in red");
    p.key(Qt::Key_Escape);
    QVERIFY(!p.mask().Aktiv);
  }

  void theClockTicksWhileAMessageBoxIsOpen() {
    Panel p;
    REQUIRE_PANEL(p);
    panel::PanelWindow ticking(*p.session, 10);  // a window whose timer drives the clock
    // Read after the second window exists; everything the clock gains from here on comes while the
    // box is being shown.
    std::int64_t start = p.session->Host().Now();
    // Must be set before Show, which returns only when the box is answered. The box runs its own
    // event loop, in which this timer fires after 300 ms and accepts it.
    QTimer::singleShot(300, [] {
      if (QWidget* box = QApplication::activeModalWidget())
        static_cast<QMessageBox*>(box)->accept();
    });
    p.boxes.Show("hold on");
    QCOMPARE(p.boxes.lastText, std::string("hold on"));
    // The box is open for about 300 ms, but 100 ms on the session's clock are enough, which leaves
    // room for late timers on a busy machine.
    QVERIFY2(p.session->Host().Now() - start >= 100,
             qPrintable(QString::number(p.session->Host().Now() - start)));
  }

  void offendingFieldsFlashOnTheScreenWhileTheMessageBoxIsOpen() {
    Panel p;
    REQUIRE_PANEL(p);
    // Machines 1 and 2 both first in the order of service: F10 refuses with a message box.
    p.click(p.centreOf("Sollwert", 12));
    // Machine 1 already has place 1, so giving machine 2 the same place creates the clash.
    p.type("1");
    p.key(Qt::Key_Return);
    panel::PanelWindow ticking(*p.session, 10);  // its timer drives the clock in real time
    // The inset skips the field's border. The sampled point lies two more pixels in from the top
    // left corner, to hit the background rather than a digit.
    QRect field = p.rectOf(p.element("Sollwert", 11)).adjusted(3, 3, -3, -3);
    QPoint inside(field.left() + 2, field.top() + 2);
    // A set, because only the colours that occur matter, not when or how often; the test need not
    // know the phase of the flashing.
    std::set<QRgb> seen;
    const std::int64_t start = p.session->Host().Now();
    QTimer sampler;
    // Does two jobs while the key press below is blocked: it collects the colour every 50 ms, and
    // it accepts the box once 1600 ms have passed on the session's clock. Without the second the
    // key press would not return.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      seen.insert(p.window->Render().pixel(inside));
      if (p.session->Host().Now() - start > 1600)
        if (QWidget* box = QApplication::activeModalWidget())
          static_cast<QMessageBox*>(box)->accept();
    });
    // Started before the key, since no code of this function runs again until the box is answered.
    sampler.start(50);
    p.key(Qt::Key_F10);  // returns when the box is answered
    sampler.stop();
    QVERIFY(p.boxes.lastText.find("same order-of-service") != std::string::npos);
    // The box is closed after 1600 ms, so more than 1000 ms must have passed; a box that closed by
    // itself early would fail here.
    QVERIFY2(p.session->Host().Now() - start > 1000, "the box stayed open while time passed");
    QVERIFY2(seen.count(QColor(0, 255, 0).rgb()) == 1, "the field showed green");
    QVERIFY2(seen.count(QColor(192, 192, 192).rgb()) == 1, "and silver, alternating");
  }

  void aScriptsMessageBoxStaysOpenForItsHold() {
    Panel p;
    REQUIRE_PANEL(p);
    p.boxes.answeredByScript = true;  // as while xtavolin-panel runs --script
    const std::int64_t start = p.session->Host().Now();
    std::string why;
    // The script makes the same clash as a touch would: machine 2 gets place 1, and footer key 10
    // refuses to save. The hold is set first so that it applies to the box which follows.
    QVERIFY(p.session->RunScript("msgbox-hold 1500\ntouch Sollwert 12\nenter \"1\"\nfooter 10\n",
                                 &why));
    QVERIFY(p.boxes.lastText.find("same order-of-service") != std::string::npos);
    QVERIFY(p.out.str().find("msgbox: ") != std::string::npos);
    // Exact, unlike the real-time tests: the box holds for 1500 ms of session time and the other
    // steps of the script add none.
    QCOMPARE(p.session->Host().Now() - start, std::int64_t{1500});
  }

  void theErrorWindowLiesOverTheScreenFoldsRepeatsAndClosesByOperatorAndControl() {
    // Without the limits database the screen reports on show (and says so in a message box).
    Panel p(3, 800, [](const fs::path& root) { fs::remove(root / "Tavolin" / "Tavolin.mdb"); });
    REQUIRE_PANEL(p);
    panel::ErrorListWindow& w = *p.errorWindow;
    QVERIFY2(w.isVisible(), "opened by the reports of the start");
    QVERIFY(p.boxes.lastText.find("Could not find file") != std::string::npos);
    // The error window is a child of the panel window, so its geometry is in the panel's
    // coordinates and can be compared with the panel's rect directly.
    QVERIFY(p.window->rect().contains(w.geometry()));
    // childAt returns the topmost visible child at the point. A hit on the error window or on one
    // of its own children means that nothing covers it there.
    QWidget* hit = p.window->childAt(w.geometry().center());
    QVERIFY2(hit && (hit == &w || w.isAncestorOf(hit)), "above the screen");
    // Each line as the operator reads it, not the raw report.
    const int lines = p.errors.rowCount();
    QVERIFY(lines >= 1);
    auto cell = [&](int row, int column) {
      return p.errors.data(p.errors.index(row, column)).toString();
    };
    for (int row = 0; row < lines; ++row) {
      QVERIFY2(!cell(row, panel::ErrorListModel::kProcedure).contains("###"),
               qPrintable(cell(row, panel::ErrorListModel::kProcedure)));
      QVERIFY(!cell(row, panel::ErrorListModel::kDescription).startsWith("error: "));
      QCOMPARE(cell(row, panel::ErrorListModel::kCount), QStringLiteral("1"));
    }
    QCOMPARE(cell(lines - 1, panel::ErrorListModel::kProcedure),
             QStringLiteral("INI_Datenbank_Einlesen"));
    QCOMPARE(cell(lines - 1, panel::ErrorListModel::kNumber), QStringLiteral("3024"));

    QTest::mouseClick(&w.CloseButton(), Qt::LeftButton);
    QVERIFY2(!w.isVisible(), "closed by the operator");
    // Showing the screen again reports the same again: the lines count on, the window opens.
    p.boxes.answeredByScript = true;  // its message box, answered as in a script
    std::string why;
    QVERIFY(p.session->RunScript("show", &why));
    QVERIFY2(w.isVisible(), "opened by the next report");
    // The same number of rows with a count of 2 each: a repeated report is folded into its row
    // even though the operator had closed the window in between.
    QCOMPARE(p.errors.rowCount(), lines);
    for (int row = 0; row < lines; ++row)
      QCOMPARE(cell(row, panel::ErrorListModel::kCount), QStringLiteral("2"));
    // The window is open at this point, so finding it hidden afterwards shows that the control
    // closed it, not the operator.
    QVERIFY(p.session->RunScript("destroy", &why));
    QVERIFY2(!w.isVisible(), "closed by the control's CloseMe");
  }

  void aRightToLeftLanguageAlignsTheTextsToTheRight() {
    auto arabic = [](bool on) {
      // `on` is captured by value because the returned lambda is called after arabic() has
      // returned; a reference to the parameter would dangle.
      return [on](const fs::path& root) {
        std::string ini = ReadFile(root / "runtime.ini");
        // Group 1 keeps everything up to "Boolean", and only the word after it is replaced. The
        // rest of the file is written back unchanged.
        ini = std::regex_replace(
            ini, std::regex(R"((Ch-1\.param_client<\.arabisch>\s*=\s*Boolean) \w+)"),
            std::string("$1 ") + (on ? "True" : "False"));
        std::ofstream(root / "runtime.ini", std::ios::binary) << ini;
      };
    };
    // The left-to-right run comes first as the counterpart. Each Panel ends with its pass of the
    // loop, so two screens never live at once.
    for (bool on : {false, true}) {
      Panel p(3, 1280, arabic(on));
      REQUIRE_PANEL(p);
      QRect label = p.rectOf(p.element("Beschriftung", 3));
      QImage img = p.window->Render();
      QRect text;
      // Builds the bounding box of the dark pixels, grey below 80. Uniting with an empty QRect
      // gives the other rectangle, so the first dark pixel starts the box; with none it stays
      // invalid, which the next check catches.
      for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x)
          if (qGray(img.pixel(x, y)) < 80) text |= QRect(x, y, 1, 1);
      QVERIFY2(text.isValid(), "the row's label is drawn");
      // The labels are left-aligned; read right to left, they start at the right edge.
      if (on)
        QVERIFY2(label.right() - text.right() < 12, "right-to-left: at the right edge");
      else
        QVERIFY2(text.left() - label.left() < 12, "left to right: at the left edge");
    }
  }

  void theBackgroundGraphicIsTheControlsPicture() {
    auto background = [](const fs::path& root) {
      // Read completely before the file is opened for writing, which empties it.
      std::string ini = ReadFile(root / "runtime.ini");
      ini = std::regex_replace(
          ini, std::regex(R"((Ch-1\.param_client<\.hintergrundgrafik>\s*=\s*)Boolean \w+)"),
          "$1Boolean True");
      std::ofstream(root / "runtime.ini", std::ios::binary) << ini;
    };
    QImage bmp(QString::fromStdString(
        (fs::path(qgetenv("XT_SOURCE_DIR").toStdString()) / "demo" / "Standard" / "service_800.bmp")
            .string()));
    // Also catches an unset XT_SOURCE_DIR, when the path becomes relative to the working directory
    // and the picture is probably not found.
    QVERIFY(!bmp.isNull());
    // Counts equal pixels at every fourth column and row, so at most 200 x 150 = 30000 samples on
    // an 800 x 600 screen. The smaller width and height bound the loops, so neither image is read
    // outside its edges.
    auto matching = [&](const QImage& img) {
      int n = 0;
      for (int y = 0; y < std::min(img.height(), bmp.height()); y += 4)
        for (int x = 0; x < std::min(img.width(), bmp.width()); x += 4)
          n += img.pixelColor(x, y) == bmp.pixelColor(x, y);
      return n;
    };
    int before = 0, after = 0;
    {  // one screen at a time: the library takes one site while controls live
      Panel plain(3, 800);
      REQUIRE_PANEL(plain);
      before = matching(plain.window->Render());
    }
    Panel with(3, 800, background);
    REQUIRE_PANEL(with);
    after = matching(with.window->Render());
    // Some samples match by chance even without the picture, so the gain counts and not the total.
    // 1000 more samples stand for about 16000 pixels, as each represents a 4 x 4 block.
    QVERIFY2(after > before + 1000, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
  }

  void theScreenRendersAtEachResolution_data() {
    QTest::addColumn<int>("resolution");
    // The height has its own column value because it does not follow from the width by one factor:
    // 800 x 600 and 1024 x 768 are 4:3, but 1280 x 1024 is 5:4.
    QTest::addColumn<QSize>("size");
    QTest::newRow("800") << 800 << QSize(800, 600);
    QTest::newRow("1024") << 1024 << QSize(1024, 768);
    QTest::newRow("1280") << 1280 << QSize(1280, 1024);
  }
  void theScreenRendersAtEachResolution() {
    QFETCH(int, resolution);
    QFETCH(QSize, size);
    Panel p(3, resolution);
    REQUIRE_PANEL(p);
    QImage img = p.window->Render();
    QCOMPARE(img.size(), size);
    QCOMPARE(p.window->size(), size);
    // The header band at the top, silver at the footer's edge, the speed factor's digits.
    QCOMPARE(img.pixelColor(size.width() / 2, 5), QColor(0, 0, 128));
    // Two pixels are cut off on each side so that a dark border is not counted as digits.
    QRect field = p.rectOf(p.element("Sollwert", 17)).adjusted(2, 2, -2, -2);
    int dark = 0;
    for (int y = field.top(); y <= field.bottom(); ++y)
      for (int x = field.left(); x <= field.right(); ++x) dark += qGray(img.pixel(x, y)) < 80;
    QVERIFY2(dark > 10, "the value is drawn in its field");
    // The symbol of machine 1 lies in its image.
    QRect symbol = p.rectOf(p.element("Maschine", 1));
    QVERIFY(!symbol.isEmpty());
    int coloured = 0;
    for (int y = symbol.top(); y <= symbol.bottom(); ++y)
      for (int x = symbol.left(); x <= symbol.right(); ++x) {
        QColor c = img.pixelColor(x, y);
        // A pixel counts as coloured if red or green differs from blue by more than 60. Greys,
        // black and white have equal channels and add nothing.
        coloured += std::abs(c.red() - c.blue()) > 60 || std::abs(c.green() - c.blue()) > 60;
      }
    // More than a twentieth of the area must be coloured: for a symbol of 40 x 40 pixels, more
    // than 80 of its 1600.
    QVERIFY2(coloured > symbol.width() * symbol.height() / 20, "the symbol's colours are there");
    QVERIFY2(p.errors.rowCount() == 0, "the demo loads without a report");
  }
};

// Supplies main() with a QApplication and runs the slots. The moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(OperateTest)
#include "operate_test.moc"
