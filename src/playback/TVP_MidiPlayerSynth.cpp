// The MIDI player's software synthesizer: the sound-font set-up, the song's
// synthesizer stream, its event filter and the effects timer.
#include "playback/TVP_MidiPlayerSynth.h"

#include <QFileInfo>
#include <algorithm>

#include "app/TVP_Main.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"

// A file tempo of 500000 is 120 BPM; with an offset of 20 it becomes 140 BPM, which returns
// 428571.
DWORD SynthTempo(DWORD usPerQuarter, int tempoTag) {
  if (usPerQuarter == 0) return 0;
  float bpm = static_cast<float>(tempoTag) + 60000000.0f / static_cast<float>(usPerQuarter);
  // A large negative offset can bring the sum to zero or below, so the limit must come before the
  // division. At 120 BPM an offset of -100 gives 20, is raised to 25 and returns 2400000.
  if (!(bpm >= kSynthMinBpm)) bpm = kSynthMinBpm;
  // At least 1: a tempo of 0 would stand for the default tempo.
  return std::max<DWORD>(1, static_cast<DWORD>(60000000.0f / bpm));
}

const TMyTrack* SynthEventTrack(int fileFormat, const std::vector<TMyTrack>& tracks, int track, DWORD chan) {
  // In a format-0 song channel 0 belongs to track 1 and channel 9 to track 10. The 64-bit index
  // keeps the addition from wrapping for a large channel number.
  const int64_t index = fileFormat == 0 ? static_cast<int64_t>(chan) + 1 : track;
  if (index < 0 || index >= static_cast<int64_t>(tracks.size())) return nullptr;
  return &tracks[static_cast<size_t>(index)];
}

// ---- The player's synthesizer ----

namespace {

void AppendLine(QString& text, const QString& line) {
  if (!text.isEmpty()) text += QLatin1Char('\r');
  text += line;
}

// Raises the effects timer's tag from 0 (waiting) to 1 (due).
void ArmSoundCanvasTimer(TMainForm& f) {
  int waiting = 0;
  // Only a waiting tag changes; one that is already due stays due, so several messages before the
  // next timer tick lead to one run of the effects.
  f.SoundCanvasTimerTag.compare_exchange_strong(waiting, 1);
}

}  // namespace

bool SoftSynthEventFilter(HSTREAM, int track, BASS_MIDI_EVENT* event, bool, void*) {
  if (!event) return true;
  // Returning false drops an event. Bank selects are decided before the song is looked at, so they
  // are dropped even while there is no form or player.
  bool keep = event->event != MIDI_EVENT_BANK && event->event != MIDI_EVENT_BANK_LSB;
  TMainForm* f = MainForm;
  TMidiPlayer* player = MidiPlayer;
  if (!f || !player) return keep;
  switch (event->event) {
    case MIDI_EVENT_NOTE: {
      const TMyTrack* t = SynthEventTrack(f->MidiFileFormat, f->MidiTrack, track, event->chan);
      // The second byte of the parameter is the velocity, and 0 is a release. 0x643C is key 60 at
      // velocity 100 and is held back on a muted track, while 0x003C passes, so a note that was
      // sounding when the mute was set can still end.
      if (t && t->TrkMute && ((event->param >> 8) & 0xFF) > 0) keep = false;
      break;
    }
    // The parameter is changed in place, so the stream takes the shifted tempo instead of the
    // file's. A new offset reaches the tempo already in force only through
    // SoundCanvasTempoChanged.
    case MIDI_EVENT_TEMPO: event->param = SynthTempo(event->param, f->Tempo_Tag); break;
    case MIDI_EVENT_SYSTEM:
      // The exchange lets the first reset see false and pass; later ones see true and are dropped
      // without arming the timer. OpenSoundCanvasStream clears the flag for the next song.
      if (player->SoundCanvasResetted.exchange(true))
        keep = false;
      else
        ArmSoundCanvasTimer(*f);
      break;
    case MIDI_EVENT_SYSTEMEX: ArmSoundCanvasTimer(*f); break;
    default: break;
  }
  return keep;
}

void TMidiPlayer::SetupMidiFont() {
  MidiOutputError.clear();
  if (!AudioPlayer || !AudioPlayer->BASSIsOK) {
    MidiOutputError = QStringLiteral("AudioPlayer BASS is NOT OK!!!!!");
    return;
  }
  const QString file = (form_ ? form_->ApplicationPath : QString()) + QStringLiteral("basssynth.dll");
  if (!QFileInfo::exists(file)) {
    MidiOutputError = QStringLiteral("basssynth.dll nicht gefunden");
    return;
  }
  const HSOUNDFONT font = BASS_MIDI_FontInit(file.utf16(), BASS_UNICODE);
  if (!font) {
    MidiOutputError = QStringLiteral("BASS_MIDI_FontInit failed: ") + QString::number(BASS_ErrorGetCode());
    return;
  }
  // Preset -1 takes all presets of the font, placed from bank 0 on.
  const BASS_MIDI_FONT fonts{font, -1, 0};
  // Handle 0 sets the default fonts. The song's streams are given no font of their own in
  // OpenSoundCanvasStream, so they depend on this call.
  if (!BASS_MIDI_StreamSetFonts(0, &fonts, 1)) MidiOutputError = QStringLiteral("BASS_MIDI_StreamSetFonts #1 failed !");
  // Handle 0 would name the default fonts: without a stream there is none to set.
  if (MidiFontStream == 0 || !BASS_MIDI_StreamSetFonts(MidiFontStream, &fonts, 1))
    AppendLine(MidiOutputError, QStringLiteral("BASS_MIDI_StreamSetFonts #2 failed !"));
  MidiSoundFont = font;
  // A repeated set-up replaces the live stream, so the earlier one is freed before its handle is
  // overwritten.
  if (MidiFontStream) BASS_StreamFree(MidiFontStream);
  MidiFontStream = BASS_MIDI_StreamCreate(16, 0, 1);
  if (!MidiFontStream) {
    AppendLine(MidiOutputError, QStringLiteral("BASS_MIDI_StreamCreate failed !"));
  } else if (BASS_ChannelPlay(MidiFontStream, false)) {
    SoundCanvas = true;
  } else {
    AppendLine(MidiOutputError, QStringLiteral("BASS_ChannelPlay(MidiFontStream) failed !"));
  }
}

void TMidiPlayer::AddSoftSynthDevice() {
  TDeviceList synth;
  synth.VudovoSynth = true;
  synth.DeviceID = 99;
  synth.DeviceName = QStringLiteral("QZ-Synth");
  // The counter, not the size of the vector, marks the end of the list. With a count of 0 and
  // three old entries left, the synthesizer overwrites entry 0 and the count becomes 1.
  const auto at = static_cast<size_t>(std::max(MidiOutputDevListElm, 0));
  if (MidiOutputDevList.size() <= at) MidiOutputDevList.resize(at + 1);
  MidiOutputDevList[at] = synth;
  MidiOutputDevListElm = static_cast<int>(at) + 1;
}

void TMidiPlayer::SoundCanvasEvent(DWORD Chan, DWORD Event, DWORD Param) {
  // A success does not clear the code, so it keeps telling the last failure.
  if (!BASS_MIDI_StreamEvent(SoundCanvasStream, Chan, Event, Param)) SoundCanvasErrorCode = BASS_ErrorGetCode();
}

void TMidiPlayer::SoundCanvasVibrato() {
  for (DWORD c = 0; c < 16; ++c) SoundCanvasEvent(c, MIDI_EVENT_VIBRATO_RATE, 36);
}

void TMidiPlayer::SoundCanvasTranspose(int Semitones) {
  // The event counts from 100 as no transposition: -3 semitones become 97 and 12 become 112.
  // Clamping first keeps the unsigned parameter within 0 to 200.
  const auto param = static_cast<DWORD>(std::clamp(Semitones, -100, 100) + 100);
  for (DWORD c = 0; c < 16; ++c) SoundCanvasEvent(c, MIDI_EVENT_TRANSPOSE, param);
}

void TMidiPlayer::OpenSoundCanvasStream(const QString& FileName, DWORD Flags) {
  // The old stream goes first, so a failure below leaves the song without a stream and
  // SoundCanvasInUse false.
  FreeSoundCanvasStream();
  const HSTREAM stream = BASS_MIDI_StreamCreateFile(false, FileName.utf16(), 0, 0, BASS_UNICODE | Flags, 1);
  if (!stream) {
    SoundCanvasErrorCode = BASS_ErrorGetCode();
    return;
  }
  SoundCanvasStream = stream;
  // Must directly follow the library call it judges, because the library keeps only the latest
  // error. These failures are recorded but do not give up the stream.
  auto check = [this](bool ok) {
    if (!ok) SoundCanvasErrorCode = BASS_ErrorGetCode();
  };
  const QWORD bytes = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  check(bytes != static_cast<QWORD>(-1));
  SoundCanvasBytes = bytes == static_cast<QWORD>(-1) ? 0 : bytes;
  const double seconds = BASS_ChannelBytes2Seconds(stream, SoundCanvasBytes);
  check(seconds >= 0);
  SoundCanvasLength = seconds > 0 ? static_cast<int>(seconds * 1000) : 0;
  check(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 0.7f));
  SoundCanvasVolumes.fill(-1);
  SoundCanvasOffset = 0;
  SoundCanvasVibrato();
  // Cleared before the filter is attached, so that the first reset the filter meets in this stream
  // passes.
  SoundCanvasResetted = false;
  check(BASS_MIDI_StreamSetFilter(stream, true, SoftSynthEventFilter, nullptr));
  if (form_) {
    // The tag returns to waiting before the timer is enabled, so a due mark left by an earlier
    // song does not set off the effects.
    form_->SoundCanvasTimerTag = 0;
    if (form_->SoundCanvasTimer) form_->SoundCanvasTimer->SetEnabled(true);
  }
  // Set last, because Play, StopMidiPart and MoveToPosition use the stream on the strength of this
  // flag.
  SoundCanvasInUse = true;
}

QString TMidiPlayer::SoundCanvasFailureText(bool german) const {
  const int code = SoundCanvasErrorCode;
  if (code == BASS_ERROR_FILEFORM)
    return german ? QStringLiteral("Der eingebaute Synthesizer kann diese Mididatei nicht lesen.")
                  : QStringLiteral("The built-in synthesizer cannot read this midi file.");
  return (german ? QStringLiteral("Der eingebaute Synthesizer kann diese Mididatei nicht spielen: ")
                 : QStringLiteral("The built-in synthesizer cannot play this midi file: ")) +
         tvp::audioengine::BassErrorText(code, german);
}

void TMidiPlayer::FreeSoundCanvasStream() {
  // The flag falls before the handle is taken, and the exchange leaves 0 behind, so a second call
  // has nothing to free.
  SoundCanvasInUse = false;
  // Once the stream is freed its filter is not called again.
  if (const HSTREAM stream = SoundCanvasStream.exchange(0)) BASS_StreamFree(stream);
}

void TMidiPlayer::ReleaseSynthesizer() {
  FreeSoundCanvasStream();
  if (MidiFontStream) {
    BASS_ChannelStop(MidiFontStream);
    BASS_StreamFree(MidiFontStream);
  }
  // SetupMidiFont tests this handle against 0; a stale one would be given fonts and freed a second
  // time.
  MidiFontStream = 0;
  MidiSoundFont = 0;
  SoundCanvas = false;
}

void TMidiPlayer::ReopenSoundCanvasStream() {
  if (!form_) return;
  TMainForm& f = *form_;
  if (!f.MidiFileLoaded || f.MidiRouteElements < 1 || !f.MidiRouting[0].VudovoSynth) return;
  OpenSoundCanvasStream(f.MidiFileName);
  if (!SoundCanvasInUse) return;
  // The seek plays the file's set-up up to the position through the filter (tempo offset, mutes).
  SeekSoundCanvas(TimePosition);
  // A new stream starts untransposed, so 0 needs no event. The transposition follows the seek and
  // so comes after the set-up events that the seek replays.
  if (f.Transpose_Tag != 0) SoundCanvasTranspose(f.Transpose_Tag);
}

DWORD TMidiPlayer::ReadSoundCanvasPosition() {
  const HSTREAM stream = SoundCanvasStream;
  const DWORD state = BASS_ChannelIsActive(stream);
  // In any other state TimePosition keeps its last value. While playing, a stream at 12.5 s with
  // an offset of -400 gives 12100.
  if (state == BASS_ACTIVE_PLAYING) {
    const double seconds = BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE));
    if (seconds >= 0) TimePosition = static_cast<int>(seconds * 1000) + SoundCanvasOffset;
  }
  return state;
}

void TMidiPlayer::SeekSoundCanvas(int Position) {
  const HSTREAM stream = SoundCanvasStream;
  // The seek replays the file's tempos through the filter: the stream's time is the song's again.
  SoundCanvasOffset = 0;
  const QWORD bytes = BASS_ChannelSeconds2Bytes(stream, Position / 1000.0);
  if (bytes == static_cast<QWORD>(-1) || !BASS_ChannelSetPosition(stream, bytes, BASS_POS_BYTE))
    SoundCanvasErrorCode = BASS_ErrorGetCode();
}

void TMidiPlayer::SoundCanvasTempoChanged(int OldPosition, int NewPosition) {
  if (!SoundCanvasInUse) return;
  // The filter shifts the file's tempo in force by the new offset from here on.
  SoundCanvasEvent(0, MIDI_EVENT_TEMPO, MIDI_TEMPO_FILE);
  // Offsets add up over several tempo changes. When the song is re-timed from 60000 to 50000, the
  // offset falls by 10000, and the stream, still at 60 s, then reads as 50000.
  SoundCanvasOffset += NewPosition - OldPosition;
}

void TMainForm::SoundCanvasTimerTimer() {
  int due = 1;
  // While the tag is still 0 the timer keeps running and looks again at its next tick.
  if (!SoundCanvasTimerTag.compare_exchange_strong(due, 0)) return;
  // The effects are sent once per opened stream: a later system-exclusive message may raise the
  // tag again, but the timer stays off until OpenSoundCanvasStream enables it.
  SoundCanvasTimer->SetEnabled(false);
  if (!MidiPlayer || MidiPlayer->SoundCanvasStream == 0) return;
  // Sent from the timer and not from the filter, which sees an event before the stream applies it.
  // A system reset puts the channels back to their defaults, so the vibrato set at opening has to
  // be sent again after it.
  MidiPlayer->SoundCanvasEvent(0, MIDI_EVENT_REVERB_MACRO, 0x8004);
  MidiPlayer->SoundCanvasEvent(0, MIDI_EVENT_REVERB_LEVEL, 130);
  MidiPlayer->SoundCanvasVibrato();
}
