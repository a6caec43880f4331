// The panel's error window on Qt's offscreen platform: each report as time, procedure, number
// and description; repeats folded into one line with a count; the oldest line making room
// when the window is full; the frame over the screen at each resolution, closed by the
// operator or the control and opened again by the next report. Times are shown in the local
// time zone, which this program sets to UTC.

#include <stdlib.h>
#include <time.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <chrono>
#include <memory>

#include "panel/ErrorWindow.h"

using namespace std::chrono;
using outside::ErrorReport;
using panel::ErrorListModel;

namespace {

// A UTC time point. The rows below can expect 16:40:05 only because main sets the local zone to
// UTC.
const auto kAfternoon = sys_days{year{2026} / 12 / 24} + hours{16} + minutes{40} + seconds{5};

// Puts the procedure after a run of ### marks, from which the model has to cut it out again:
// "###F:0###WerteLesen" must show as WerteLesen.
ErrorReport Report(double number, const std::string& description, const std::string& procedure,
                   const std::string& source = "XTavolin") {
  return {number, description, source, "###U:### ###B:false### ###F:0###" + procedure, true};
}

// A model with a clock the test moves, checked by Qt's model tester on every change (rows
// inserted, removed and changed as a view is told).
struct Model {
  // The clock captures this and the tester holds the model's address, so a Model must stay where
  // it was built.
  explicit Model(std::size_t capacity = panel::ErrorList::kCapacity) : model(capacity) {
    model.TEST_Now = [this] { return now; };
  }
  QString Cell(int row, int column) const {
    return model.data(model.index(row, column)).toString();
  }
  // Row `row` as "time | procedure | number | description | count".
  QString Row(int row) const {
    // An empty cell still gets its separators, so a row without a procedure has two blanks between
    // the bars, as in "16:40:05 |  | 5".
    QStringList cells;
    for (int c = 0; c < ErrorListModel::kColumns; ++c) cells << Cell(row, c);
    return cells.join(QStringLiteral(" | "));
  }
  // Top to bottom as the view shows them: the line begun last comes first.
  QStringList Rows() const {
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) rows << Row(r);
    return rows;
  }

  system_clock::time_point now = kAfternoon;
  ErrorListModel model;
  // Declared after the model, so it is built on a finished model and destroyed before it. In
  // QtTest mode a broken model rule fails the running test.
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
};

// The panel's screen: a plain widget of the resolution's size, shown.
std::unique_ptr<QWidget> Screen(QSize size) {
  auto screen = std::make_unique<QWidget>();
  screen->resize(size);
  screen->show();
  return screen;
}

// childAt gives the innermost visible child, often the table or the button inside the window,
// hence the ancestor test. A widget is not its own ancestor, so the window is compared separately.
// A hidden window is never hit.
bool Hits(QWidget& screen, panel::ErrorListWindow& window, QPoint at) {
  QWidget* hit = screen.childAt(at);
  return hit && (hit == &window || window.isAncestorOf(hit));
}

}  // namespace

class ErrorWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void aReportShowsTimeProcedureNumberAndDescription_data() {
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("row");
    QTest::newRow("the procedure follows the last marks")
        << 53.0 << "File not found"
        << "###U:### ###B:false### ###F:0###WerteLesen"
        << "16:40:05 | WerteLesen | 53 | File not found | 1";
    QTest::newRow("a report text without marks is the procedure")
        << 91.0 << "Object variable not set"
        << "Start"
        << "16:40:05 | Start | 91 | Object variable not set | 1";
    // Nothing follows the last mark, so the procedure is empty rather than the whole text.
    QTest::newRow("marks at the end: no procedure")
        << 5.0 << "Invalid procedure call"
        << "###U:###"
        << "16:40:05 |  | 5 | Invalid procedure call | 1";
    // A whole number of ten digits has to appear in full, without exponent or decimals.
    QTest::newRow("a negative number")
        << -2147220991.0 << "Program file changed"
        << "###F:0###Show"
        << "16:40:05 | Show | -2147220991 | Program file changed | 1";
    QTest::newRow("a number with a fraction") << 6.5 << "Overflow"
                                              << "###Mano_Click"
                                              << "16:40:05 | Mano_Click | 6.5 | Overflow | 1";
    // Each break character turns into one blank, so "\r\n" leaves two: "line  3".
    QTest::newRow("line breaks become blanks")
        << 6.0 << "Overflow\nin line\r\n3"
        << "###Mano_\nClick"
        << "16:40:05 | Mano_ Click | 6 | Overflow in line  3 | 1";
  }
  void aReportShowsTimeProcedureNumberAndDescription() {
    QFETCH(double, number);
    QFETCH(QString, description);
    QFETCH(QString, report);
    QFETCH(QString, row);
    Model m;
    // Built directly, not through Report(), since the row supplies the report text with its own
    // marks.
    m.model.Add({number, description.toStdString(), "XTavolin", report.toStdString(), true});
    QCOMPARE(m.Rows(), QStringList{row});
    // The tooltip carries what the time cell leaves out, the date and the milliseconds, with the
    // description below.
    QCOMPARE(m.model.data(m.model.index(0, ErrorListModel::kTime), Qt::ToolTipRole).toString(),
             QStringLiteral("2026-12-24 16:40:05.000\n") + Text(description));
  }

  void repeatsFoldIntoOneLineWithACountAndTheLastTime() {
    Model m;
    m.model.Add(Report(61, "Disk full", "WerteSchreiben"));
    m.now += seconds{1};
    m.model.Add(Report(53, "File not found", "WerteLesen"));
    m.now += seconds{1};
    // Number, description and procedure decide whether a report is a repeat; a different source
    // still folds. The line takes the new time, 16:40:07, but keeps its place below the line begun
    // after it.
    m.model.Add(Report(61, "Disk full", "WerteSchreiben", "Database"));  // source not shown
    QCOMPARE(m.Rows(), (QStringList{"16:40:06 | WerteLesen | 53 | File not found | 1",
                                    "16:40:07 | WerteSchreiben | 61 | Disk full | 2"}));
    // A report that differs in one of the three begins a line of its own.
    m.now += seconds{1};
    m.model.Add(Report(57, "Disk full", "WerteSchreiben"));
    m.model.Add(Report(61, "Disk full!", "WerteSchreiben"));
    m.model.Add(Report(61, "Disk full", "IniSchreiben"));
    m.model.Add(Report(61, "Disk full", "WerteSchreiben"));
    // The 61 line now counts three and still stands at the bottom, because order follows when a
    // line was begun, not when it was last repeated.
    QCOMPARE(m.Rows(), (QStringList{"16:40:08 | IniSchreiben | 61 | Disk full | 1",
                                    "16:40:08 | WerteSchreiben | 61 | Disk full! | 1",
                                    "16:40:08 | WerteSchreiben | 57 | Disk full | 1",
                                    "16:40:06 | WerteLesen | 53 | File not found | 1",
                                    "16:40:08 | WerteSchreiben | 61 | Disk full | 3"}));
    // Counts reports, not lines: 3 on the folded line and 1 on each of the other four.
    QCOMPARE(m.model.Lines().Reports(), 7LL);
  }

  void theLineBegunFirstMakesRoomAndRepeatsStillFindTheirLine() {
    Model m(3);
    // With room for three lines, D pushes out A.
    for (const char* p : {"A", "B", "C", "D"}) m.model.Add(Report(5, "x", p));
    QCOMPARE(m.Rows(), (QStringList{"16:40:05 | D | 5 | x | 1", "16:40:05 | C | 5 | x | 1",
                                    "16:40:05 | B | 5 | x | 1"}));
    // Raises B to two but doesn't make it younger, so B is still the next to go.
    m.model.Add(Report(5, "x", "B"));
    m.model.Add(Report(5, "x", "A"));  // dropped before: a new line, and B, begun first, goes
    m.model.Add(Report(5, "x", "C"));
    m.model.Add(Report(5, "x", "C"));
    QCOMPARE(m.Rows(), (QStringList{"16:40:05 | A | 5 | x | 1", "16:40:05 | D | 5 | x | 1",
                                    "16:40:05 | C | 5 | x | 3"}));
    // A went when D came, and B when A came back. The total of eight reports below still includes
    // those on dropped lines.
    QCOMPARE(m.model.Lines().DroppedLines(), 2LL);
    QCOMPARE(m.model.Lines().Reports(), 8LL);
  }

  void theWindowLiesOverTheScreenInAFontForAFinger_data() {
    QTest::addColumn<QSize>("screen");
    QTest::newRow("800") << QSize(800, 600);
    QTest::newRow("1024") << QSize(1024, 768);
    QTest::newRow("1280") << QSize(1280, 1024);
  }
  void theWindowLiesOverTheScreenInAFontForAFinger() {
    QFETCH(QSize, screen);
    Model m;
    auto s = Screen(screen);
    // The screen owns the window. The model is declared before the screen, so it outlives the
    // window that shows it.
    auto* w = new panel::ErrorListWindow(m.model, s.get());
    QVERIFY2(!w->isVisible(), "closed until the first report");
    m.model.Add(Report(53, "File not found: 'C:\\Linie\\Parameter\\Program.ini'", "WerteLesen"));
    QVERIFY2(w->isVisible(), "opened by the report");
    // The window's geometry is in the screen's coordinates, so it can be compared with the
    // screen's own rectangle.
    QVERIFY(s->rect().contains(w->geometry()));
    // At least nine tenths of the width and half the height, in whole numbers: 720 by 300 on an
    // 800 by 600 screen.
    QVERIFY2(w->width() * 10 >= screen.width() * 9 && w->height() * 2 >= screen.height(),
             "most of the screen");
    for (QPoint at : {w->geometry().center(), w->geometry().topLeft() + QPoint(4, 4),
                      w->geometry().bottomRight() - QPoint(4, 4)})
      QVERIFY2(Hits(*s, *w, at), "a touch on the window reaches the window, not the screen");
    QVERIFY(w->View().font().pixelSize() >= 16);
    QVERIFY(w->View().verticalHeader()->sectionSize(0) >= 2 * w->View().font().pixelSize());
    QVERIFY(w->CloseButton().isVisible());
    QVERIFY(w->CloseButton().height() >= 48);
    QVERIFY(w->CloseButton().width() >= 48);
    QVERIFY(w->geometry().contains(w->mapTo(s.get(), w->CloseButton().geometry().center())));
    QCOMPARE(w->Title().text(), QStringLiteral("Errors: 1 report in 1 line"));
    // Every column is on the window; the description takes what is left.
    const QHeaderView* columns = w->View().horizontalHeader();
    // The sections together fill the viewport exactly, so there is neither a gap at the right nor
    // a column to scroll to.
    QCOMPARE(columns->length(), w->View().viewport()->width());
    QVERIFY(columns->sectionSize(ErrorListModel::kDescription) >
            columns->sectionSize(ErrorListModel::kProcedure));

    // The window follows the screen's size.
    s->resize(screen / 2 + QSize(100, 100));
    // An 800 by 600 screen has now become 500 by 400, smaller than the window was, so a window
    // that kept its size would stick out.
    QVERIFY(s->rect().contains(w->geometry()));
    QVERIFY(Hits(*s, *w, w->geometry().center()));
  }

  void closedByTheOperatorOrTheControlItOpensOnTheNextReport() {
    Model m;
    m.model.Add(Report(3024, "Could not find file", "INI_Datenbank_Einlesen"));  // at start
    auto s = Screen({1024, 768});
    auto* w = new panel::ErrorListWindow(m.model, s.get());
    QVERIFY2(w->isVisible(), "made after the first report, it shows it");

    s->setFocusPolicy(Qt::StrongFocus);
    s->activateWindow();
    // A widget has the keyboard focus only while its window is active, so the focus check has to
    // wait for that.
    QVERIFY(QTest::qWaitForWindowActive(s.get()));
    s->setFocus();
    QVERIFY(s->hasFocus());
    QTest::mouseClick(&w->CloseButton(), Qt::LeftButton);
    QVERIFY2(!w->isVisible(), "closed by the operator");
    // The click on the button must not have taken the focus along.
    QVERIFY2(s->hasFocus(), "keys still go to the screen");
    QVERIFY(!m.model.IsOpen());
    // The closed window keeps its geometry, so the same point can be tried again.
    QVERIFY2(!Hits(*s, *w, w->geometry().center()), "the screen takes touches again");

    // Identical to the first report, so it only raises a count; a repeat has to open the window as
    // a new line does.
    m.model.Add(Report(3024, "Could not find file", "INI_Datenbank_Einlesen"));
    QVERIFY2(w->isVisible(), "opened by the next report");
    QCOMPARE(m.Cell(0, ErrorListModel::kCount), QStringLiteral("2"));
    QCOMPARE(w->Title().text(), QStringLiteral("Errors: 2 reports in 1 line"));

    m.model.Close();  // the control's CloseMe
    QVERIFY(!w->isVisible());
    m.model.Add(Report(5, "Invalid procedure call", "Start"));
    QVERIFY(w->isVisible());
    // Closing hides the lines without clearing them: the folded 3024 line is still there beside
    // the new one.
    QCOMPARE(m.model.rowCount(), 2);
  }

  void theTitleSaysWhenOlderLinesAreOnlyInTheLog() {
    Model m(2);
    auto s = Screen({800, 600});
    auto* w = new panel::ErrorListWindow(m.model, s.get());
    m.model.Add(Report(5, "x", "A"));
    m.model.Add(Report(5, "x", "B"));
    QCOMPARE(w->Title().text(), QStringLiteral("Errors: 2 reports in 2 lines"));
    // The third line pushes out A, so the title counts three reports but two lines and adds the
    // pointer to the log.
    m.model.Add(Report(5, "x", "C"));
    QCOMPARE(w->Title().text(),
             QStringLiteral("Errors: 3 reports in 2 lines (older ones in Log/errors.log)"));
  }

 private:
  // The expected form of a description, with one blank for each break character as in the model's
  // cells.
  static QString Text(const QString& description) {
    QString s = description;
    s.replace(u'\n', u' ').replace(u'\r', u' ');
    return s;
  }
};

int main(int argc, char** argv) {
  // The zone is set, over any value already in the environment, before the application and the
  // first time conversion.
  setenv("TZ", "UTC", 1);
  tzset();
  QApplication app(argc, argv);
  ErrorWindowTest test;
  // The result is the number of failed tests, so the program exits with zero only when all passed.
  return QTest::qExec(&test, argc, argv);
}

#include "error_window_test.moc"
