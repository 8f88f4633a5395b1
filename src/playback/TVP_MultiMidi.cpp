// The batch MIDI routing dialog.
#include "playback/TVP_MultiMidi.h"

TMultiMidiForm* MultiMidiForm = nullptr;

TMultiMidiForm::TMultiMidiForm(QWidget* owner) : QDialog(owner) { setObjectName(QStringLiteral("MultiMidiForm")); }
