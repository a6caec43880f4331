// The panel's screenshot file: read back by Qt's own PNG reader it holds exactly the pixels of
// the image, of every size and colour; a file that cannot be written is refused with a reason.

#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <string>

#include "panel/Screenshot.h"
#include "xt_test/FileSizeLimit.h"

namespace {

// Every pixel a colour of its own from the generator: no area compresses alike.
QImage Noise(int width, int height, QImage::Format format) {
  QImage image(width, height, format);
  QRandomGenerator random(7);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, 0xff000000u | random.generate());
  return image;
}

QImage Filled(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

}  // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;

 private slots:
  void readsBackAsTheSamePixels_data() {
    QTest::addColumn<QImage>("image");
    QTest::newRow("one pixel") << Filled(1, 1, QColor(1, 2, 3));
    QTest::newRow("a screen in one colour") << Filled(1280, 1024, Qt::black);
    QTest::newRow("every pixel another colour, odd sizes") << Noise(333, 77, QImage::Format_RGB32);
    QTest::newRow("every pixel another colour, rows in several bands")
        << Noise(301, 457, QImage::Format_RGB32);
    QTest::newRow("an image with an alpha channel")
        << Noise(64, 48, QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("another format converted") << Noise(31, 17, QImage::Format_RGB888);
  }
  void readsBackAsTheSamePixels() {
    QFETCH(QImage, image);
    const std::string path = tmp_.filePath("shot.png").toStdString();
    std::string why;
    QVERIFY2(panel::WriteScreenshot(image, path, &why), why.c_str());
    QImage back(QString::fromStdString(path), "png");
    QVERIFY(!back.isNull());
    QCOMPARE(back.size(), image.size());
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32),
             image.convertToFormat(QImage::Format_RGB32));
  }

  void aFileThatCannotBeWrittenIsRefusedWithTheReason() {
    std::string why;
    QVERIFY(!panel::WriteScreenshot(Filled(4, 4, Qt::red),
                                    tmp_.filePath("missing/x.png").toStdString(), &why));
    QVERIFY2(why.find("No such file") != std::string::npos, why.c_str());
    QVERIFY(!panel::WriteScreenshot(Filled(4, 4, Qt::red), tmp_.path().toStdString(), &why));
    QVERIFY2(!why.empty(), "a folder in place of the file");
  }

  // A screenshot that does not fit on the disk is refused, and the one taken before stays whole.
  void aScreenshotThatDoesNotFitKeepsTheOldOne() {
    const std::string path = tmp_.filePath("full.png").toStdString();
    std::string why;
    QVERIFY2(panel::WriteScreenshot(Filled(8, 8, Qt::red), path, &why), why.c_str());
    QFile old(QString::fromStdString(path));
    QVERIFY(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();
    bool written = true;
    {
      const xt_test::FileSizeLimit full(static_cast<rlim_t>(before.size()));
      written = panel::WriteScreenshot(Noise(200, 200, QImage::Format_RGB32), path, &why);
    }
    QVERIFY(!written);
    QVERIFY2(why.find("full.png") != std::string::npos, why.c_str());
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), before);
    QCOMPARE(QDir(tmp_.path()).entryList(QDir::Files | QDir::Hidden).filter("full.png").size(), 1);
  }
};

QTEST_GUILESS_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
