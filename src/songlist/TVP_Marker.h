// The function-key marker dialog: the positions and names of the 24 markers
// of the loaded song list.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <array>

#include "platform/ui/Controls.h"

class TMarkerForm : public QDialog {
 public:
  explicit TMarkerForm(QWidget* owner);
  ~TMarkerForm() override;

  void FormCreate();
  // The fields take the main window's markers.
  void FillFromMarkers();
  // Double clicks on the first column's headings: every position field, or
  // every name field, back to its default.
  void L_SLMNumber1DblClick();
  void L_SLMName1DblClick();
  void Btn_CancelClick();
  // Takes the changed fields into the markers, rewrites the list file's
  // marker line and closes.
  void Btn_OKClick();

  QGroupBox* GB_Markers;
  // Markers 1..24 at indices 1..24.
  std::array<tvp::ui::TLabel*, 25> L_SongListF{};
  std::array<QLineEdit*, 25> E_SongListF{};
  std::array<QLineEdit*, 25> E_SongNameF{};
  // The headings of columns 1..4 at indices 1..4.
  std::array<tvp::ui::TLabel*, 5> L_SLMNumber{};
  std::array<tvp::ui::TLabel*, 5> L_SLMName{};
  tvp::ui::TButton* Btn_OK;
  tvp::ui::TButton* Btn_Cancel;
};

extern TMarkerForm* MarkerForm;
