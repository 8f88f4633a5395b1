// The batch MIDI routing dialog.
#pragma once

#include <QDialog>

class TMultiMidiForm : public QDialog {
 public:
  explicit TMultiMidiForm(QWidget* owner);
};

extern TMultiMidiForm* MultiMidiForm;
