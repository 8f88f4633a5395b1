// Starting, stopping and positioning the MIDI player, and the quick start
// that sends a song's set-up messages before its first note.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "app/TVP_Main.h"
#include "platform/midi/MidiOutput.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"

namespace {

// Reset messages of the quick start, as the bytes after F0.
constexpr std::string_view kResetMessages[] = {
    std::string_view("\x7E\x7F\x09\x01\xF7", 5),                  // General MIDI system on
    std::string_view("\x7E\x7F\x09\x03\xF7", 5),                  // General MIDI 2 system on
    std::string_view("\x41\x10\x42\x12\x40\x00\x7F\x00\x41\xF7", 10),  // GS reset
    std::string_view("\x26\x7B\x0E\x00\x01\xF7", 6),              // reset of manufacturer 26H
    std::string_view("\x43\x10\x4C\x00\x00\x7E\x00\xF7", 8),      // XG system on
};

bool IsResetMessage(std::string_view data) {
  return std::find(std::begin(kResetMessages), std::end(kResetMessages), data) != std::end(kResetMessages);
}

bool IsBankSelect(uint8_t command, uint8_t controller) {
  return command >= 0xB0 && command <= 0xBF && (controller == 0 || controller == 32);
}

int LastTrack(const TMainForm& f) {
  return std::min<int>(f.NumberOfSourceTracks, static_cast<int>(f.MidiTrack.size()) - 1);
}

}  // namespace

bool TMidiPlayer::OpenRoutes() {
  TMainForm& f = *form_;
  for (int r = 0; r < std::min(f.MidiRouteElements, 9); ++r) {
    TMidiRouting& route = f.MidiRouting[r];
    if (route.VudovoSynth) continue;
    if (!route.OutputComp || !route.OutputComp->Open()) return false;
  }
  return true;
}

void TMidiPlayer::SwitchPlayTimers(bool on) {
  TMainForm& f = *form_;
  if (f.BeatLEDChanger) f.BeatLEDChanger->SetEnabled(on);
  if (f.BeatLEDTimer) f.BeatLEDTimer->SetEnabled(on);
  PatchNameUpdateTimer->SetEnabled(on);
}

void TMidiPlayer::ClearMeters() {
  for (TMeterEntry& m : RMSValue) {
    m.Level = 0;
    m.NotesOn = 0;
    m.Peak = 0;
  }
}

void TMidiPlayer::Play() {
  TMainForm& f = *form_;
  // The synthesizer cannot sound on an output that went away.
  if (SoundCanvasInUse && AudioPlayer && AudioPlayer->OutputLost()) {
    AudioPlayer->ShowOutputLost(false);
    return;
  }
  // Nor can a route whose server went away.
  if (const int lost = LostRoute(); lost >= 0) {
    ShowRouteLost(lost, false);
    return;
  }
  if (!OpenRoutes()) return;
  if (f.NumberOfSourceTracks == 0) {
    SwitchPlayTimers(false);
    return;
  }
  const int position = TimePosition;
  for (int t = 0; t <= LastTrack(f) && t < f.NumberOfSourceTracks; ++t) f.MidiTrack[t].TrkLastVolPos = position;
  ClearMeters();
  SwitchPlayTimers(true);
  if (SoundCanvasInUse) {
    // The synthesizer plays from where its stream stands; a resume sets up
    // the channels' vibrato again.
    if (BASS_ChannelPlay(SoundCanvasStream, false)) {
      if (position > 100) SoundCanvasVibrato();
    } else {
      SoundCanvasErrorCode = BASS_ErrorGetCode();
    }
  }
  StartTime = StopWatchMs() - position;
  MidiPlayerThread.Tag = 0;
  State = stPlaying;
}

int TMidiPlayer::StopMidiPart(int& failedRoute) {
  TMainForm& f = *form_;
  // The synthesizer's stream stops with the player, also at the song's end, so
  // that its filter no longer reads the song once the player has stopped.
  if (SoundCanvasInUse) BASS_ChannelStop(SoundCanvasStream);
  MidiPlayerThread.Tag = 99;
  WaitForTickEnd();
  // Controllers 120 and 123 on every routed channel, paced per port: 15 ms
  // after the 6th pair and after every 5th pair after that.
  std::array<int, 9> counters{};
  int firstError = tvp::midi::kMidiNoError;
  auto silence = [&](int route, int channel) {
    for (uint8_t controller : {uint8_t(120), uint8_t(123)}) {
      const int error = SendShort(route, static_cast<uint8_t>(0xB0 + channel), controller, 0);
      // A route that went away with its server has nothing left to silence.
      if (error && !firstError && !RouteLost(route)) {
        firstError = error;
        failedRoute = route;
      }
    }
    counters[route] += 2;
    if (counters[route] > 10) {
      clock_->Sleep(15);
      counters[route] -= 10;
    }
  };
  const int last = std::min<int>(f.NumberOfSourceTracks, static_cast<int>(f.MidiTrack.size())) - 1;
  for (int t = 0; t <= last; ++t) {
    const TMyTrack& track = f.MidiTrack[t];
    const int channel = track.TrkMidiChannel;
    const int first = channel == 16 ? 0 : channel;
    const int end = channel == 16 ? 15 : channel;
    if (first < 0 || end > 15) continue;
    for (int c = first; c <= end; ++c)
      for (int r = 1; r <= 9; ++r)
        if (track.TrkOutput[r]) silence(r - 1, c);
  }
  ClearMeters();
  State = stStopped;
  return firstError;
}

void TMidiPlayer::Stop() {
  TMainForm& f = *form_;
  if (State == stPlaying) {
    SwitchPlayTimers(false);
    int failedRoute = -1;
    // The MIDI part parks the thread first. Every route is silenced and the
    // player stopped before a refusal is raised.
    if (const int error = StopMidiPart(failedRoute)) RaiseSendError(failedRoute, error);
    return;
  }
  // A second stop rewinds.
  TimePosition = 0;
  for (int t = 0; t <= LastTrack(f); ++t) f.MidiTrack[t].TrkPlayEvent = f.MidiTrack[t].TrkFirstEvent;
  for (int t = 1; t < f.NumberOfSourceTracks; ++t) f.DisplayPatchName(t);
  State = stStopped;
}

void TMidiPlayer::PlayToFirstNote() {
  TMainForm& f = *form_;
  if (!f.MidiFileWithNotes) return;
  // A route that went away gets nothing; Play says why.
  if (LostRoute() >= 0 || !OpenRoutes()) return;
  const int routes = std::min(f.MidiRouteElements, 9);
  int k = 0;  // channel messages sent, for the pacing
  // Sends one set-up event of the track to its routes, with its pause.
  auto sendSetUp = [&](int t, const TypMidiEvent& ev) {
    const TMyTrack& track = f.MidiTrack[t];
    const uint8_t command = ev.Command;
    if (command <= 0xEF) {
      const uint8_t data1 = ev.Value[0];
      const uint8_t data2 = ev.Value[1];
      bool sent = false;
      for (int r = 1; r <= routes; ++r) {
        if (!track.TrkOutput[r]) continue;
        if (IsBankSelect(command, data1) && f.MidiRouting[r - 1].MSWavetable) continue;
        SendMidiData(r - 1, command, data1, data2);
        sent = true;
      }
      if (sent && ++k > 11) {
        clock_->Sleep(f.QS_DelayFor10Events);
        k -= 10;
      }
    } else if (command == 0xF0 || command == 0xF7) {
      bool sent = false;
      for (int r = 1; r <= routes; ++r) {
        const TMidiRouting& route = f.MidiRouting[r - 1];
        if (!track.TrkOutput[r] || route.VudovoSynth || route.MSWavetable) continue;
        // A message the port refuses is reported as in play; the set-up goes
        // on without it, and without its pause.
        const int size = static_cast<int>(ev.Meta.size());
        if (const int error = SendLong(r - 1, command, ev.Meta.data(), size)) {
          ReportSysexRefused(t, r - 1, error, size + 1);
          continue;
        }
        sent = true;
      }
      if (!sent) return;
      if (command == 0xF0 && f.QS_SysexDelay > 0 && IsResetMessage(ev.Meta.view()))
        clock_->Sleep(f.QS_SysexDelay);
      else
        clock_->Sleep((ev.DLength + 1) / 2);
    }
  };
  // Millisecond j takes every track's events before j, so the set-up goes
  // out in time order across the tracks. The walk goes straight on to the
  // next millisecond in which a track has an event waiting: a first note far
  // into the song costs no empty rounds.
  const int last = LastTrack(f);
  for (int64_t j = 1; j <= f.FirstNoteTimePos;) {
    int64_t nextDue = INT64_MAX;
    for (int t = 0; t <= last; ++t) {
      TMyTrack& track = f.MidiTrack[t];
      PtrMidiEvent ev = track.TrkPlayEvent;
      if (!ev) continue;
      bool atNote = false;
      while (ev->TimePosition < j) {
        if (ev->DLength > 0) {
          // A note ends the set-up of this track; it stays the cursor.
          atNote = ev->Command < 0xA0;
          if (atNote) break;
          sendSetUp(t, *ev);
        }
        if (!ev->NextEvent) break;
        ev = ev->NextEvent;
      }
      track.TrkPlayEvent = ev;
      // A track at its note or at its last event has nothing more to send.
      if (!atNote && ev->NextEvent) nextDue = std::min<int64_t>(nextDue, ev->TimePosition + int64_t(1));
    }
    j = std::max(j + 1, nextDue);
  }
  if (k > 0) clock_->Sleep(k);
  const int start = f.FirstNoteTimePos - f.PreRollYamahaMotif;
  MoveToPosition(start > 0 ? start : f.FirstNoteTimePos);
  if (!f.HurryUpLoading) clock_->Sleep(10);
}

void TMidiPlayer::MoveToPosition(int NewPosition) {
  TMainForm& f = *form_;
  if (NewPosition > SongLength) return;
  if (NewPosition == TimePosition && NewPosition >= 1) return;

  TMyTrack& clock = f.MidiClockTrack;
  if (PtrMidiEvent ev = clock.TrkFirstEvent) {
    if (NewPosition != 0 && ev->NextEvent) {
      ev = ev->NextEvent;
      while (ev->TimePosition < NewPosition && ev->NextEvent) ev = ev->NextEvent;
    }
    clock.TrkPlayEvent = ev;
  }
  if (f.NumberOfSourceTracks < 1) return;

  const int oldPosition = TimePosition;
  const int last = LastTrack(f);
  std::vector<PtrMidiEvent> lastPatches(static_cast<size_t>(std::max(last + 1, 0)), nullptr);
  for (int i = 0; i <= last; ++i) {
    TMyTrack& track = f.MidiTrack[i];
    PtrMidiEvent ev = track.TrkFirstEvent;
    if (!ev) continue;
    // The cursor goes to the first event at or after the new position; the
    // programs before it are taken, nothing is sent.
    while (ev->NextEvent && ev->TimePosition < NewPosition) {
      if (ev->Command >= 0xC0 && ev->Command <= 0xCF) {
        track.TrkPatchNumber = static_cast<int8_t>(ev->Value[0]);
        lastPatches[i] = ev;
      }
      ev = ev->NextEvent;
    }
    track.TrkPlayEvent = ev;
  }
  ShowJumpPatchNames(oldPosition, NewPosition, lastPatches);
  TimePosition = NewPosition;
  if (SoundCanvasInUse) SeekSoundCanvas(NewPosition);
}

void TMidiPlayer::ShowJumpPatchNames(int oldPosition, int newPosition, const std::vector<PtrMidiEvent>& lastPatches) {
  TMainForm& f = *form_;
  if (!MixerForm) return;
  const int last = std::min<int>(f.NumberOfSourceTracks - 1, static_cast<int>(lastPatches.size()) - 1);
  for (int i = 1; i <= std::min(last, TMixerForm::kStrips); ++i) {
    const PtrMidiEvent lp = lastPatches[i];
    if (!lp) continue;
    const TMyTrack& track = f.MidiTrack[i];
    bool changed = false;
    if (oldPosition > newPosition) {
      // Backwards: a program change between the new cursor and the old position.
      for (PtrMidiEvent ev = track.TrkPlayEvent; ev && ev->NextEvent && ev->TimePosition < oldPosition;
           ev = ev->NextEvent)
        if (ev->Command >= 0xC0 && ev->Command <= 0xCF) {
          changed = true;
          break;
        }
    } else {
      changed = lp->TimePosition >= oldPosition;
    }
    if (changed && track.TrkTrackName.isEmpty()) MixerForm->L_Patch[i]->setText(f.PatchName(i));
  }
}
