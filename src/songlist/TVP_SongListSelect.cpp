// Loading the selected entry of the song list, the double click and song-chain mode.
#include "app/TVP_Main.h"

bool TMainForm::LoadSelectedSong() { return false; }
void TMainForm::SongListDblClick() {}
void TMainForm::PMFunc_SongChainClick() {}
