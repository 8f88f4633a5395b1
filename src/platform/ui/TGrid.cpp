// Text grid model and view.
#include "platform/ui/TGrid.h"

#include <QColor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <algorithm>

#include "platform/ui/Guard.h"

namespace tvp::ui {

TGridModel::TGridModel(int columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns) {}

// A valid parent is a cell, and the cells of a table have no children, so both counts are 0 for
// it.
int TGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int TGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

// Serves text and the two colours. A cell colour of 0 falls back to the grid's default; if that is
// 0 too, the empty variant leaves the colour to the view's palette.
QVariant TGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !Valid(index.column(), index.row())) return {};
  const size_t i = At(index.column(), index.row());
  switch (role) {
    case Qt::DisplayRole: return cells_[i].ToQString();
    case Qt::ForegroundRole: {
      const TAlphaColor c = font_[i] ? font_[i] : defaultFont_;
      return c ? QVariant(QColor::fromRgba(c)) : QVariant();
    }
    case Qt::BackgroundRole: {
      const TAlphaColor c = back_[i] ? back_[i] : defaultBack_;
      return c ? QVariant(QColor::fromRgba(c)) : QVariant();
    }
    default: return {};
  }
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Cells lie row by row, so resizing the arrays at their end keeps the rows before it: with 3
// columns, cell (2, 4) stays at 4 * 3 + 2 = 14. New cells get empty text and colour 0. A negative
// count becomes 0.
void TGridModel::SetRowCount(int rows) {
  if (rows < 0) rows = 0;
  if (rows == rows_) return;
  // Inside an update BeginUpdate has already begun the model reset, and a second one must not be
  // nested in it.
  const bool notify = updateDepth_ == 0;
  if (notify) beginResetModel();
  const size_t n = static_cast<size_t>(rows) * columns_;
  cells_.resize(n);
  font_.resize(n, 0);
  back_.resize(n, 0);
  // The three arrays and rows_ must change together, since Valid checks against rows_ and the
  // result indexes the arrays.
  rows_ = rows;
  if (notify) endResetModel();
}

// The static empty string lets a cell outside the grid be returned by reference too. A reference
// to a real cell can become invalid when SetRowCount resizes the array.
const text::TPackedString& TGridModel::PackedCell(int col, int row) const {
  static const text::TPackedString empty;
  return Valid(col, row) ? cells_[At(col, row)] : empty;
}

// A cell outside the grid is ignored without a signal, as in the colour setters below.
void TGridModel::SetCell(int col, int row, const text::TPackedString& text) {
  if (!Valid(col, row)) return;
  cells_[At(col, row)] = text;
  Changed(col, row);
}

TAlphaColor TGridModel::FontColor(int col, int row) const {
  return Valid(col, row) ? font_[At(col, row)] : 0;
}
TAlphaColor TGridModel::Background(int col, int row) const {
  return Valid(col, row) ? back_[At(col, row)] : 0;
}
void TGridModel::SetFontColor(int col, int row, TAlphaColor color) {
  if (!Valid(col, row)) return;
  font_[At(col, row)] = color;
  Changed(col, row);
}
void TGridModel::SetBackground(int col, int row, TAlphaColor color) {
  if (!Valid(col, row)) return;
  back_[At(col, row)] = color;
  Changed(col, row);
}

void TGridModel::SetDefaultColors(TAlphaColor font, TAlphaColor background) {
  defaultFont_ = font;
  defaultBack_ = background;
  // With no rows there is no last cell to name in the signal; during an update the closing reset
  // redraws everything anyway.
  if (updateDepth_ == 0 && rows_ > 0)
    emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
}

// Calls may nest: only the outermost one begins the model reset, the inner ones just raise the
// depth.
void TGridModel::BeginUpdate() {
  if (updateDepth_++ == 0) beginResetModel();
}

// A call without a matching BeginUpdate does nothing. The depth is already 0 when OnUpdateEnd
// runs, so changes made by that handler send their signals normally.
void TGridModel::EndUpdate() {
  if (updateDepth_ > 0 && --updateDepth_ == 0) {
    endResetModel();
    if (OnUpdateEnd) OnUpdateEnd();
  }
}

void TGridModel::Changed(int col, int row) {
  if (updateDepth_ == 0) {
    const QModelIndex i = index(row, col);
    emit dataChanged(i, i);
  }
}

TGrid::TGrid(QWidget* parent, const QString& name, int columns)
    : QTableView(parent), model_(new TGridModel(columns, this)) {
  setObjectName(name);
  setModel(model_);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // Rows may be thinner than the font (row 0 of the song lists is 2 pixels).
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(24);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setShowGrid(false);
  horizontalHeader()->setStretchLastSection(false);
  // The handlers are looked up when the signal arrives, so they may be assigned or replaced after
  // construction. Qt gives row and column; the handlers take column first.
  connect(this, &QTableView::clicked, this, Guard([this](const QModelIndex& i) {
            if (OnCellClick) OnCellClick(i.column(), i.row());
          }));
  connect(this, &QTableView::doubleClicked, this, Guard([this](const QModelIndex& i) {
            if (OnCellDblClick) OnCellDblClick(i.column(), i.row());
          }));
  // Must come after setModel, which gives the view a new selection model; a connection to an
  // earlier one would not see this grid's changes.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          Guard([this](const QModelIndex& cur, const QModelIndex&) {
            if (OnSelChanged) OnSelChanged(cur.isValid() ? cur.row() : -1);
          }));
}

// Outside an update a changed count resets the model and so clears the selection and the current
// row; an unchanged count keeps both.
void TGrid::SetRowCount(int rows) {
  model_->SetRowCount(rows);
  // A model reset replaces the selection model's state, not the object.
}

// The fraction is cut off, so 80.7 gives 80 pixels. A width of 0 or less hides the column, and a
// later positive width shows it again.
void TGrid::SetColumnWidth(int col, double width) {
  setColumnWidth(col, static_cast<int>(width < 0 ? 0 : width));
  setColumnHidden(col, width <= 0);
}

int TGrid::DefaultRowHeight() const { return verticalHeader()->defaultSectionSize(); }

// Reads the current cell, not the selection; SelectRange makes its last row the current one.
int TGrid::Row() const {
  const QModelIndex cur = currentIndex();
  return cur.isValid() ? cur.row() : -1;
}

void TGrid::SelectRow(int row) { SelectRange(row, row); }

// Both ends are brought into the grid: with 10 rows, SelectRange(8, 15) selects rows 8 to 9 and
// makes 9 current. An empty grid is left alone.
void TGrid::SelectRange(int first, int last) {
  if (model_->RowCount() == 0) return;
  first = std::clamp(first, 0, model_->RowCount() - 1);
  last = std::clamp(last, 0, model_->RowCount() - 1);
  const QModelIndex a = model_->index(first, 0);
  const QModelIndex b = model_->index(last, model_->ColumnCount() - 1);
  // NoUpdate moves the current cell without touching the selection. If the row changes,
  // OnSelChanged runs here, before the new range is selected.
  selectionModel()->setCurrentIndex(model_->index(last, 0), QItemSelectionModel::NoUpdate);
  selectionModel()->select(QItemSelection(a, b), QItemSelectionModel::ClearAndSelect);
  scrollTo(model_->index(last, 0));
}

// Gives the lowest and highest selected row over all ranges, since Qt may hold a selection in
// several pieces.
void TGrid::Selection(int& first, int& last) const {
  first = last = -1;
  const QItemSelection sel = selectionModel()->selection();
  for (const QItemSelectionRange& r : sel) {
    if (first < 0 || r.top() < first) first = r.top();
    if (last < 0 || r.bottom() > last) last = r.bottom();
  }
  // With nothing selected the current row stands for both ends, or -1 when there is none either.
  if (first < 0) first = last = Row();
}

// Base is the colour behind the cells, so it shows where a cell has no background of its own and
// around the rows.
void TGrid::SetFillColor(TAlphaColor color) {
  QPalette p = palette();
  p.setColor(QPalette::Base, QColor::fromRgba(color));
  setPalette(p);
}

void TGrid::SetDefaultColors(TAlphaColor font, TAlphaColor background) {
  model_->SetDefaultColors(font, background);
}

}  // namespace tvp::ui
