// What the MIDI player tells the performer about its routes: a route whose
// port went away with its sound server stops the song, and a system-exclusive
// message that a port refused (a bulk dump larger than it carries at once) is
// shown once per song while the rest of the song plays on.
#include <QMetaObject>
#include <algorithm>

#include "app/TVP_Main.h"
#include "platform/midi/MidiOutput.h"
#include "platform/ui/Messages.h"
#include "playback/TVP_MidiPlayer.h"

namespace {

// Both texts are read as UTF-8, which the umlauts in the German literals need.
QString Lang(bool german, const char* de, const char* en) { return QString::fromUtf8(german ? de : en); }

}  // namespace

// Takes a 0-based route. An index outside the routes in use gives false, and so does a synthesizer
// route, which is skipped before its port is looked at.
bool TMidiPlayer::RouteLost(int route) const {
  const TMainForm& f = *form_;
  if (route < 0 || route >= std::min(f.MidiRouteElements, 9)) return false;
  const TMidiRouting& r = f.MidiRouting[route];
  return !r.VudovoSynth && r.OutputComp && r.OutputComp->Lost();
}

int TMidiPlayer::LostRoute() const {
  const TMainForm& f = *form_;
  const int last = std::min<int>(f.NumberOfSourceTracks, static_cast<int>(f.MidiTrack.size()) - 1);
  for (int r = 0; r < std::min(f.MidiRouteElements, 9); ++r) {
    if (!RouteLost(r)) continue;
    // A lost route counts only when some track is sent to it, so an unused one does not keep Play
    // from starting. Routes are 0-based here while TrkOutput is read from 1: route 0 is
    // TrkOutput[1].
    for (int t = 0; t <= last; ++t)
      if (f.MidiTrack[t].TrkOutput[r + 1]) return r;
  }
  return -1;
}

QString TMidiPlayer::RouteLabel(int route) const {
  // The index is not checked here, so callers must pass a route that exists.
  const TMidiRouting& r = form_->MidiRouting[route];
  const QString port = Lang(form_->GermanLanguage, "Port \"%1\"", "port \"%1\"").arg(r.OutputName);
  // Both names go in with a single arg call, so a "%2" inside an instrument name stays plain text
  // instead of being filled with the port.
  return r.Instrument.isEmpty() ? port : QStringLiteral("\"%1\" (%2)").arg(r.Instrument, port);
}

void TMidiPlayer::ShowRouteLost(int route, bool stopped) const {
  const bool german = form_->GermanLanguage;
  const QString what = stopped ? Lang(german, "daher wurde der Song gestoppt.", "so the song was stopped.")
                               : Lang(german, "daher kann nichts abgespielt werden.", "so nothing can be played.");
  tvp::ui::ShowMessage(Lang(german, "Die MIDI-Route %1 ist weggefallen (wurde der Sound-Server beendet?), ",
                            "The MIDI route %1 has gone away (did the sound server stop?), ")
                           .arg(RouteLabel(route)) +
                       what + QStringLiteral("\r\n") +
                       Lang(german,
                            "Sobald der Server wieder da ist, nimmt das nächste Abspielen oder Laden die Route "
                            "wieder auf.",
                            "Once the server is back, the next Play or Load takes the route up again."));
}

void TMidiPlayer::ReportSysexRefused(int track, int route, int error, int bytes) {
  // The exchange tests and sets the flag in one step: when two threads report at once, one goes on
  // and the other returns.
  if (SysexRefusalReported.exchange(true)) return;
  // Queued even when the caller is already on the user-interface thread, so a tick or the quick
  // start goes on without waiting for the dialog. The numbers are copied into the call, while the
  // route's name is looked up when the message is built.
  QMetaObject::invokeMethod(
      this, [this, track, route, error, bytes] { ShowSysexRefused(track, route, error, bytes); },
      Qt::QueuedConnection);
}

void TMidiPlayer::ShowSysexRefused(int track, int route, int error, int bytes) const {
  // A route that went away stops the song and says so itself.
  if (!form_ || RouteLost(route)) return;
  const bool german = form_->GermanLanguage;
  QString text;
  // A message over the port's size limit gets its own text without an error number. The byte count
  // comes from the caller; PlayToFirstNote passes the data size plus one for the leading byte.
  if (error == tvp::midi::kMidiErrTooLarge)
    text = Lang(german,
                "Fehler: Die MIDI-Route %1 kann die System-Exclusive-Meldung von %2 Bytes in Spur %3 nicht auf "
                "einmal übertragen, daher wurde sie nicht gesendet. Der Song spielt ohne sie weiter.",
                "Error: the MIDI route %1 cannot carry the system-exclusive message of %2 bytes on track %3 at "
                "once, so it was not sent. The song plays on without it.")
               .arg(RouteLabel(route), QString::number(bytes), QString::number(track));
  else
    text = Lang(german,
                "Fehler: Die MIDI-Route %1 hat die System-Exclusive-Meldung von %2 Bytes in Spur %3 abgelehnt "
                "(Fehler %4), daher wurde sie nicht gesendet. Der Song spielt ohne sie weiter.",
                "Error: the MIDI route %1 refused the system-exclusive message of %2 bytes on track %3 (error %4), "
                "so it was not sent. The song plays on without it.")
               .arg(RouteLabel(route), QString::number(bytes), QString::number(track), QString::number(error));
  tvp::ui::MessageDlg(text, tvp::ui::TMsgDlgType::mtError, tvp::ui::mbOK, tvp::ui::mbOK);
}

void TMainForm::StopForLostMidiRoute(int Route) {
  // Stopping can raise when another port refuses its silencing messages. That error is dropped
  // here so that the performer still learns about the lost route.
  try {
    TS_StopClick();
  } catch (...) {
  }
  if (MidiPlayer) MidiPlayer->ShowRouteLost(Route, true);
}
