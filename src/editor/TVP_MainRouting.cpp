// TMainForm's reader of the loaded song's routing string.
#include "app/TVP_Main.h"
#include "editor/TVP_EntryStrings.h"

void TMainForm::ReadCurrRouting() {
  QString bad;
  if (!tvp::ReadRoutingString(CurrentMIDIRouting, MidiRouteElements, NumberOfSourceTracks - 1,
                              StdTrackRouting, &bad))
    throw tvp::EConvertError(bad);
}
