// Loading a MIDI entry of the song list: the entry's values, the file, the
// synthesizer stream, the lyrics or chord sheet or side pages, the keyboard
// track's set-up note and the first note. Each step stores its breadcrumb in
// DebugMessage_LMI first, so that a failure's log line names the step.
#include <QFileInfo>
#include <new>
#include <stdexcept>

#include "app/TVP_Main.h"
#include "app/TVP_SmartCursor.h"
#include "editor/TVP_EntryStrings.h"
#include "model/TVP_LoadMidi.h"
#include "model/TVP_MidiDecoder.h"
#include "model/TVP_OpenMidiFile.h"
#include "model/TVP_SideFiles.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"

namespace model = tvp::model;
using tvp::ui::claWhite;
using tvp::ui::claYellow;

namespace {

QString Txt(bool german, const char* de, const char* en) {
  return QString::fromUtf8(german ? de : en);
}

// The reference points into the vector, so it holds only while the song list is not resized. A
// number outside the list, such as -1 or 12 in a list of 12, throws; LoadMidi catches that and the
// load ends as any other failure.
const TSongData& EntryOf(const std::vector<TSongData>& songs, int number) {
  if (number < 0 || static_cast<size_t>(number) >= songs.size()) throw std::out_of_range("no such song-list entry");
  return songs[static_cast<size_t>(number)];
}

void Disable(TTimer* timer) {
  if (timer) timer->SetEnabled(false);
}

// Without a player the length counts as 0, so the callers need no test of their own.
int SongLengthMs() { return MidiPlayer ? MidiPlayer->SongLength.load() : 0; }

// A log line that cannot be written must neither stop the load nor leave it.
void TryAppendDebugLog(TMainForm& form, const QString& file, const QString& text) {
  try {
    form.AppendDebugLog(file, text);
  } catch (...) {
  }
}

}  // namespace

// This conversion and the one back share LoadMidi_ZoneIndex, which the model gets by address, so
// the two are not independent of each other's calls.
int TMainForm::LoadMidi_MeasureBeatTickToPosition(int Measure, int Beat, int Tick) {
  return model::MeasureBeatTickToPosition(*Zones(), MaxSongPosition, Measure, Beat, Tick, &LoadMidi_ZoneIndex);
}

QString TMainForm::LoadMidi_PositionToMeasureBeatTick(int Position) {
  return model::PositionToMeasureBeatTick(*Zones(), Position, &LoadMidi_ZoneIndex);
}

// LoadMidi_Lyrics calls this when a song has chords but no lyric items. The title is the file name
// less its last 4 characters: "Song.mid" gives "Song", and a name of 3 characters gives an empty
// title, not a negative length.
void TMainForm::LoadMidi_BuildChordSheet() {
  const QString name = QFileInfo(MidiFileName).fileName();
  model::TChordSheet sheet =
      model::BuildChordSheet(*Zones(), MaxSongPosition, name.left(std::max<qsizetype>(0, name.size() - 4)));
  // An empty sheet leaves the arrays and the count of 0 alone, so the caller goes on to report
  // that no lyrics were found.
  if (sheet.Elements <= 0) return;
  HyphenArray = std::move(sheet.Items);
  HyphenArrayElements = sheet.Elements;
  // The backup keeps the untransposed text: LyricsTransposeChange reads from it and writes to
  // HyphenArray.
  BackupHyphenArray = HyphenArray;
  BackupHyphenArrayElm = HyphenArrayElements;
}

void TMainForm::LoadMidi(int SongNumber) {
  const auto cursor = TSmartCursor::HourGlass();
  const tvp::TSideFileLoad lookups;
  try {
    LoadMidi_Steps(SongNumber);
  } catch (...) {
    // Logged ahead of the unload, while the breadcrumb still names the step that threw.
    LogLoadFailure(true, SongNumber);
    // Nothing of a song that failed stays loaded, neither it nor the one before.
    try {
      LoadMidi_Unload(SongNumber);
    } catch (...) {
    }
  }
}

// Reached in three cases: a step threw, the file did not load, or the synthesizer cannot play it.
// In the last two LoadMidi_Steps returns normally afterwards, so LoadMidi sees no exception and
// logs nothing.
void TMainForm::LoadMidi_Unload(int SongNumber, const QString& Reason) {
  // What a failed open decoded so far, and the previous song's synthesizer
  // stream, belong to no song any more; nothing of either stays on screen.
  ClearMidiMemory();
  if (MidiPlayer) MidiPlayer->FreeSoundCanvasStream();
  BackupSongPosition = QStringLiteral("1:01");
  // Reason holds its lines separated by CR, so "a\rb" becomes two entries. The empty case is split
  // off because splitting an empty string would yield a list with one empty line.
  ShowLoadFailure(SongNumber, Txt(GermanLanguage, "FEHLER beim Laden des Midifiles", "ERROR loading midi file"),
                  Reason.isEmpty() ? QStringList() : Reason.split(QLatin1Char('\r')));
}

// The order is fixed: the previous song's state is cleared, the entry's values are read, the file
// and the synthesizer stream are opened, and only then come lyrics, tempo and transposition, which
// need the song loaded. A step that throws ends the load through LoadMidi.
void TMainForm::LoadMidi_Steps(int SongNumber) {
  DebugMessage_LMI = QStringLiteral("LMI_0");
  // The timers stop first, so that none of them acts on song state the next steps replace.
  Disable(MidiFadeTimer);
  if (MidiFadeTimer) MidiFadeTimer->Tag = 0;
  Disable(AudioDisplayTimer);
  Disable(AudioFadeTimer);

  DebugMessage_LMI = QStringLiteral("LMI_1");
  TS_StopClick();

  DebugMessage_LMI = QStringLiteral("LMI_2");
  LyricsViewer->ClearLines();
  LyricsViewer->show();
  ImageViewer->hide();

  DebugMessage_LMI = QStringLiteral("LMI_2b");
  // The flag tells whether an audio song is open, so it is tested here before the next line clears
  // it.
  if (MP3FileLoaded && AudioPlayer) AudioPlayer->CloseFile();
  MP3FileLoaded = false;
  // ShowFirstPicture tests ImageLoaded even after a picture could not be read. A true left from
  // the previous song would make it read page times for a picture that is not there.
  ImageLoaded = false;
  ImageScroller = false;
  // SetPageMode only ever switches ScrollDisplay on, so it has to be switched off here for each
  // song.
  ScrollDisplay = false;
  TextFileLoaded = false;
  TXTLoaded = false;
  TXTScroller = false;
  // No pages are turned by hand until the song's own pages say so.
  SetPageButtonsColor(false);
  MP3FileName.clear();
  ImageFileName.clear();
  LastEditedPosition.clear();
  TXTFileName.clear();
  TXTScrollElm = 0;
  TS_BassNDrums->SetFontColor(claWhite);
  TS_BassNDrums->Tag = 0;

  DebugMessage_LMI = QStringLiteral("LMI_7");
  // The entry is used by reference down to the mixer levels at the end, so nothing in between may
  // resize SongData.
  const TSongData& entry = EntryOf(SongData, SongNumber);
  const QString fileName = entry.FileName;
  const QString songName = entry.SongName;
  L_SongName->setText(songName.isEmpty() ? QFileInfo(fileName).fileName() : songName);
  L_SongNumber->setText(EntryNumberText(SongNumber, MaxEntries));
  L_SongName->SetFontColor(SIPFontColor);
  L_SongNumber->SetFontColor(SIPFontColor);
  CurrentMIDIRouting = IgnoreRoutingFromSonglist ? QString() : QString(entry.RoutingMIDI);

  DebugMessage_LMI = QStringLiteral("LMI_8");
  // Set before the lyrics are loaded, because ShowLyricItems transposes the chord lines by
  // Transpose_Tag.
  Transpose_Tag = tvp::ReadTranspose(entry.Transpose);
  Transpose_Org = Transpose_Tag;
  L_Transpose->setText(QString::number(Transpose_Tag));
  TS_TransposeNull->setText(QString::number(Transpose_Tag));
  TS_TransposeNull->SetFontColor(claWhite);

  DebugMessage_LMI = QStringLiteral("LMI_9");
  IntelligentTransp_M = tvp::ReadTranspIT(entry.Transp_IT);
  if (MixerForm) MixerForm->L_MP3Volume->hide();

  DebugMessage_LMI = QStringLiteral("LMI_a");
  PreRollYamahaMotif = 0;
  // An ASIO routing has two effects: the count-in measure is kept, and further down the entry's
  // stored tempo is ignored.
  const bool routingAsio = !QString(entry.RoutingASIO).isEmpty();
  RemoveCountInMeasure = !routingAsio;
  bool opened = false;
  QString reason;  // why the file was refused, in the user's language
  // Every exception of the open stops here and becomes a reason text, so that the failure can be
  // logged with the file name and shown to the user. An unknown exception leaves the reason empty.
  try {
    OpenMidiFile(fileName, true);
    opened = true;
  } catch (const EMidiError& e) {
    reason = e.Message();
  } catch (const model::EInOutError& e) {
    reason = QString::fromStdString(e.what());
  } catch (const std::bad_alloc&) {
    reason = model::AllocationErrorText(GermanLanguage);
  } catch (...) {
    // No reason the performer could act on; the log names the step.
  }
  if (!opened) {
    MidiFileLoaded = false;
    // Fields are separated by tabs: the breadcrumb of the open, the song number, the file name
    // and, when there is one, the reason.
    QString line = DebugMessage_OMF + QLatin1Char('\t') + QString::number(SongNumber) + QLatin1Char('\t') + fileName;
    // The log keeps one line per failure: a reason of several lines joins up.
    if (!reason.isEmpty()) line += QLatin1Char('\t') + QString(reason).replace(QLatin1Char('\r'), QLatin1Char(' '));
    TryAppendDebugLog(*this, QStringLiteral("_OpenMidiFile.txt"), line);
  }
  VSTiInUse = false;

  // Covers both an open that threw and one that returned without loading a song; in the second
  // case the reason is empty.
  if (!MidiFileLoaded) {
    LoadMidi_Unload(SongNumber, reason);
    return;
  }

  if (MidiPlayer) {
    // The previous song's stream goes either way; a new one only for the synthesizer.
    if (MidiRouting[0].VudovoSynth) {
      MidiPlayer->OpenSoundCanvasStream(fileName);
      // A song the synthesizer cannot play fails to load: it would play as silence.
      if (!MidiPlayer->SoundCanvasInUse) {
        // The MIDI file itself is already loaded at this point, so the unload has to clear it
        // again.
        LoadMidi_Unload(SongNumber, MidiPlayer->SoundCanvasFailureText(GermanLanguage));
        return;
      }
    } else {
      MidiPlayer->FreeSoundCanvasStream();
    }
  }

  DebugMessage_LMI = QStringLiteral("LMI_b");
  if (ShowLyrics) {
    LoadMidi_Lyrics();
  } else {
    // A count of 0 sends the song on to the side text or picture below, so these appear even with
    // lyrics switched off.
    HyphenArrayElements = 0;
    LyricsViewer->ClearLines();
    LyricsViewer->Tag = 0;
  }

  // Also runs when the lyrics failed or none were found. A side text then replaces the message in
  // the viewer, a picture hides it, and with neither the message stays.
  if (HyphenArrayElements == 0) ShowSideTextOrFirstPicture(MidiFileName, SongNumber, true);

  DebugMessage_LMI = QStringLiteral("LMI_d");
  TransposeDelayed = false;
  // Lies beyond the end of the song: a length of 180000 gives 280000.
  TransposeTime = SongLengthMs() + 100000;

  DebugMessage_LMI = QStringLiteral("LMI_e");
  int tempo = 0;
  // The second assignment also discards whatever a failed read may have left in tempo.
  if (routingAsio || !tvp::ReadMidiTempo(entry.Tempo, tempo)) tempo = 0;
  Tempo_Tag = tempo;
  Tempo_Org = tempo;
  TS_TempoNull->SetFontColor(tempo != 0 ? claYellow : claWhite);

  DebugMessage_LMI = QStringLiteral("LMI_f");
  if (Tempo_Org != 0) {
    DebugMessage_LMI = QStringLiteral("LMI_f0");
    ApplyTempoOffset();
  }

  if (Transpose_Tag != 0 && MidiPlayer) {
    // TransposeNew has 8 bits, so the value is clamped and not just cast: 200 would become 127,
    // where a bare cast gives -56. It must be set before Transpose is called.
    MidiPlayer->TransposeNew = static_cast<int8_t>(std::clamp<int>(Transpose_Tag, INT8_MIN, INT8_MAX));
    MidiPlayer->Transpose();
    if (MidiPlayer->SoundCanvasInUse) MidiPlayer->SoundCanvasTranspose(Transpose_Tag);
  }

  DebugMessage_LMI = QStringLiteral("LMI_g");
  const int keyboardTrack = model::FindKeyboardTrack(*this);
  // Track 0 is a valid result; only a negative number means that there is no such track.
  if (keyboardTrack >= 0) {
    DebugMessage_LMI = QStringLiteral("LMI_g0");
    model::SilenceKeyboardNote(*this, keyboardTrack);
  }

  // Taken after the keyboard note is silenced, so it works on the song as that step left it.
  FirstNoteTimePos = model::FirstNoteTime(*this, SongLengthMs());

  DebugMessage_LMI = QStringLiteral("LMI_i");
  DebugMessage_LMI = QStringLiteral("LMI_k");
  SongLengthStr = model::SongLengthText(SongLengthMs());
  DebugMessage_LMI = QStringLiteral("LMI_j1");
  if (ShowRemainingTime) L_RemainingTime->setText(SongLengthStr);

  DebugMessage_LMI = QStringLiteral("LMI_j2");
  // Built after the lyrics, whose check sets the flag and LyricsHaveChords. A transposition of -2
  // shows as "-2 / #" for flag 2, as "-2 / b" for flag 1 or for chords without a flag, and else as
  // "-2".
  QString caption = QString::number(Transpose_Tag);
  if (LyricsFlatSharpFlag == 1)
    caption += QStringLiteral(" / b");
  else if (LyricsFlatSharpFlag == 2)
    caption += QStringLiteral(" / #");
  else if (LyricsHaveChords)
    caption += QStringLiteral(" / b");
  DebugMessage_LMI = QStringLiteral("LMI_j4");
  TS_TransposeNull->setText(caption);

  DebugMessage_LMI = QStringLiteral("LMI_m");
  if (MixerForm) {
    MixerForm->L_MP3Volume->hide();
    MixerForm->PositionInSongData = SongNumber;
  }
  LevelsFromSongList = entry.MixLevels;
  if (!LevelsFromSongList.isEmpty()) {
    DebugMessage_LMI = QStringLiteral("LMI_n");
    if (MixerForm) MixerForm->SetNewLevels(LevelsFromSongList);
  }
}

// A failure in here does not fail the song: the viewer shows a message and the count becomes 0,
// which makes LoadMidi_Steps look for a side text or picture.
void TMainForm::LoadMidi_Lyrics() {
  try {
    DebugMessage_LMI = QStringLiteral("LMI_b0");
    BuildHyphenArrayFromMidi();
    // The build above runs even if its items are dropped, since it also sets LyricsHaveChords. The
    // array keeps one empty item; the count alone says that there are no lyrics.
    if (LyricsOnlyFromFile) {
      HyphenArrayElements = 0;
      HyphenArray.assign(1, THyphens());
    }

    DebugMessage_LMI = QStringLiteral("LMI_b1");
    // Lyrics that already contain chords get no second set from the XF data.
    if (LyricsHaveChords || !ShowXFChords) {
      ChordsArrayElements = 0;
    } else {
      DebugMessage_LMI = QStringLiteral("LMI_b2");
      if (LyricsOnlyFromFile)
        XF_ChordsArrElm = 0;
      else
        BuildXFChordsArray();
      DebugMessage_LMI = QStringLiteral("LMI_b3");
      // The smaller of count and array size, so that the copy loop stays inside XF_ChordsArray: a
      // count of 12 with 10 items copies 10.
      const int chords = std::min<int>(XF_ChordsArrElm, static_cast<int>(XF_ChordsArray.size()));
      if (chords > 0) {
        if (HyphenArrayElements == 0) LoadMidi_BuildChordSheet();
        DebugMessage_LMI = QStringLiteral("LMI_b4");
        ChordsArrayElements = chords;
        DebugMessage_LMI = QStringLiteral("LMI_b5");
        ChordsArray.assign(static_cast<size_t>(chords), THyphenArr());
        for (int i = 0; i < chords; ++i) {
          THyphenArr& c = ChordsArray[static_cast<size_t>(i)];
          c.Chord = XF_ChordsArray[static_cast<size_t>(i)].ChordName;
          // Offsets start at 0 and are left to ComputeChordsOffset, so the whole array has to be
          // filled before that call.
          c.Offset = 0;
          c.SongPosition = XF_ChordsArray[static_cast<size_t>(i)].Position;
          c.Text = QStringLiteral("yyyy");
        }
        DebugMessage_LMI = QStringLiteral("LMI_b6");
        ComputeChordsOffset();
        DebugMessage_LMI = QStringLiteral("LMI_b7");
      } else {
        ChordsArrayElements = 0;
      }
    }

    DebugMessage_LMI = QStringLiteral("LMI_b9");
    if (HyphenArrayElements > 0) {
      DebugMessage_LMI = QStringLiteral("LMI_bA");
      // Inserted before the display, because ShowLyricItems turns the items into the viewer's
      // lines.
      if (ChordsArrayElements > 0) InsertInstrumentalChordLines();
      ShowLyricItems();
    } else {
      LyricsViewer->SetLines({Txt(GermanLanguage, "Keine Lyrics gefunden ...", "No lyrics found ...")});
    }
    LyricsViewer->SetSelection(0, 0);
  } catch (...) {
    LyricsViewer->SetLines({Txt(GermanLanguage, "Fehler beim Importieren der Lyrics ...", "Error importing lyrics ...")});
    LyricsViewer->selectAll();
    LyricsViewer->SetSelection(0, 0);
    HyphenArrayElements = 0;
  }
  // Reset after success and failure alike. RestoreViewer reads these values at a later redisplay,
  // and zeros there mean a selection at the start and no scrolling.
  CurrentHyphen = -1;
  CurrentLine = 0;
  FirstLine = true;
  FirstVisibleLine = 0;
  StopCol = 0;
}
