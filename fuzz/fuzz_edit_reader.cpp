// Feeds arbitrary bytes to the song-entry editor's own MIDI reader as opening
// a file does (tracks, routing texts, tempo and meter lists, zones, the routing
// grid), then checks bar positions of the page-time grid against the zones.
// Its corpus (corpus/edit_reader) holds the reader's own cases; the corpus of
// the song model's decoder (corpus/midi) serves it as well.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "FuzzSupport.h"

namespace {

struct TRig {
  TRig() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TARVO_SETTINGS", (folder.path() + QStringLiteral("/settings.ini")).toLocal8Bit());
    tvp::fuzz::SilenceMessages();
    app = new QApplication(argc, argv);
    main = new TMainForm();
    main->SetupTimer->SetEnabled(false);
    main->MidiRouteElements = 2;
    editor = new TEditForm(main);
    editor->RemoteControl = true;
    file = folder.path() + QStringLiteral("/song.mid");
  }
  int argc = 1;
  char arg0[5] = "fuzz";
  char* argv[2] = {arg0, nullptr};
  QTemporaryDir folder;
  QApplication* app = nullptr;
  TMainForm* main = nullptr;
  TEditForm* editor = nullptr;
  QString file;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TRig rig;
  TEditForm& e = *rig.editor;
  {
    QFile out(rig.file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  // The last byte chooses whether routing texts are looked for and applied.
  e.SearchForMetaRouting = size && (data[size - 1] & 1);
  e.MetaRoutingResponse = size && (data[size - 1] & 2);
  try {
    if (!e.OpenFile(rig.file)) return 0;
  } catch (const EMidiError&) {
    return 0;
  }
  for (const char* text : {"1", "2.2.2", "9999.99.99999", "0.0.0", "65535.255.65535"})
    e.NormalizeBarPosition(QString::fromLatin1(text));
  e.SG_ScrollTimesCellEditDone_BarToNumber(QStringLiteral("12.3.240"));
  e.FreeMidiData();
  return 0;
}
