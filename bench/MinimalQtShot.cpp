// The floor the panel's start is compared with: a minimal Qt 6 program that renders an empty
// widget of the panel's size to a PNG file on the offscreen platform and ends.
//   xt_bench_minimal_qt FILE.png
#include <QApplication>
#include <QImage>
#include <QImageWriter>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: xt_bench_minimal_qt FILE.png\n", stderr);
    return 2;
  }
  QApplication app(argc, argv);
  QWidget widget;
  widget.resize(1280, 1024);
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  widget.render(&image);
  QImageWriter writer(QString::fromLocal8Bit(argv[1]), "png");
  return writer.write(image) ? 0 : 1;
}
