#pragma once
// The panel's error window: the reports of the control as a table (time, procedure, number,
// description, count) in a frame over the panel's screen. The model lives as long as the
// session, since the control reports while it starts and while it is destroyed; the frame is
// a child of the panel's window, so that it lies above the screen with or without a window
// manager.

#include <QAbstractTableModel>
#include <QFrame>
#include <chrono>
#include <functional>

#include "interfaces/Services.h"
#include "panel/ErrorList.h"

class QLabel;
class QPushButton;
class QTableView;

namespace panel {

// The reports for the error window, and whether it is open: opened by every report, closed by
// the control ("CloseMe") or by the operator.
class ErrorListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kTime, kProcedure, kNumber, kDescription, kCount, kColumns };

  explicit ErrorListModel(std::size_t capacity = ErrorList::kCapacity, QObject* parent = nullptr);

  // Folds the report into its line or adds a line at the top (row 0), and opens the window.
  void Add(const outside::ErrorReport& report);
  // Closes the window; the lines stay for the next time it opens.
  void Close();
  bool IsOpen() const { return open_; }
  const ErrorList& Lines() const { return lines_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // Display: the local time of the last report ("16:40:05"), the procedure, the number, the
  // description and the count; a tooltip with the date and the whole description.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The wall clock of the reports' times; empty: the system clock. For tests that need a
  // known time.
  std::function<std::chrono::system_clock::time_point()> TEST_Now;

 signals:
  void openChanged(bool open);
  void reported();  // after each report

 private:
  void SetOpen(bool open);

  ErrorList lines_;
  bool open_ = false;
};

// The error window over the screen `screen` (its parent): a title with the number of reports,
// a close button for the operator and the table, in a font large enough for a touch screen.
// It follows the model's open state and the screen's size; it takes no keyboard focus, so keys
// still go to the screen while it is open.
class ErrorListWindow : public QFrame {
  Q_OBJECT
 public:
  ErrorListWindow(ErrorListModel& model, QWidget* screen);

  QTableView& View() { return *view_; }
  QPushButton& CloseButton() { return *close_; }
  QLabel& Title() { return *title_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Place();      // size, place and fonts from the screen's size
  void ShowTitle();  // the number of reports and lines
  void Follow(bool open);

  ErrorListModel& model_;
  QLabel* title_;
  QPushButton* close_;
  QTableView* view_;
};

}  // namespace panel
