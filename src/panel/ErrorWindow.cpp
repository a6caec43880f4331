/*
 * Shows the error reports as a Qt table over the panel's screen. A report enters through the
 * model's Add, which changes the rows between Qt's begin and end calls, opens the window and emits
 * reported. The frame only reacts: openChanged shows or hides it, reported rewrites its title, and
 * a resize of its parent lays it out again. The Close button goes through the model too, so the
 * model's open state alone decides visibility. The frame holds a plain reference to the model,
 * which must outlive it.
 */
#include "panel/ErrorWindow.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScroller>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace panel {

namespace {

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

// "1 report", "2 reports".
QString Counted(long long n, const char* what) {
  return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(what)).arg(n == 1 ? "" : "s");
}

// Anything finer than a millisecond is cut off; the QDateTime made this way is in local time.
QDateTime LocalTime(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count());
}

}  // namespace

// ---- the model ------------------------------------------------------------------------------

ErrorListModel::ErrorListModel(std::size_t capacity, QObject* parent)
    : QAbstractTableModel(parent), lines_(capacity) {}

void ErrorListModel::Add(const outside::ErrorReport& report) {
  const ErrorLine line = LineOf(report, TEST_Now ? TEST_Now() : std::chrono::system_clock::now());
  // The row is looked up before anything changes, because Qt must be told of an insertion before
  // it happens, while a repeat only needs dataChanged afterwards.
  if (const auto row = lines_.RowOf(line)) {
    lines_.Add(line);
    const int r = static_cast<int>(*row);
    emit dataChanged(index(r, kTime), index(r, kCount));
  } else {
    // ErrorList::Add would drop a line by itself when full, unseen by the view. Dropping it here
    // first gives the removal its own begin and end calls and leaves Add with a pure insertion.
    // With 1000 lines, row 999 goes and then row 0 comes. The capacity is at least one, so a full
    // list has a last row.
    if (lines_.Full()) {
      const int last = static_cast<int>(lines_.Size()) - 1;
      beginRemoveRows({}, last, last);
      lines_.DropLast();
      endRemoveRows();
    }
    beginInsertRows({}, 0, 0);
    lines_.Add(line);
    endInsertRows();
  }
  // Opens before reported is emitted; reported follows each report, also when the window is open
  // already.
  SetOpen(true);
  emit reported();
}

void ErrorListModel::Close() {
  SetOpen(false);
}

void ErrorListModel::SetOpen(bool open) {
  // No signal without a change: a further report does not show and raise an open window again.
  if (open_ == open) return;
  open_ = open;
  emit openChanged(open);
}

int ErrorListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a table have no children.
  return parent.isValid() ? 0 : static_cast<int>(lines_.Size());
}

int ErrorListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant ErrorListModel::data(const QModelIndex& index, int role) const {
  // The row check also protects Row(), whose unsigned subtraction would wrap for a row beyond the
  // end.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ErrorLine& line = lines_.Row(static_cast<std::size_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case kTime:
          return LocalTime(line.last).toString(QStringLiteral("HH:mm:ss"));
        case kProcedure:
          return Text(line.procedure);
        case kNumber:
          return Text(line.number);
        case kDescription:
          return Text(line.description);
        case kCount:
          return QString::number(line.count);
      }
      return {};
    // The same for each column, so the whole description can be read where its cell cuts it short.
    case Qt::ToolTipRole:
      return LocalTime(line.last).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + u'\n' +
             Text(line.description);
    case Qt::TextAlignmentRole:
      if (index.column() == kNumber || index.column() == kCount)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

QVariant ErrorListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kNames[kColumns] = {"Time", "Procedure", "Number", "Description",
                                               "Count"};
  if (section < 0 || section >= kColumns) return {};
  return QString::fromLatin1(kNames[section]);
}

// ---- the window -----------------------------------------------------------------------------

ErrorListWindow::ErrorListWindow(ErrorListModel& model, QWidget* screen)
    : QFrame(screen), model_(model) {
  setObjectName(QStringLiteral("ErrorWindow"));
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(3);
  // A child widget does not fill its background by default; the screen would show through.
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(255, 248, 240));
  colours.setColor(QPalette::WindowText, QColor(160, 0, 0));  // the frame and the title
  setPalette(colours);

  title_ = new QLabel(this);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  close_->setObjectName(QStringLiteral("CloseErrorWindow"));
  close_->setFocusPolicy(Qt::NoFocus);
  view_ = new QTableView(this);
  view_->setModel(&model_);
  view_->setFocusPolicy(Qt::NoFocus);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setWordWrap(true);
  view_->setTextElideMode(Qt::ElideRight);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Needs the model to be set already, since the section must exist, and must follow the call
  // above, which sets the mode of all sections.
  view_->horizontalHeader()->setSectionResizeMode(ErrorListModel::kDescription,
                                                  QHeaderView::Stretch);
  QScroller::grabGesture(view_->viewport(), QScroller::LeftMouseButtonGesture);  // a finger scrolls

  auto* top = new QHBoxLayout;
  top->addWidget(title_, 1);
  top->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(view_, 1);

  connect(close_, &QPushButton::clicked, this, [this] { model_.Close(); });
  connect(&model_, &ErrorListModel::openChanged, this, &ErrorListWindow::Follow);
  connect(&model_, &ErrorListModel::reported, this, &ErrorListWindow::ShowTitle);
  // A child is not told when its parent is resized, so the frame watches the parent's events.
  // `screen` must not be null.
  screen->installEventFilter(this);
  // The model may hold reports from before the frame existed, so layout, title and visibility are
  // brought up to date once without waiting for a signal.
  Place();
  ShowTitle();
  Follow(model_.IsOpen());
}

bool ErrorListWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only listens: the event is passed on to the base class and still reaches the screen.
  if (watched == parentWidget() && event->type() == QEvent::Resize) Place();
  return QFrame::eventFilter(watched, event);
}

void ErrorListWindow::Place() {
  const QSize area = parentWidget()->size();
  const int margin = std::max(8, area.width() / 25);
  // At 800 x 600 the margin is 32, which gives a frame of 736 x 400 at (32, 100).
  setGeometry(margin, area.height() / 6, area.width() - 2 * margin, area.height() * 2 / 3);

  // Readable at arm's length on each resolution: 16 px at 800 x 600, 21 at 1024 x 768.
  const int fontPx = std::clamp(area.height() / 36, 16, 28);
  QFont text = font();
  text.setPixelSize(fontPx);
  setFont(text);
  QFont bold = text;
  bold.setBold(true);
  title_->setFont(bold);
  close_->setFont(bold);
  // The height stays at 48 up to a font of 24 px: 96 x 48 at 16 px, 168 x 56 at 28 px.
  close_->setMinimumSize(fontPx * 6, std::max(48, fontPx * 2));  // a target for a finger

  // Wide enough for what they hold: a time, a procedure name, an HRESULT, a count; the
  // description takes the rest, on up to three lines when that is narrow.
  QHeaderView* columns = view_->horizontalHeader();
  columns->setFont(text);  // the style gives headers a smaller font of their own
  const QFontMetrics metrics(text);
  const auto fit = [&](const char* sample) {
    // One font size is added as room around the text.
    return metrics.horizontalAdvance(QLatin1String(sample)) + fontPx;
  };
  // The left margin stands for the right one as well.
  const int inside = width() - 2 * (frameWidth() + layout()->contentsMargins().left());
  // At most a quarter of the width, so that a long name leaves room for the description on a
  // narrow screen.
  const int procedure = std::min(fit("INI_Datenbank_Schreiben"), inside / 4);
  columns->resizeSection(ErrorListModel::kTime, fit("00:00:00"));
  columns->resizeSection(ErrorListModel::kProcedure, procedure);
  columns->resizeSection(ErrorListModel::kNumber, fit("-2147220991"));
  columns->resizeSection(ErrorListModel::kCount, fit("Count"));
  // The header stretches this column by itself; its width is worked out here only to choose the
  // row height. It must subtract the same widths as are set above.
  const int description = inside - fit("00:00:00") - procedure - fit("-2147220991") - fit("Count");
  const int lines = description < metrics.averageCharWidth() * 40 ? 3 : 2;
  // Half a font size is added as padding: with a line spacing of 19 and a 16 px font, three lines
  // give 65.
  const int rowPx = metrics.lineSpacing() * lines + fontPx / 2;
  QHeaderView* rows = view_->verticalHeader();
  // Lowers the header's minimum where it would exceed the row height, and never raises it.
  rows->setMinimumSectionSize(std::min(rows->minimumSectionSize(), rowPx));
  rows->setDefaultSectionSize(rowPx);
}

void ErrorListWindow::ShowTitle() {
  const ErrorList& lines = model_.Lines();
  // Reports() also counts those whose lines were dropped: three different reports at a capacity of
  // two read "3 reports in 2 lines", followed by the hint below.
  QString text = QStringLiteral("Errors: ") + Counted(lines.Reports(), "report") +
                 QStringLiteral(" in ") + Counted(static_cast<long long>(lines.Size()), "line");
  if (lines.DroppedLines() > 0) text += QStringLiteral(" (older ones in Log/errors.log)");
  title_->setText(text);
}

void ErrorListWindow::Follow(bool open) {
  if (!open) {
    hide();
    return;
  }
  show();
  // Puts the frame above its sibling widgets, including those created after it.
  raise();
}

}  // namespace panel
