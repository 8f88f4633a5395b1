// The mixer's level strings: applying an entry's string to the loaded song,
// the level menu (save, read, reset) and the copies of a saved string to the
// other entries and preset list files of the same song.
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <algorithm>
#include <exception>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "model/TVP_SideFiles.h"
#include "platform/text/TextFile.h"
#include "platform/ui/Messages.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_LevelStrings.h"
#include "playback/TVP_Mixer.h"
#include "songlist/TVP_SongListFile.h"

using tvp::mixer::LevelDbText;
using tvp::mixer::LevelFields;

namespace {

void SetTrackPan(const TTrackRecord& t, float pan) { BASS_ChannelSetAttribute(t.StreamHandle, BASS_ATTRIB_PAN, pan); }

// The entry the loaded song came from, while it still names the song's file:
// another list loaded meanwhile, or an edit, may have put another song there.
TSongData* LoadedEntry(TMainForm& form, int position) {
  if (position <= 0 || size_t(position) >= form.SongData.size()) return nullptr;
  TSongData& entry = form.SongData[size_t(position)];
  const QString& song = form.MidiFileLoaded ? form.MidiFileName : form.MP3FileName;
  if (song.isEmpty() || QString::compare(entry.FileName, song, Qt::CaseInsensitive) != 0) return nullptr;
  return &entry;
}

// Entry n of the list gets these levels, and so does the entry editor while it
// is open on it, so that its OK keeps them.
void StoreEntryLevels(TMainForm& form, size_t n, const TSongText& levels) {
  TSongData& entry = form.SongData[n];
  entry.MixLevels = levels;
  if (TEditForm* editor = form.EditorShowingEntry(static_cast<int>(n))) editor->MixLevels = levels;
}

}  // namespace

void TMixerForm::ConnectLevelMenu() {
  QObject::connect(Btn_Levels, &QPushButton::clicked, this, [this] { Btn_LevelsClick(); });
  QObject::connect(PMLevels_Save, &QAction::triggered, this, [this] { PMLevels_SaveClick(); });
  QObject::connect(PMLevels_Load, &QAction::triggered, this, [this] { PMLevels_LoadClick(); });
  QObject::connect(PMLevels_Reset, &QAction::triggered, this, [this] { PMLevels_ResetClick(); });
  // However the menu goes (an item, "close", a click elsewhere, Esc), the
  // focus may go back to the song list again.
  QObject::connect(PMLevels, &QMenu::aboutToHide, this, [this] { DelayReturnTimer = false; });
}

void TMixerForm::Btn_LevelsClick() {
  DelayReturnTimer = true;
  PMLevels->popup(Btn_Levels->mapToGlobal(QPoint(Btn_Levels->width(), 0)));
}

void TMixerForm::MuteStrip(int n) {
  Mute[n]->setChecked(true);
  Mute[n]->SetFontColor(tvp::ui::claRed);
}

// ---- Reading a level string ----

void TMixerForm::SetNewLevels(const QString& LevelString) {
  if (LevelString.isEmpty() || !MainForm) return;
  TMainForm& form = *MainForm;
  const tvp::mixer::TLevelStringParts parts = tvp::mixer::SplitLevelString(LevelString);
  const bool midiSong = form.MidiFileLoaded;
  const bool audioSong = !midiSong && form.MP3FileLoaded && AudioPlayer;
  const int audioTracks = AudioPlayer ? AudioPlayer->TracksElements : 0;

  if (form.MP3FileLoaded && AudioPlayer) {
    // A one-track song keeps only its master; a set's first level stands in
    // for it when a set's string is read into a single track.
    const QString master = audioTracks <= 1 ? parts.Levels.section(QLatin1Char(';'), 0, 0) : parts.Master;
    // The master's range is 0..130; a text that is no number gives 100.
    int value = 100;
    form.MP3Volume = tvp::TryStrToInt(master, value) ? std::clamp(value, 0, 130) : 100;
    AudioPlayer->SetVolume(form.MP3Volume);
    L_MP3Volume->setText(LevelDbText(form.MP3Volume));
  }

  int limit = 0;  // strip n = i + 1 of field i stays below it
  if (midiSong)
    limit = form.NumberOfSourceTracks;
  else if (audioSong && audioTracks > 1)
    limit = audioTracks + 1;
  if (limit > 0) {
    const QStringList fields = LevelFields(parts.Levels);
    for (int i = 0; i < fields.size(); ++i) {
      const int n = i + 1;
      if (midiSong && n < form.NumberOfSourceTracks && form.MidiTrack[size_t(n)].TrkVolume == -1) continue;
      if (i >= limit - 1) break;
      long long a = tvp::mixer::LevelFieldValue(fields[i]);
      if (a < 0) {
        a = -a;
        if (midiSong)
          form.MidiTrack[size_t(n)].TrkMute = true;
        else
          AudioPlayer->Tracks[size_t(n)].Mute = true;
        MuteStrip(n);
      }
      if (a > 127) continue;
      try {
        DIBSlider[n]->setValue(int(a));
      } catch (const std::exception&) {
        tvp::ui::ShowMessage(QStringLiteral("Mixer-Fehler beim Pegel der Spur: ") + QString::number(n) +
                             QStringLiteral(", Volume: ") + QString::number(a));
      }
    }
  }

  if (!parts.Pans.isEmpty() && AudioPlayer && audioTracks > 0) {
    const QStringList pans = LevelFields(parts.Pans);
    for (int t = 1; t <= audioTracks && t <= TAudioPlayer::kMaxTracks; ++t) {
      const TTrackRecord& track = AudioPlayer->Tracks[size_t(t)];
      if (!TrackOpen(track) || track.NumChannels != 1 || t > pans.size()) continue;
      const QString p = pans[t - 1].isEmpty() ? QStringLiteral("C") : pans[t - 1];
      if (p == QLatin1String("C"))
        SetTrackPan(track, 0.0f);
      else if (p == QLatin1String("L"))
        SetTrackPan(track, -1.0f);
      else if (p == QLatin1String("R"))
        SetTrackPan(track, 1.0f);
      if (form.MP3FileLoaded && t <= kStrips) L_Track[t]->setText(p);
    }
  }
}

// ---- The level menu ----

void TMixerForm::StoreSavedLevels(bool audioSong) {
  TMainForm& form = *MainForm;
  if (form.LoadedEntryLeftList()) {
    tvp::ui::ShowMessage(form.GermanLanguage
                             ? QStringLiteral("Die Pegel wurden nicht gespeichert: Der Song ist nicht mehr in der Songliste!")
                             : QStringLiteral("The levels were not stored: the song is no longer in the song list!"));
    return;
  }
  if (TSongData* entry = LoadedEntry(form, PositionInSongData)) {
    StoreEntryLevels(form, size_t(PositionInSongData), TSongText(form.LevelsToBeSaved));
    entry->Modified = true;
    form.SongListNotSaved = true;
  }
  form.SaveSongList(form.LoadedSongListFileName);
  const QString question =
      !form.GermanLanguage ? QStringLiteral("Update the levels for this song in all song lists?")
      : audioSong ? QStringLiteral("Sollen die Pegelwerte für diesen Song in allen verlinkten Songlisten aktualisiert werden?")
                  : QStringLiteral("Sollen die Pegelwerte für diesen Song in allen Songlisten aktualisiert werden?");
  if (tvp::ui::AskYesNo(question, true)) UpdateAllSonglists();
}

void TMixerForm::PMLevels_SaveClick() {
  if (!MainForm) return;
  TMainForm& form = *MainForm;
  if (form.MidiFileLoaded) {
    QStringList fields;
    for (int n = 1; n < form.NumberOfSourceTracks; ++n) {
      const int a = n <= kStrips ? DIBSlider[n]->value() : 0;
      fields << QString::number(form.MidiTrack[size_t(n)].TrkMute ? -a : a);
    }
    form.LevelsToBeSaved = fields.join(QLatin1Char(';'));
    StoreSavedLevels(false);
  }
  if (form.MP3FileLoaded && AudioPlayer) {
    const int tracks = std::min(AudioPlayer->TracksElements, int(TAudioPlayer::kMaxTracks));
    const QString master = QString::number(AudioPlayer->GetVolume());
    if (tracks <= 1) {
      form.LevelsToBeSaved = master;
    } else {
      QStringList levels;
      bool anyMono = false;
      for (int n = 1; n <= tracks; ++n) {
        const TTrackRecord& track = AudioPlayer->Tracks[size_t(n)];
        const int a = n <= kStrips ? DIBSlider[n]->value() : 0;
        levels << QString::number(track.Mute ? -a : a);
        anyMono = anyMono || (TrackOpen(track) && track.NumChannels == 1);
      }
      QString pans;
      if (anyMono) {
        for (int n = 1; n <= tracks; ++n) {
          if (AudioPlayer->Tracks[size_t(n)].NumChannels == 1) {
            const QString label = n <= kStrips ? L_Track[n]->text() : QString();
            pans += pans.isEmpty() ? label : QLatin1Char(';') + label;
          } else {
            pans += pans.isEmpty() ? QStringLiteral("C") : QStringLiteral(";");
          }
        }
      }
      form.LevelsToBeSaved = master + QLatin1Char(':') + levels.join(QLatin1Char(';'));
      if (anyMono) form.LevelsToBeSaved += QStringLiteral("PAN=") + pans;
    }
    StoreSavedLevels(true);
  }
  DelayReturnTimer = false;
}

void TMixerForm::PMLevels_LoadClick() {
  if (MainForm) SetNewLevels(MainForm->LevelsFromSongList);
  DelayReturnTimer = false;
}

void TMixerForm::PMLevels_ResetClick() {
  if (MainForm && PositionInSongData > 0) {
    TMainForm& form = *MainForm;
    if (LoadedEntry(form, PositionInSongData)) StoreEntryLevels(form, size_t(PositionInSongData), TSongText());
    if (form.MP3FileLoaded && AudioPlayer) {
      const int tracks = std::min(AudioPlayer->TracksElements, int(TAudioPlayer::kMaxTracks));
      if (tracks <= 1) {
        form.MP3Volume = 100;
        AudioPlayer->SetVolume(100);
        L_MP3Volume->setText(QStringLiteral("0"));
      } else {
        for (int n = 1; n <= tracks; ++n) {
          DIBSlider[n]->setValue(100);
          const TTrackRecord& track = AudioPlayer->Tracks[size_t(n)];
          if (TrackOpen(track) && track.NumChannels == 1) {
            SetTrackPan(track, 0.0f);
            L_Track[n]->setText(QStringLiteral("C"));
          }
        }
      }
    }
    if (form.MidiFileLoaded) {
      const int last = std::min(form.NumberOfSourceTracks - 1, int(kStrips));
      for (int n = 1; n <= last; ++n) {
        const int backup = form.MidiTrack[size_t(n)].TrkVolumeBackup;
        if (backup >= 0) DIBSlider[n]->setValue(backup);
      }
    }
  }
  DelayReturnTimer = false;
}

// ---- Copies to the same song everywhere ----

void TMixerForm::UpdateAllSonglists() {
  if (!MainForm) return;
  TMainForm& form = *MainForm;
  const TSongData* source = LoadedEntry(form, PositionInSongData);
  // Without a loaded entry (or one without a file) there is nothing to copy.
  if (!source || QString(source->FileName).isEmpty()) return;
  const QString fileName = source->FileName;
  const TSongText levels = source->MixLevels;
  const size_t last = std::min(size_t(std::max(form.MaxEntries, 0)), form.SongData.size() - 1);
  for (size_t i = 0; i <= last; ++i) {
    if (int(i) == PositionInSongData) continue;
    TSongData& entry = form.SongData[i];
    if (QString::compare(entry.FileName, fileName, Qt::CaseInsensitive) != 0) continue;
    StoreEntryLevels(form, i, levels);
    entry.Modified = true;
    form.SongListNotSaved = true;
  }
  for (const QString& list : {form.SongList1FileName, form.SongList2FileName, form.SongList3FileName})
    if (!list.isEmpty() && QFileInfo(list).isFile() && list != form.LoadedSongListFileName)
      UpdateAllSonglists_UpdateListFile(list);
}

void TMixerForm::UpdateAllSonglists_UpdateListFile(const QString& ListFileName) {
  if (!MainForm) return;
  TMainForm& form = *MainForm;
  const TSongData* source = LoadedEntry(form, PositionInSongData);
  if (!source || QString(source->FileName).isEmpty()) return;

  const auto report = [&](const QString& reason) {
    tvp::ui::ShowMessage(
        form.GermanLanguage
            ? QStringLiteral("Die Songliste \"%1\" konnte nicht aktualisiert werden:\r%2").arg(ListFileName, reason)
            : QStringLiteral("The song list \"%1\" could not be updated:\r%2").arg(ListFileName, reason));
  };
  // A rewrite that a kill stopped left the temporary file of a whole list;
  // a preset list may not be loaded again for months.
  tvp::songlist::RemoveSaveLeftovers(ListFileName);
  QFile file(ListFileName);
  if (!file.open(QIODevice::ReadOnly)) {
    report(file.errorString());
    return;
  }
  const QByteArray bytes = file.readAll();
  file.close();
  if (bytes.isEmpty()) return;

  const QString text = tvp::text::DecodeTextBytes(bytes);
  QStringList lines = tvp::text::SplitLines(text);
  // The stored string is one field: no TAB, CR or LF may split it.
  QString levels = QString(source->MixLevels);
  levels.replace(QLatin1Char('\t'), QLatin1Char(' '));
  levels = form.FilterCRLF(levels);
  if (!tvp::mixer::PatchListLevels(lines, source->FileName, levels)) return;

  // Written back in the encoding it came in, a last line without its line end
  // without it: the next load still tells that it may be cut.
  QString error;
  if (!tvp::text::WriteTextLines(ListFileName, lines, tvp::text::TextEncodingOf(bytes), &error,
                                 !tvp::text::EndsInsideLine(text)))
    report(error);
}
