// The demo copy on small folders: what is copied, what is refused, and that a failed copy
// leaves nothing behind.

#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <optional>

#include "panel/DemoCopy.h"
#include "xt_test/FileSizeLimit.h"

namespace fs = std::filesystem;

namespace {

// Runs panel::EnsureDemoCopy on tiny source and built trees and checks what reaches the target
// folder. MakeDemo lays out a complete pair of inputs; a refusal row then breaks one thing, and
// the call has to fail with a fitting reason and no leftovers. The slots share one temporary
// directory, so each case works below a subfolder of its own.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

class DemoCopyTest : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  fs::path root() const { return fs::path(tmp_.path().toStdString()); }

  // Sources with runtime.ini, a picture and the build-only files; the built database.
  void MakeDemo(const fs::path& src, const fs::path& built) {
    Write(src / "runtime.ini",
          "[runtime]\n[variables]\nparameter<.aufloesung> = Integer 1280\nparameter<.x> = "
          "Integer 1\n");
    Write(src / "Standard" / "OK.wmf", "wmf");
    Write(src / "CMakeLists.txt", "# build");
    Write(src / "limits.sql", "create table x(a);");
    Write(built / "Tavolin" / "Tavolin.mdb", "db");
  }

 private slots:
  void copiesSourcesAndBuiltFilesButNotTheBuildOnes() {
    // Nothing creates data/xtavolin beforehand, so the call has to make the missing parent folders
    // too.
    fs::path src = root() / "a" / "src", built = root() / "a" / "built",
             target = root() / "a" / "data" / "xtavolin" / "demo";
    MakeDemo(src, built);
    std::string why;
    QVERIFY2(panel::EnsureDemoCopy(target, src, built, &why), why.c_str());
    // The resolution is left to the panel's screen; the rest is the demo's.
    QCOMPARE(Read(target / "runtime.ini"),
             std::string("[runtime]\n[variables]\n# parameter<.aufloesung> is not set: the panel "
                         "takes the screen's resolution\nparameter<.x> = Integer 1\n"));
    QCOMPARE(Read(target / "Standard" / "OK.wmf"), std::string("wmf"));
    QCOMPARE(Read(target / "Tavolin" / "Tavolin.mdb"), std::string("db"));
    QVERIFY(!fs::exists(target / "CMakeLists.txt"));
    QVERIFY(!fs::exists(target / "limits.sql"));

    // Made once: the operator's changes stay on the next run.
    Write(target / "runtime.ini", "[runtime]\ninput_permitted = 0\n");
    // The changed file has no resolution line and differs from the source, so a second copy or a
    // second edit would show in the comparison below.
    QVERIFY(panel::EnsureDemoCopy(target, src, built, &why));
    QCOMPARE(Read(target / "runtime.ini"), std::string("[runtime]\ninput_permitted = 0\n"));
  }

  void refusals_data() {
    QTest::addColumn<QString>("broken");
    QTest::addColumn<QString>("reason");
    QTest::newRow("sources without runtime.ini") << "no-runtime"
                                                 << "has no runtime.ini";
    QTest::newRow("demo not built") << "no-built"
                                    << "not built";
    QTest::newRow("a foreign folder in the copy's place") << "foreign"
                                                          << "holds no runtime.ini";
    // The demo's runtime.ini fits, the copy's (its resolution line longer) does not.
    QTest::newRow("a disk full for the copy's runtime.ini") << "full"
                                                            << "runtime.ini";
  }
  void refusals() {
    QFETCH(QString, broken);
    QFETCH(QString, reason);
    // The row's keyword doubles as its folder name, which keeps one row's files away from the
    // next.
    fs::path base = root() / broken.toStdString();
    fs::path src = base / "src", built = base / "built", target = base / "data" / "demo";
    MakeDemo(src, built);
    if (broken == "no-runtime") fs::remove(src / "runtime.ini");
    if (broken == "no-built") fs::remove_all(built);
    if (broken == "foreign") Write(target / "notes.txt", "mine");
    // Held in an optional so that only the "full" row sets a limit, and reset() can end it right
    // after the call, before the checks.
    std::optional<xt_test::FileSizeLimit> full;
    // The copy swaps the 37-character resolution line for a 76-character comment. That is 39 bytes
    // more, while the limit leaves room for only 10, so the source's size fits and the copy's does
    // not.
    if (broken == "full") full.emplace(fs::file_size(src / "runtime.ini") + 10);
    std::string why;
    QVERIFY(!panel::EnsureDemoCopy(target, src, built, &why));
    full.reset();
    QVERIFY2(why.find(reason.toStdString()) != std::string::npos, why.c_str());
    // The foreign folder was there before the call and must keep its content; in the other rows
    // the target did not exist and must not appear.
    if (broken == "foreign") {
      QCOMPARE(Read(target / "notes.txt"), std::string("mine"));
    } else {
      QVERIFY(!fs::exists(target));
    }
    // Nothing half made beside it.
    if (fs::exists(target.parent_path()))
      for (const auto& e : fs::directory_iterator(target.parent_path()))
        QVERIFY2(e.path().filename().string().find(".new-") == std::string::npos, e.path().c_str());
  }
};

// Only files are touched, so a core application without a display is enough.
QTEST_GUILESS_MAIN(DemoCopyTest)
#include "demo_copy_test.moc"
