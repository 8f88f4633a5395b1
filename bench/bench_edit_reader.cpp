// The song-entry editor's MIDI reader on a format-1 file whose first track
// holds a tempo event and many system-exclusive events, one per tick, which
// its closing step moves into track 1 (2,001 notes) by tick. Time per read and
// the peak memory of one read, over growing numbers of events.
#include <benchmark/benchmark.h>

#include <memory>

#include "PeakMemory.h"
#include "WindowBenchMain.h"
#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "support/SmfWriter.h"

namespace {

tvp::test::TBytes SysexSong(int sysexCount) {
  tvp::test::TSmfFile smf(1, 480);
  tvp::test::TSmfTrack& conductor = smf.AddTrack().Tempo(0, 500000);
  for (int i = 1; i <= sysexCount; ++i) conductor.Sysex(static_cast<uint32_t>(i), {0x7E, 0xF7});
  tvp::test::TSmfTrack& notes = smf.AddTrack();
  for (uint32_t i = 0; i < 2001; ++i) notes.Note(i * 10, 0, 60, 100, 5);
  return smf.Bytes();
}

void BM_EditReaderConductorSysex(benchmark::State& state) {
  const tvp::test::TBytes bytes = SysexSong(static_cast<int>(state.range(0)));
  auto form = std::make_unique<TMainForm>();
  form->SetupTimer->SetEnabled(false);
  auto* editor = new TEditForm(form.get());
  editor->SourceData = bytes;
  state.counters["peak_MB"] = tvp::bench::PeakRiseMB([&] { editor->ParseMidiFile(); });
  for (auto _ : state) editor->ParseMidiFile();
  state.counters["file_KB"] = static_cast<double>(bytes.size()) / 1024.0;
  state.counters["track1_events"] = editor->MidiTrack[1].TrkEventCounter;
  delete editor;
}
BENCHMARK(BM_EditReaderConductorSysex)->Arg(20000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunWindowBenchmarks(argc, argv); }
