// The painter on synthetic element trees, rendered offscreen: known pixels of each element
// kind, the disabled and hidden looks, stacking, clipping and nested controls. The parts, in
// order: a screen and the resources to paint it with; then one case or a few per kind, as the
// painter takes them: surface, value field, key, language text, label, line, image and picture
// box, stacking, header and frame, switch, footer keys, input mask, limit input, and a control
// nested in another.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <cstdlib>
#include <map>

#include "panel/DrawList.h"
#include "panel/ElementPainter.h"
#include "panel/PictureFiles.h"
#include "runtime/InstallationFileNames.h"

using namespace outside;

namespace {

// Builds small element trees in memory, paints them into an image and checks single pixels, colour
// counts or the bounding box of dark ink. Cases give sizes in pixels, which Place and Screen turn
// into the twips the elements hold. Render paints the tree directly and also through a recorded
// and replayed draw list, so every case that calls it covers both ways. Texts and picture files
// come from a Resources object that each case fills as it needs. Many cases change an element and
// render the same screen again, so their later checks build on the state set before.
constexpr double kT = 15;  // twips per pixel of the test display

// A control with whatever elements a test adds.
class Screen : public Control {
 public:
  // Takes pixels and stores twips: the default width of 200 becomes 3000.
  explicit Screen(int wPx = 200, int hPx = 150, std::string cls = "Screen")
      : Control(std::move(cls)) {
    Width = static_cast<vb::Single>(wPx * kT);
    Height = static_cast<vb::Single>(hPx * kT);
  }
  const std::vector<OperationInfo>& Interface() const override {
    // Static because a reference is returned; the empty list stands for a control without
    // operations.
    static const std::vector<OperationInfo> none;
    return none;
  }
  void Invoke(vb::Long, std::span<Variant>) override {}
  // Hands the element back in its own type, so a case can go on setting its fields after the tree
  // has taken it. With a parent given, the element's position counts from that parent.
  template <class E>
  std::shared_ptr<E> Add(std::shared_ptr<E> e, Element* parent = nullptr) {
    return Own(std::move(e), parent);
  }
};

// Pixels in, twips out: x = 20 is stored as 300. An element inside another one is placed relative
// to it, not to the screen.
template <class E>
void Place(E& e, int x, int y, int w, int h) {
  e.Left = static_cast<vb::Single>(x * kT);
  e.Top = static_cast<vb::Single>(y * kT);
  e.Width = static_cast<vb::Single>(w * kT);
  e.Height = static_cast<vb::Single>(h * kT);
}

// Fills four bytes a pixel in the order red, green, blue, alpha, with alpha at 255 for opaque. A
// 20 by 10 picture holds 800 bytes and measures 300 by 150 twips; pixel and twip sizes have to
// agree, as both are set here by hand.
PictureRef SolidPicture(int w, int h, QColor c) {
  auto p = std::make_shared<Picture>();
  p->widthPx = w;
  p->heightPx = h;
  p->widthTwips = static_cast<vb::Single>(w * kT);
  p->heightTwips = static_cast<vb::Single>(h * kT);
  for (int i = 0; i < w * h; ++i)
    p->rgba.insert(p->rgba.end(),
                   {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                    static_cast<std::uint8_t>(c.blue()), 255});
  return p;
}

class Resources : public panel::PaintResources {
 public:
  std::map<std::string, std::string> texts;
  // While this is unset, File answers with a null image.
  std::function<QImage(const std::string&, QSize)> files;
  std::string Text(std::string_view key) override {
    // Keys arrive without the "@" of the element's TextReference: "@Tavolin.0" is looked up as
    // "Tavolin.0". An unknown key gives an empty text.
    auto it = texts.find(std::string(key));
    return it == texts.end() ? std::string() : it->second;
  }
  QImage File(const std::string& resource, QSize box) override {
    return files ? files(resource, box) : QImage();
  }
};

// Paints the control at its own size, one pixel for 15 twips, and fails the running test if the
// replayed draw lists give a different image. The resources are used for both passes, so they must
// answer alike each time.
QImage Render(const Control& c, panel::PaintResources& res) {
  QImage img(static_cast<int>(c.Width / kT), static_cast<int>(c.Height / kT), QImage::Format_RGB32);
  img.fill(Qt::magenta);  // anything left unpainted shows as magenta
  panel::ImageCache cache;
  {
    // The inner block ends the painter before the image is compared and returned.
    QPainter p(&img);
    panel::ElementPainter painter(p, {kT, kT}, res, cache);
    painter.PaintControl(c);
  }
  // Every picture is also what the web view's draw lists paint, played back.
  std::map<std::string, QImage> pictures;
  // Recording fills `pictures` with the images the frame refers to, and PlayFrame needs the same
  // map to draw them.
  const nlohmann::json frame = panel::RecordFrame(c, {kT, kT}, res, cache, nullptr, &pictures);
  QImage played(img.size(), QImage::Format_RGB32);
  // The same magenta ground as above, so that a pixel which neither way paints compares equal.
  played.fill(Qt::magenta);
  {
    QPainter p(&played);
    panel::PlayFrame(frame, pictures, p);
  }
  // qFail only records the failure and does not leave the function, so the caller still gets the
  // image and runs on. The QFAIL macro would not compile here, because it returns without a value.
  if (played != img)
    QTest::qFail("the played draw lists differ from the painting", __FILE__, __LINE__);
  return img;
}

QColor At(const QImage& img, int x, int y) {
  return img.pixelColor(x, y);
}

// Pixels of `colour` inside `r` (exactly that colour).
int Count(const QImage& img, const QRect& r, QColor colour) {
  int n = 0;
  // QRect's bottom() and right() are the last row and column inside it, hence <= in both loops.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (img.pixelColor(x, y) == colour) ++n;
  return n;
}

// Bounding box of the pixels inside `r` that are darker than `limit` (text, lines).
QRect DarkBox(const QImage& img, const QRect& r, int limit = 100) {
  // A default QRect is invalid and stays so if no pixel is dark enough; the callers' isValid()
  // checks rely on that to tell drawn from not drawn.
  QRect box;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(img.pixel(x, y)) < limit) box |= QRect(x, y, 1, 1);
  return box;
}

// The ground colour of a screen and of a key unless a case sets another, so finding it means that
// nothing was drawn over that spot.
const QColor kSilver = QColor(192, 192, 192);
const QColor kRed = QColor(255, 0, 0);
const QColor kBlue = QColor(0, 0, 255);

}  // namespace

class PainterTest : public QObject {
  Q_OBJECT

 private slots:
  void surfaceBackgroundFiguresAndPicture() {
    Screen s;
    // Element colours keep blue in the highest of the three bytes and red in the lowest: 0x0000FF
    // is red and 0xFF0000 blue, the reverse of QColor's argument order.
    s.surface.BackColor = 0x00FF00;                               // green
    s.surface.Box(10 * kT, 10 * kT, 50 * kT, 40 * kT, 0x0000FF);  // red outline
    s.surface.Line(0, 100 * kT, 199 * kT, 100 * kT, 0xFF0000);    // blue line
    Resources res;
    QImage img = Render(s, res);
    QCOMPARE(At(img, 100, 50), QColor(0, 255, 0));
    QCOMPARE(At(img, 10, 20), kRed);               // left edge of the box
    QCOMPARE(At(img, 30, 10), kRed);               // top edge
    QCOMPARE(At(img, 30, 25), QColor(0, 255, 0));  // inside: outline only
    QCOMPARE(At(img, 150, 100), kBlue);

    // The 20 by 10 picture ends at pixel (19, 9), so x = 21 must show the green background again.
    s.surface.Picture = SolidPicture(20, 10, kBlue);
    img = Render(s, res);
    QCOMPARE(At(img, 0, 0), kBlue);
    QCOMPARE(At(img, 19, 9), kBlue);
    QCOMPARE(At(img, 21, 5), QColor(0, 255, 0));  // the picture keeps its own size
  }

  void valueFieldShowsValueInItsColoursAndGreysWhenDisabled() {
    Screen s;
    auto f = s.Add(std::make_shared<VWSVarIn>("Sollwert", 17));
    Place(*f, 20, 20, 100, 40);
    f->Value = 888;
    f->BackColor = 0x00FFFF;  // yellow
    f->ForeColor = 0x0000FF;  // red
    f->font.Size = 18;
    Resources res;
    QImage img = Render(s, res);
    // Two pixels in from each side of the field, which spans 20 to 119 across and 20 to 59 down,
    // to keep its border out of the counts.
    QRect inner(22, 22, 96, 36);
    QCOMPARE(At(img, 25, 25), QColor(255, 255, 0));
    QVERIFY2(Count(img, inner, kRed) > 30, "the value is drawn in the field's fore colour");
    // By qGray the yellow ground is 215 and pure red 87, so a limit of 200 also takes in the
    // blended edges of the digits but not the ground.
    QRect text = DarkBox(img, inner, 200);
    QVERIFY(text.isValid());
    // The field's middle is 20 + 100 / 2 = 70; the 3 pixels of slack allow for the uneven space
    // around the glyphs.
    QVERIFY2(std::abs(text.center().x() - 70) <= 3, "the value is centred");

    f->Enabled = false;
    img = Render(s, res);
    QCOMPARE(Count(img, inner, kRed), 0);
    QVERIFY2(Count(img, inner, QColor(128, 128, 128)) > 30, "a disabled field is greyed");

    // A value not read from the machine: amber hatching, and no digit in the fore colour.
    f->Enabled = true;
    // With Enabled set back, the greyed look can no longer explain the missing red: it has to come
    // from this flag.
    f->NotRead = true;
    img = Render(s, res);
    QCOMPARE(Count(img, inner, kRed), 0);
    QVERIFY2(Count(img, inner, QColor(224, 128, 0)) > 100, "the field is hatched");
  }

  void keyDrawsItsPictureCentred() {
    Screen s;
    auto k = s.Add(std::make_shared<VWSKey>("Mano", 1));
    Place(*k, 10, 10, 40, 40);
    k->KeyPicture = SolidPicture(10, 10, kBlue);
    Resources res;
    QImage img = Render(s, res);
    // The key spans 10 to 49, so a centred picture of 10 pixels covers 25 to 34 both ways. The
    // checks take its middle and two opposite corners, then points just outside it.
    QCOMPARE(At(img, 30, 30), kBlue);
    QCOMPARE(At(img, 25, 25), kBlue);
    QCOMPARE(At(img, 34, 34), kBlue);
    QCOMPARE(At(img, 20, 20), kSilver);  // the key's own colour around the picture
    QCOMPARE(At(img, 36, 30), kSilver);
    QCOMPARE(At(img, 10, 30), QColor(255, 255, 255));  // raised edge

    k->Enabled = false;
    img = Render(s, res);
    // Asks only for some other colour, so the exact degree of paling may change without breaking
    // the case.
    QVERIFY2(At(img, 30, 30) != kBlue, "a disabled key's picture is paled");
  }

  void languageTextAlignment_data() {
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("side");  // -1 at the left, 1 at the right, 0 centred
    QTest::newRow("left") << 0 << -1;
    QTest::newRow("right") << 1 << 1;
    QTest::newRow("centre") << 2 << 0;
    // Read right to left, the text starts at the right: left alignment lies at the right.
    QTest::newRow("right-to-left, left") << 3 << 1;
    QTest::newRow("right-to-left, right") << 4 << -1;
    QTest::newRow("right-to-left, centre") << 5 << 0;
  }
  void languageTextAlignment() {
    QFETCH(int, alignment);
    QFETCH(int, side);
    Screen s(300, 60);
    auto t = s.Add(std::make_shared<VWSIndex>("Überschrift"));
    Place(*t, 0, 10, 300, 40);
    t->TextReference = "@Tavolin.0";
    t->Alignment = static_cast<vb::Integer>(alignment);
    t->font.Size = 14;
    Resources res;
    res.texts["Tavolin.0"] = "Presets";
    QImage img = Render(s, res);
    QRect box = DarkBox(img, QRect(0, 10, 300, 40));
    QVERIFY2(box.isValid(), "the language table's text is drawn");
    // Text wider than half the screen could touch both sides and make the checks below
    // meaningless.
    QVERIFY(box.width() < 150);
    if (side < 0) QVERIFY2(box.left() < 10, "at the left");
    if (side > 0) QVERIFY2(box.right() > 290, "at the right");
    if (side == 0) QVERIFY2(std::abs(box.center().x() - 150) <= 4, "centred");
  }

  void languageTextSizeComesFromItsFontClass() {
    Screen s(300, 100);
    auto t = s.Add(std::make_shared<VWSIndex>("Beschriftung", 0));
    Place(*t, 0, 0, 300, 100);
    t->TextReference = "@Tavolin.3";
    // Larger than both font classes used below, so a painter that ignored FontClass would draw the
    // two texts equally high and fail.
    t->font.Size = 26;
    Resources res;
    res.texts["Tavolin.3"] = "Order";
    t->FontClass = "10LSU";
    int small = DarkBox(Render(s, res), QRect(0, 0, 300, 100)).height();
    t->FontClass = "20LSU";
    int large = DarkBox(Render(s, res), QRect(0, 0, 300, 100)).height();
    // Twice the point size should give about twice the height; one and a half times is asked for,
    // because heights are whole pixels.
    QVERIFY2(small > 0 && large > small * 3 / 2,
             qPrintable(QStringLiteral("%1 %2").arg(small).arg(large)));
    // Without a class the element's own font size counts again, and 26 points must come out higher
    // than 20.
    t->FontClass.clear();
    QVERIFY(DarkBox(Render(s, res), QRect(0, 0, 300, 100)).height() > large);  // its own 26 points
  }

  void aTextWiderThanItsFieldIsDrawnSmallerInsideIt() {
    struct Case {
      const char* name;
      const char* text;
    };
    const Case cases[] = {{"a little too wide", "Manometers (vac / prs)"},
                          {"far too wide", "Manometers (vacuum / pressure) of every machine"}};
    for (const Case& c : cases) {
      Screen s(400, 60);
      auto t = s.Add(std::make_shared<VWSIndex>("Beschriftung", 6));
      // The field takes only the left half of the 400 pixel screen, and ink is looked for just
      // inside it, in columns 0 to 199.
      Place(*t, 0, 0, 200, 40);
      t->TextReference = "@Tavolin.6";
      t->FontClass = "18LSU";
      Resources res;
      res.texts["Tavolin.6"] = c.text;
      const QRect ink = DarkBox(Render(s, res), QRect(0, 0, 200, 40));
      QVERIFY2(ink.isValid(), c.name);
      // A text cut at the field's edge has ink up to it; a smaller one ends before it, unless
      // even half its size is too wide.
      if (std::string(c.name) == "far too wide")
        QVERIFY2(ink.right() >= 197, "no smaller than half its size");
      else
        QVERIFY2(ink.right() < 197, qPrintable(QString::number(ink.right())));
    }
    // A label too: the manometer row numbers stay inside their field.
    Screen s(100, 40);
    auto l = s.Add(std::make_shared<Label>("BeschDruck", 16));
    // The field's last column is 23, so ink ending before it shows that the bold "16" was not cut
    // off.
    Place(*l, 0, 0, 24, 30);
    l->Caption = "16";
    l->font.Size = 18;
    l->font.Bold = true;
    Resources res;
    const QRect ink = DarkBox(Render(s, res), QRect(0, 0, 24, 30));
    QVERIFY2(ink.isValid() && ink.right() < 23, qPrintable(QString::number(ink.right())));
  }

  void languageTextWithoutTextDrawsNothing() {
    Screen s;
    auto t = s.Add(std::make_shared<VWSIndex>("Beschriftung", 3));
    Place(*t, 0, 0, 200, 40);
    t->TextReference = "@Tavolin.99";
    Resources res;
    QImage img = Render(s, res);
    // All 8000 pixels must keep the ground colour, so besides the text no frame or background of
    // the element may appear either.
    QCOMPARE(Count(img, QRect(0, 0, 200, 40), kSilver), 200 * 40);
  }

  void labelShowsItsCaption() {
    Screen s;
    auto l = s.Add(std::make_shared<Label>("BeschDruck", 1));
    Place(*l, 10, 10, 100, 30);
    l->Caption = "bar";
    l->Alignment = 1;
    Resources res;
    QImage img = Render(s, res);
    QRect box = DarkBox(img, QRect(10, 10, 100, 30));
    QVERIFY(box.isValid());
    // The field covers 10 to 109, so a short caption reaching past 100 can only be lying at the
    // right.
    QVERIFY2(box.right() > 100, "right-aligned caption");
  }

  void lineStyles_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("minDark");
    QTest::addColumn<int>("maxDark");
    QTest::addColumn<int>("thickness");
    // Along 100 pixels: solid all, dotted about half, inside solid two pixels thick.
    QTest::newRow("solid") << 1 << 98 << 101 << 1;
    QTest::newRow("dotted") << 3 << 30 << 70 << 1;
    QTest::newRow("inside solid, heavier") << 6 << 98 << 101 << 2;
  }
  void lineStyles() {
    QFETCH(int, style);
    QFETCH(int, minDark);
    QFETCH(int, maxDark);
    QFETCH(int, thickness);
    Screen s;
    auto l = s.Add(std::make_shared<Line>("HoLinie", 1));
    // A line is placed by its two end points instead of by Place; equal Y1 and Y2 make it
    // horizontal.
    l->X1 = static_cast<vb::Single>(50 * kT);
    l->X2 = static_cast<vb::Single>(150 * kT);
    l->Y1 = l->Y2 = static_cast<vb::Single>(60 * kT);
    l->BorderStyle = static_cast<vb::Integer>(style);
    Resources res;
    QImage img = Render(s, res);
    int dark = 0;
    // Each comparison adds 0 or 1, giving the number of dark pixels among the 100 along row 60.
    // Solid styles may lose up to two of them at the ends.
    for (int x = 50; x < 150; ++x) dark += qGray(img.pixel(x, 60)) < 60;
    QVERIFY2(dark >= minDark && dark <= maxDark, qPrintable(QString::number(dark)));
    // Searches 20 rows above the line and 19 below it, so the height found is the real thickness
    // wherever the extra row of a heavier line falls.
    QRect box = DarkBox(img, QRect(0, 40, 200, 40), 60);
    QCOMPARE(box.height(), thickness);
  }

  void imageAtItsPicturesSizeAndHiddenElementsNotDrawn() {
    Screen s;
    auto i = s.Add(std::make_shared<Image>("Maschine", 1));
    // With no size of its own the image takes that of its picture: 16 by 8 pixels from (30, 30)
    // end at (45, 37), and x = 46 is already outside.
    Place(*i, 30, 30, 0, 0);
    i->SetPicture(SolidPicture(16, 8, kRed));
    Resources res;
    QImage img = Render(s, res);
    QCOMPARE(At(img, 30, 30), kRed);
    QCOMPARE(At(img, 45, 37), kRed);
    QCOMPARE(At(img, 46, 37), kSilver);

    i->Visible = false;
    img = Render(s, res);
    QCOMPARE(At(img, 30, 30), kSilver);
  }

  void pictureBoxClipsWhatLiesInItAndHidesWithIt() {
    Screen s;
    auto box = s.Add(std::make_shared<PictureBox>("Bild", 1));
    Place(*box, 20, 20, 50, 50);
    box->BackColor = 0xFFFFFF;
    auto ima = s.Add(std::make_shared<Image>("Ima", 1), box.get());
    Place(*ima, 40, 10, 0, 0);  // relative to the box; sticks out on the right
    // On the screen the picture starts at 20 + 40 = 60 and would run to 89, but the box ends at
    // 69: x = 65 shows it and x = 75 must not.
    ima->SetPicture(SolidPicture(30, 10, kBlue));
    Resources res;
    QImage img = Render(s, res);
    QCOMPARE(At(img, 25, 25), QColor(255, 255, 255));
    QCOMPARE(At(img, 65, 35), kBlue);    // inside the box
    QCOMPARE(At(img, 75, 35), kSilver);  // clipped by the box

    // Only the box is hidden; the image keeps its own Visible and must vanish along with its
    // parent.
    box->Visible = false;
    img = Render(s, res);
    QCOMPARE(At(img, 65, 35), kSilver);
    QCOMPARE(At(img, 25, 25), kSilver);
  }

  void stackingLaterAboveEarlier() {
    Screen s;
    auto a = s.Add(std::make_shared<PictureBox>("A"));
    auto b = s.Add(std::make_shared<PictureBox>("B"));
    Place(*a, 10, 10, 50, 50);
    Place(*b, 30, 30, 50, 50);
    a->BackColor = 0x0000FF;
    b->BackColor = 0xFF0000;
    Resources res;
    QImage img = Render(s, res);
    // The boxes overlap from 30 to 59, where the one added last has to win; (15, 15) lies in the
    // first one alone.
    QCOMPARE(At(img, 40, 40), kBlue);
    QCOMPARE(At(img, 15, 15), kRed);
  }

  void headerBandAndFrameSides() {
    Screen s;
    auto h = s.Add(std::make_shared<Header>());
    Place(*h, 0, 0, 200, 30);
    auto f = s.Add(std::make_shared<Feld>("Feld", 1));
    Place(*f, 20, 50, 100, 60);
    // The other sides stay at their defaults, so the same frame shows drawn edges and a missing
    // one.
    f->rechts = false;
    Resources res;
    QImage img = Render(s, res);
    QCOMPARE(At(img, 100, 10), QColor(0, 0, 128));
    QCOMPARE(At(img, 60, 50), QColor(128, 128, 128));  // top edge
    QCOMPARE(At(img, 20, 80), QColor(128, 128, 128));  // left edge
    QCOMPARE(At(img, 119, 80), kSilver);               // right side switched off
    QCOMPARE(At(img, 60, 80), kSilver);                // inside is left as it is
  }

  void theHeaderNamesTheOperatorAtTheRightUnderAnyBanner() {
    Screen s(400, 60);
    auto h = s.Add(std::make_shared<Header>());
    Place(*h, 0, 0, 400, 40);
    h->Bediener = "anna, level 5";
    Resources res;
    QImage img = Render(s, res);
    const QColor white(255, 255, 255);
    QVERIFY2(Count(img, QRect(200, 0, 200, 36), white) > 20, "white text at the right");
    // The left half must hold no white at all, so the operator's line may not reach past the
    // middle of the band.
    QCOMPARE(Count(img, QRect(0, 0, 200, 36), white), 0);
    // A banner lies over the whole band: the operator's line is hidden under it.
    h->Banner = "x";
    QImage covered = Render(s, res);
    QCOMPARE(Count(covered, QRect(300, 0, 100, 36), white), 0);
    // Sampled near the right end, where the operator's line stood, to show that the banner's
    // ground covers that part too.
    QCOMPARE(At(covered, 390, 5), QColor(176, 0, 0));
  }

  void switchShowsOnOffAndItsColour() {
    Screen s;
    auto sw = s.Add(std::make_shared<Schalter>());
    Place(*sw, 10, 10, 80, 40);
    sw->SchalterFarbe = 0xFF0000;  // blue
    Resources res;
    QImage off = Render(s, res);
    // Close to the corner, outside knob and track, where the switch's own colour shows.
    QCOMPARE(At(off, 12, 12), kBlue);
    // Off: the knob at the left, the track grey at the right.
    QCOMPARE(At(off, 75, 30), QColor(128, 128, 128));
    sw->Eingeschaltet = true;
    QImage on = Render(s, res);
    QCOMPARE(At(on, 25, 30), QColor(0, 255, 0));
    // The pixel that was grey track while off is now covered by the white knob, so the knob has
    // really moved.
    QCOMPARE(At(on, 75, 30), QColor(255, 255, 255));  // knob at the right
  }

  void footerKeysPictureTextColourAndDisabledLook() {
    Screen s(440, 60);
    auto fz = s.Add(std::make_shared<Fußzeile>());
    Place(*fz, 0, 0, 440, 60);  // 40 pixels a key
    // Keys count from 1, so key n starts at (n - 1) * 40: key 4 at 120, key 5 at 160, key 10 at
    // 360 and key 11 at 400.
    fz->Taste(10).aktiv = true;
    fz->Taste(10).bild = "Standard\\OK.wmf";
    fz->Taste(11).aktiv = false;
    fz->Taste(11).bild = "Standard\\ESC.wmf";
    fz->Taste(4).aktiv = true;
    fz->Taste(4).farbe = 0x00FF00;
    fz->Taste(4).textNr = 1204;
    fz->Taste(5).aktiv = false;
    fz->Taste(5).textNr = 1205;

    // XT_SOURCE_DIR must be set for this case, which reads the demo's real metafiles.
    std::string root = std::string(std::getenv("XT_SOURCE_DIR")) + "/demo";
    InstallationFileNames names(root);
    // The lambda holds `names` by reference, and the one given to `res` holds `files`, so all
    // three have to live until the last Render.
    panel::PictureFiles files([&](std::string_view n) { return names.FullPath(n); });
    Resources res;
    res.files = [&](const std::string& r, QSize b) { return files.Get(r, b); };
    // The footer looks its texts up under "Fußzeile." followed by the key's textNr.
    res.texts["Fußzeile.1204"] = "Limit";
    res.texts["Fußzeile.1205"] = "Recipe";
    QImage img = Render(s, res);

    // Key 10: the green check mark of the metafile, key 11 the red cross paled.
    QRect k10(362, 2, 36, 56), k11(402, 2, 36, 56);
    int green = 0;
    for (int y = k10.top(); y <= k10.bottom(); ++y)
      for (int x = k10.left(); x <= k10.right(); ++x) {
        QColor c = img.pixelColor(x, y);
        // A range and not one exact colour, because scaling the metafile can blend its edges with
        // the ground.
        green += c.green() > 150 && c.red() < 60 && c.blue() < 60;
      }
    QVERIFY2(green > 50, "the metafile's check mark is drawn");
    int red = 0, paleRed = 0;
    for (int y = k11.top(); y <= k11.bottom(); ++y)
      for (int x = k11.left(); x <= k11.right(); ++x) {
        QColor c = img.pixelColor(x, y);
        red += c.red() > 180 && c.green() < 60;
        // Paling keeps red high and lifts green into the middle range, so a pale pixel counts here
        // and a full red one only in `red`, which must stay 0.
        paleRed += c.red() > 180 && c.green() > 90 && c.green() < 170;
      }
    QCOMPARE(red, 0);
    QVERIFY2(paleRed > 30, "an inactive key's picture is paled");

    // Key 4 in its colour with its text in black, key 5 greyed.
    QCOMPARE(At(img, 125, 5), QColor(0, 255, 0));
    // The limit of 40 separates black text from the green ground, whose qGray is 127, and from
    // grey text. For key 5 the same limit must therefore find nothing, while 170, still below
    // silver's 192, finds its grey text.
    QVERIFY(DarkBox(img, QRect(124, 5, 32, 50), 40).isValid());
    QVERIFY(!DarkBox(img, QRect(164, 5, 32, 50), 40).isValid());
    QVERIFY2(DarkBox(img, QRect(164, 5, 32, 50), 170).isValid(), "its text is there, in grey");
  }

  void footerKeyRectsShareTheWidth() {
    QRect footer(0, 0, 1100, 50);
    for (int k = 1; k <= 11; ++k) {
      // 1100 pixels over 11 keys make 100 each, so key 11 starts at 1000. The panel fixture clicks
      // at the centres of these rectangles, so they decide where a footer key is hit.
      QRect r = panel::FooterKeyRect(footer, k);
      QCOMPARE(r.left(), (k - 1) * 100);
      QCOMPARE(r.width(), 100);
    }
  }

  void inputMaskShowsValueRangeTypedTextReasonAndKeys() {
    Screen s(300, 250);
    auto field = s.Add(std::make_shared<VWSVarIn>("Sollwert", 17));
    field->Value = 77;
    field->LowerLimit = "10";
    field->UpperLimit = "250";
    // Hidden so that only the mask draws: any digits found below come from the mask reading its
    // target's value and limits.
    field->Visible = false;
    auto mask = s.Add(std::make_shared<Eingabemaske>());
    Place(*mask, 0, 0, 300, 250);  // display rows of 33 pixels, keys from y 100 on
    mask->Ziel = field;
    mask->Aktiv = true;
    Resources res;
    QImage img = Render(s, res);
    QRect display(8, 6, 284, 26), range(8, 34, 284, 30), hint(8, 67, 284, 30);
    QVERIFY2(DarkBox(img, display).isValid(), "the present value is drawn");
    QVERIFY2(DarkBox(img, display).right() > 250, "right-aligned in the display");
    QVERIFY2(DarkBox(img, range).isValid(), "the range is drawn");
    // No red may stand in the hint's row before an entry is refused, otherwise the count at the
    // end would prove nothing.
    QCOMPARE(Count(img, hint, kRed), 0);

    // Every key where the mask's own layout puts it, with its label.
    for (int i = 0; i < Eingabemaske::kTasten; ++i) {
      // The rectangles are relative to the mask, which sits at (0, 0) here, so dividing by kT
      // gives screen pixels directly.
      KeyRect k = mask->TastenRechteck(Eingabemaske::TasteNr(i));
      QRect r(static_cast<int>(k.Left / kT), static_cast<int>(k.Top / kT),
              static_cast<int>(k.Width / kT), static_cast<int>(k.Height / kT));
      // A point near the left edge and a little below a third of the height shows the key's
      // ground, beside its label.
      QCOMPARE(At(img, r.left() + 3, r.top() + 3 + r.height() / 3), kSilver);
      // Three pixels are cut off each side so that the key's dark edge cannot pass for a label.
      QVERIFY2(DarkBox(img, r.adjusted(3, 3, -3, -3)).isValid(),
               Eingabemaske::Beschriftung(Eingabemaske::TasteNr(i)));
    }

    // Typed text replaces the value; a refused entry shows its reason in red.
    QRect before = DarkBox(img, display);
    // 999 lies above the upper limit of 250, so OK refuses it and sets Hinweis. The typed digits
    // stay in the display, where they are compared with the two of the present value 77.
    mask->Druecke(Eingabemaske::Taste::Ziffer9);
    mask->Druecke(Eingabemaske::Taste::Ziffer9);
    mask->Druecke(Eingabemaske::Taste::Ziffer9);
    mask->Druecke(Eingabemaske::Taste::OK);
    QVERIFY(!mask->Hinweis.empty());
    img = Render(s, res);
    QVERIFY2(DarkBox(img, display).width() > before.width(), "three digits are wider than two");
    QVERIFY2(Count(img, hint, kRed) > 20, "the reason of the rejection is shown");
  }

  void limitInputShowsLevelKeysWithTheChosenOneGreen() {
    Screen s(300, 200);
    auto input = s.Add(std::make_shared<IniEingabe>());
    Place(*input, 0, 0, 300, 200);
    input->Aktiv = true;
    input->Passwortstufe = 2;
    input->Minimum = 0;
    input->Maximum = 500;
    Resources res;
    // Gives a point 4 pixels in from the key's upper left corner, where the ground colour shows
    // instead of the label.
    auto keyCentre = [&](IniEingabe::Taste t) {
      KeyRect k = input->TastenRechteck(t);
      return QPoint(static_cast<int>((k.Left + 4 * kT) / kT),
                    static_cast<int>((k.Top + 4 * kT) / kT));
    };
    QImage img = Render(s, res);
    QPoint two = keyCentre(IniEingabe::Taste::Stufe2), four = keyCentre(IniEingabe::Taste::Stufe4);
    QCOMPARE(At(img, two.x(), two.y()), QColor(0, 255, 0));
    QCOMPARE(At(img, four.x(), four.y()), kSilver);
    QVERIFY2(DarkBox(img, QRect(8, 2, 284, 25)).isValid(), "the limits are drawn");
    // Choosing level 4 must also release level 2: one key at a time is green.
    input->Druecke(IniEingabe::Taste::Stufe4);
    img = Render(s, res);
    QCOMPARE(At(img, two.x(), two.y()), kSilver);
    QCOMPARE(At(img, four.x(), four.y()), QColor(0, 255, 0));
  }

  void nestedControlPaintsItsSurfaceAndElementsInside() {
    Screen outer;
    auto view = std::make_shared<Screen>(100, 80, "Tavolin_View");
    outer.Add(std::shared_ptr<Control>(view));
    // The view got its size from its constructor; this sets its position in the outer screen as
    // well.
    Place(*view, 50, 40, 100, 80);
    view->surface.BackColor = 0xFFFFFF;
    auto box = view->Add(std::make_shared<PictureBox>("Bild", 1));
    // Counted from the view's corner, not from the outer screen's.
    Place(*box, 10, 10, 20, 20);
    box->BackColor = 0xFF0000;
    Resources res;
    QImage img = Render(outer, res);
    QCOMPARE(At(img, 55, 45), QColor(255, 255, 255));
    QCOMPARE(At(img, 65, 55), kBlue);  // 50 + 10 + 5
    QCOMPARE(At(img, 45, 45), kSilver);
    // The blue box keeps its own Visible; it must disappear because the control around it does.
    view->Visible = false;
    img = Render(outer, res);
    QCOMPARE(At(img, 65, 55), kSilver);
  }
};

// Drawing text needs fonts and so a GUI application, which this main creates before the slots run.
QTEST_MAIN(PainterTest)
#include "painter_test.moc"
