// A text grid over Qt's model/view: cells addressed as (column, row) like the
// program's song-list grids, per-cell font and background colours, row 0 a
// normal row. No widget per cell, and cells are packed strings that can share
// their text with the records they show, so 99,999 rows cost little more than
// their number texts.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/text/PackedString.h"

namespace tvp::ui {

using TAlphaColor = uint32_t;

class TGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  TGridModel(int columns, QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  int RowCount() const { return rows_; }
  int ColumnCount() const { return columns_; }
  // Resizes to rows rows; existing cells up to the new size are kept.
  void SetRowCount(int rows);

  QString Cell(int col, int row) const { return PackedCell(col, row).ToQString(); }
  const text::TPackedString& PackedCell(int col, int row) const;
  // A packed string is shared, not copied.
  void SetCell(int col, int row, const text::TPackedString& text);
  void SetCell(int col, int row, const QString& text) { SetCell(col, row, text::TPackedString(text)); }
  // 0 = the grid's default colour.
  TAlphaColor FontColor(int col, int row) const;
  TAlphaColor Background(int col, int row) const;
  void SetFontColor(int col, int row, TAlphaColor color);
  void SetBackground(int col, int row, TAlphaColor color);
  void SetDefaultColors(TAlphaColor font, TAlphaColor background);

  // Between BeginUpdate and EndUpdate changes send no signals; EndUpdate
  // refreshes the views once and then calls OnUpdateEnd.
  void BeginUpdate();
  void EndUpdate();
  // Called after each outermost EndUpdate: the rows were rewritten.
  std::function<void()> OnUpdateEnd;

 private:
  bool Valid(int col, int row) const { return col >= 0 && col < columns_ && row >= 0 && row < rows_; }
  size_t At(int col, int row) const { return static_cast<size_t>(row) * columns_ + col; }
  void Changed(int col, int row);

  int columns_;
  int rows_ = 0;
  int updateDepth_ = 0;
  std::vector<text::TPackedString> cells_;
  std::vector<TAlphaColor> font_;
  std::vector<TAlphaColor> back_;
  TAlphaColor defaultFont_ = 0;
  TAlphaColor defaultBack_ = 0;
};

class TGrid : public QTableView {
  Q_OBJECT
 public:
  TGrid(QWidget* parent, const QString& name, int columns);

  TGridModel* Model() const { return model_; }

  QString Cells(int col, int row) const { return model_->Cell(col, row); }
  void SetCells(int col, int row, const QString& text) { model_->SetCell(col, row, text); }
  void SetCells(int col, int row, const text::TPackedString& text) { model_->SetCell(col, row, text); }
  int RowCount() const { return model_->RowCount(); }
  void SetRowCount(int rows);
  int ColumnCount() const { return model_->ColumnCount(); }

  double ColumnWidth(int col) const { return columnWidth(col); }
  void SetColumnWidth(int col, double width);
  void SetRowHeight(int row, int height) { setRowHeight(row, height); }
  int DefaultRowHeight() const;

  // The selected row (-1 when none) and the selected range of rows.
  int Row() const;
  void SelectRow(int row);
  void SelectRange(int first, int last);
  void Selection(int& first, int& last) const;

  void SetFillColor(TAlphaColor color);
  void SetDefaultColors(TAlphaColor font, TAlphaColor background);

  int Tag = 0;
  std::function<void(int col, int row)> OnCellClick;
  std::function<void(int col, int row)> OnCellDblClick;
  std::function<void(int row)> OnSelChanged;

 private:
  TGridModel* model_;
};

}  // namespace tvp::ui
