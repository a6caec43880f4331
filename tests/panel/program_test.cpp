// xtavolin-panel as a program: a missing or broken installation, library, script or screenshot
// file gives a clear message and its exit code, never a crash; the default installation is a
// copy of the demo made once and reused.

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Starts the built xtavolin-panel as a process of its own and judges it by its exit code, its two
// output streams and the files it leaves. Run makes each start with a changed copy of the test's
// environment and hands back an Outcome, whose code stays -1 when the program does not finish.
// Installations, scripts and screenshots are written below one temporary folder that the slots
// share. Tests that use the default installation point XDG_DATA_HOME into that folder, so the demo
// copy is made there and not in the user's own data.
struct Outcome {
  int code = -1;
  QString out, err;
  bool crashed = false;
};

// XT_BUILD_DIR has to name the build folder; when it is not set the path becomes
// /bin/xtavolin-panel.
QString Program() {
  return QString::fromLocal8Bit(qgetenv("XT_BUILD_DIR")) + "/bin/xtavolin-panel";
}

// Waits until the program has ended. Entries of env are set first and those of unset removed
// afterwards, so a name in both ends up removed.
Outcome Run(const QStringList& args, const QMap<QString, QString>& env = {},
            const QStringList& unset = {}) {
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (auto it = env.begin(); it != env.end(); ++it) e.insert(it.key(), it.value());
  for (const QString& u : unset) e.remove(u);
  p.setProcessEnvironment(e);
  p.start(Program(), args);
  Outcome o;
  // False when the program could not be started as well as after 60 seconds. The outcome then goes
  // back unchanged, with crashed still false, so it is the code of -1 that shows it.
  if (!p.waitForFinished(60000)) {
    p.kill();
    return o;
  }
  // The exit code means something only after a normal exit, so the kind of exit is kept beside it.
  o.crashed = p.exitStatus() != QProcess::NormalExit;
  o.code = p.exitCode();
  o.out = QString::fromUtf8(p.readAllStandardOutput());
  o.err = QString::fromUtf8(p.readAllStandardError());
  return o;
}

void Write(const fs::path& file, const std::string& text) {
  // An ofstream creates the file but not its folders.
  fs::create_directories(file.parent_path());
  // The stream is a temporary that is closed at the end of the statement, so the file is complete
  // before a program is started on it.
  std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  fs::path Tmp() const { return fs::path(tmp_.path().toStdString()); }

  // An installation whose runtime.ini holds nothing but a valid [runtime] section.
  QString BareInstallation() {
    // Written again with the same content on each call, so slots can ask for it in any order and
    // get the same folder.
    fs::path root = Tmp() / "bare";
    Write(root / "runtime.ini", "[runtime]\ninput_permitted = 1\n");
    return QString::fromStdString(root.string());
  }

 private slots:
  // Each row holds a command line, its exit code and a part of the message. The codes go by cause:
  // 2 for arguments and scripts, 3 for the installation, 4 for the library and 6 for the
  // screenshot.
  void failuresGiveAMessageAndTheirExitCode_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QString shot = QString::fromStdString((Tmp() / "x.png").string());
    const QString bare = BareInstallation();
    fs::path broken = Tmp() / "broken";
    // The declaration with the unknown type is the fourth line of the file, and the message must
    // name that line.
    Write(broken / "runtime.ini", "[runtime]\ninput_permitted = 1\n[variables]\nx = Integr 3\n");
    fs::path notLibrary = Tmp() / "NotALibrary.so";
    Write(notLibrary, "this is text\n");
    fs::path badScript = Tmp() / "bad.script";
    Write(badScript, "create Tavolin\nfooter\n");
    const QString bs = QString::fromStdString(badScript.string());

    QTest::newRow("unknown argument") << QStringList{"--colour"} << 2 << "unknown argument";
    QTest::newRow("resolution not known")
        << QStringList{"--resolution", "900", "--screenshot", shot} << 2 << "800, 1024 or 1280";
    QTest::newRow("option without its value") << QStringList{"--install"} << 2 << "needs a value";
    QTest::newRow("installation missing")
        << QStringList{"--install", "/nonexistent/xt", "--screenshot", shot} << 3
        << "'/nonexistent/xt' is not there";
    // The temporary folder itself exists, but only its subfolders have a runtime.ini. No slot may
    // write one directly into it.
    QTest::newRow("installation without runtime.ini")
        << QStringList{"--install", QString::fromStdString(Tmp().string()), "--screenshot", shot}
        << 3 << "runtime.ini";
    QTest::newRow("runtime.ini malformed")
        << QStringList{"--install", QString::fromStdString(broken.string()), "--screenshot", shot}
        << 3 << "line 4";
    QTest::newRow("library missing")
        << QStringList{"--install",    bare, "--library", "/nonexistent/Tavolin.so",
                       "--screenshot", shot}
        << 4 << "'/nonexistent/Tavolin.so' is not there";
    QTest::newRow("library file no library")
        << QStringList{"--install",    bare,
                       "--library",    QString::fromStdString(notLibrary.string()),
                       "--screenshot", shot}
        << 4 << "cannot load the control library";
    // Needs zlib at this path. It is a proper shared library, so the program gets past loading and
    // fails only when it looks for the entry point.
    QTest::newRow("library without the entry points")
        << QStringList{"--install",    bare, "--library", "/lib/x86_64-linux-gnu/libz.so.1",
                       "--screenshot", shot}
        << 4 << "has no DllGetClassObject";
    QTest::newRow("script malformed")
        << QStringList{"--install", bare, "--script", bs, "--screenshot", shot} << 2 << "line 2";
    QTest::newRow("script unreadable")
        << QStringList{"--install", bare, "--script", "/nonexistent.script", "--screenshot", shot}
        << 2 << "cannot read the script";
    // The installation is valid here, so the run gets as far as saving the picture; the target's
    // folder does not exist.
    QTest::newRow("screenshot not writable")
        << QStringList{"--install", bare, "--screenshot", "/nonexistent/dir/x.png"} << 6
        << "cannot write the screenshot";
  }
  void failuresGiveAMessageAndTheirExitCode() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    Outcome o = Run(args);
    // The code is compared last, so that a wrong message is reported first, together with what the
    // program wrote.
    QVERIFY(!o.crashed);
    QVERIFY2(o.err.contains("xtavolin-panel: "), qPrintable(o.err));
    QVERIFY2(o.err.contains(message), qPrintable(o.err));
    QCOMPARE(o.code, code);
  }

  void withoutADisplayTheWindowIsNotOpened() {
    // Without --screenshot the program needs a window. All three variables are removed, since each
    // could lead Qt to a display or a platform.
    Outcome o = Run({"--install", BareInstallation()}, {},
                    {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    QCOMPARE(o.code, 7);
    QVERIFY2(o.err.contains("--screenshot"), qPrintable(o.err));
  }

  void aDisplayThatDoesNotAnswerEndsWithTheDisplaysExitCode() {
    // No display server may be running as number 97 on the test machine. The other two variables
    // are removed so that Qt cannot turn to another platform.
    Outcome o = Run({"--install", BareInstallation()}, {{"DISPLAY", ":97"}},
                    {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    // Qt itself aborts the process when it cannot connect to its display. A normal exit with code
    // 7 shows that the program dealt with it before that.
    QVERIFY2(!o.crashed, qPrintable(o.err));
    QCOMPARE(o.code, 7);
    QVERIFY2(o.err.contains("xtavolin-panel: cannot open the display"), qPrintable(o.err));
  }

  void versionNeedsNoDisplayAndAStartWithoutRuntimeFolderNoQtWarning() {
    const Outcome v = Run({"--version"}, {}, {"DISPLAY", "QT_QPA_PLATFORM"});
    QCOMPARE(v.code, 0);
    QVERIFY2(v.out.contains(QRegularExpression("^xtavolin-panel \\d+\\.\\d+")), qPrintable(v.out));
    // A session without a login manager has no XDG_RUNTIME_DIR: Qt is given a folder.
    fs::path shot = Tmp() / "quiet.png";
    const Outcome o = Run(
        {"--install", BareInstallation(), "--screenshot", QString::fromStdString(shot.string())},
        {}, {"XDG_RUNTIME_DIR"});
    QCOMPARE(o.code, 0);
    QVERIFY2(!o.err.contains("QStandardPaths") && !o.err.contains("XDG_RUNTIME_DIR"),
             qPrintable(o.err));
  }

  void aScreenOfAnInstallationWithoutVariablesStillRenders() {
    // Every host variable is missing: the control reports the failures and still shows.
    fs::path shot = Tmp() / "bare.png";
    Outcome o = Run(
        {"--install", BareInstallation(), "--screenshot", QString::fromStdString(shot.string())});
    QCOMPARE(o.code, 0);
    QVERIFY2(o.out.contains(QString::fromStdString(shot.string())), qPrintable(o.out));
    // The failures are reported on standard output and do not change the exit code, which stays 0.
    QVERIFY(o.out.contains("error: "));
    QImage img(QString::fromStdString(shot.string()));
    QVERIFY(!img.isNull());
  }

  void aScriptRunsInTheWindowBeforeTheScreenshot() {
    fs::path data = Tmp() / "scripted";
    fs::path script = Tmp() / "change.script";
    // The steps build on each other: the field is touched, 150 entered and footer key 10 pressed
    // before the variable is read back. Its line in the output shows that the change arrived.
    Write(script, "touch Sollwert 17\nenter \"150\"\nfooter 10\ngetvar parameter<.drehfak_2>\n");
    fs::path shot = Tmp() / "scripted.png";
    const QMap<QString, QString> env{{"XDG_DATA_HOME", QString::fromStdString(data.string())}};
    // The first run makes the demo copy; its operator then works at level 3 while nobody is
    // signed in, as the change needs.
    QCOMPARE(Run({"--screenshot", QString::fromStdString(shot.string())}, env).code, 0);
    const fs::path ini = data / "xtavolin" / "demo" / "runtime.ini";
    std::string text = ReadText(ini);
    const std::string::size_type at = text.find("signed_out_level = 0");
    // Stops here if the demo no longer has this setting; replace would throw at a position of
    // npos.
    QVERIFY(at != std::string::npos);
    text.replace(at, std::string("signed_out_level = 0").size(), "signed_out_level = 3");
    Write(ini, text);
    // Uses the same XDG_DATA_HOME as the first run, so it finds the copy with the raised level.
    Outcome o = Run({"--script", QString::fromStdString(script.string()), "--resolution", "1024",
                     "--screenshot", QString::fromStdString(shot.string())},
                    env);
    QCOMPARE(o.code, 0);
    QVERIFY2(o.out.contains("parameter<.drehfak_2> = 150"), qPrintable(o.out + o.err));
    QImage img(QString::fromStdString(shot.string()));
    QCOMPARE(img.size(), QSize(1024, 768));
  }

  void theDefaultInstallationIsADemoCopyMadeOnceAndReused() {
    fs::path data = Tmp() / "data";
    QMap<QString, QString> env{{"XDG_DATA_HOME", QString::fromStdString(data.string())}};
    fs::path copy = data / "xtavolin" / "demo";
    fs::path shot = Tmp() / "demo.png";
    const QStringList args{"--screenshot", QString::fromStdString(shot.string())};

    Outcome first = Run(args, env);
    QCOMPARE(first.code, 0);
    QVERIFY2(first.out.contains(QString::fromStdString(shot.string())), qPrintable(first.out));
    QVERIFY(fs::exists(copy / "runtime.ini"));
    QVERIFY(fs::exists(copy / "Tavolin" / "Tavolin.mdb"));  // built, not in the sources
    QVERIFY(!fs::exists(copy / "limits.sql"));
    // Serves as a mark: a second start that replaced the folder with a new copy would lose this
    // file.
    Write(copy / "Parameter" / "mine.txt", "kept");  // the operator's copy is reused
    QCOMPARE(Run(args, env).code, 0);
    QVERIFY(fs::exists(copy / "Parameter" / "mine.txt"));

    // A copy that cannot be read stops with a message; nothing of it is replaced.
    fs::remove_all(copy);
    // Reading this as a file fails whatever the user's rights are, which removed file permissions
    // would not ensure for root.
    fs::create_directories(copy / "runtime.ini");  // a folder where the file should be
    Outcome broken = Run(args, env);
    QCOMPARE(broken.code, 3);
    QVERIFY2(broken.err.contains("runtime.ini"), qPrintable(broken.err));
    QVERIFY(fs::is_directory(copy / "runtime.ini"));

    // A folder in the copy's place that is no installation is left alone.
    fs::remove_all(copy);
    Write(copy / "notes.txt", "someone's");
    // The folder exists this time, so the program may not treat the copy as absent and make a new
    // one over it.
    Outcome foreign = Run(args, env);
    QCOMPARE(foreign.code, 3);
    QVERIFY2(foreign.err.contains("holds no runtime.ini"), qPrintable(foreign.err));
    QVERIFY(fs::exists(copy / "notes.txt"));
  }
};

// The test only starts processes and loads images, so it needs no Gui application and runs without
// a display itself.
QTEST_GUILESS_MAIN(ProgramTest)
#include "program_test.moc"
