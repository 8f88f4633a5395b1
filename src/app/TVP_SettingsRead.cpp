// The settings reads of the main window's creation, in catalogue order, with
// their defaults, clamps and mappings.
#include <QGuiApplication>
#include <QScreen>

#include "app/TVP_Main.h"

namespace {
// Stored counts of lyric marker texts above this are taken as damaged.
constexpr int kMaxMarkerTexts = 100;
constexpr TAlphaColor kOpaque = 0xFF000000;
constexpr int kDesignWidth = 1024;  // the window's designed client width
// The lyrics sizes the options offer.
constexpr int kLeastLyricsSize = 8, kMostLyricsSize = 72;
// The panels left and right of the middle (15 each) and the splitter (8).
constexpr int kBesideListAndLyrics = 38;
// A number column wider than the widest number with its mark would push the
// names out of a narrow list; a name column narrower than this shows no name.
constexpr int kMostNumberColumn = 100, kLeastNameColumn = 60;
}

int SoloDimmerFromIndex(int index) {
  return (index >= 1 && index <= 6) ? (index + 3) * 10 / 4 : 0;
}

int QuickStartPeakFromIndex(int index) {
  static constexpr int kPeaks[] = {8192, 5461, 3276, 1927, 1024, 330};
  return (index >= 0 && index <= 5) ? kPeaks[index] : 3200;
}

void TMainForm::FormCreate_ReadSettings() {
  const auto B = [this](const char* name, bool def) { return ReadBoolFromUserRegistry(QString::fromLatin1(name), def); };
  const auto I = [this](const char* name, int def) { return ReadIntFromUserRegistry(QString::fromLatin1(name), def); };
  const auto S = [this](const char* name, const QString& def = QString()) {
    return ReadStrFromUserRegistry(QString::fromLatin1(name), def);
  };
  const auto C = [this](const char* name, TAlphaColor def) {
    return static_cast<TAlphaColor>(ReadIntFromUserRegistry(QString::fromLatin1(name), static_cast<int>(def)));
  };
  // An integer value brought into the range the program can show or play; a
  // value typed by hand outside it takes the nearest end.
  const auto R = [&I](const char* name, int def, int least, int most) { return std::clamp(I(name, def), least, most); };
  // A colour the window paints text or ground in: a value stored without its
  // alpha byte (a plain RGB number) would be transparent.
  const auto Shown = [&C](const char* name, TAlphaColor def) { return C(name, def) | kOpaque; };

  // The display runs ahead of the sound by this much; behind it, the beat shown
  // before the song's first beat would count back from measure 1.
  DisplayLatency = R("DisplayLatency", 30, 0, kMaxDisplayShiftMs);
  NeskoSpezial = B("NeskoSpezial", false);
  AudioTrackNameBass = S("AudioTrackNameBass", QStringLiteral("bass"));
  AudioTrackNameDrums = S("AudioTrackNameDrums", QStringLiteral("drums"));
  AudioTrackNamesOrganized = B("AudioTrackNamesOrganized", NeskoSpezial);
  if (NeskoSpezial) {
    AudioTrackNamesList = {QStringLiteral("melody"), QStringLiteral("multi"),   QStringLiteral("drums"),
                           QStringLiteral("bass"),   QStringLiteral("chor"),    QStringLiteral("sorvane"),
                           QStringLiteral("nesko"),  QStringLiteral("2.stimme"), QStringLiteral("solo")};
  } else {
    const QString names = S("AudioTrackNamesList");
    AudioTrackNamesList = names.isEmpty() ? QStringList() : names.split(QLatin1Char('\t'));
  }
  if (AudioTrackNamesList.isEmpty()) AudioTrackNamesOrganized = false;
  MuteChoir = B("MuteChoir", false);
  MuteVoices = B("MuteVoices", false);
  for (const char* n : {"PMFunc_MuteChoir", "PMFunc_MuteVoices", "PMFunc_Sep3"})
    MenuItem(QString::fromLatin1(n))->setVisible(NeskoSpezial);
  MenuItem(QStringLiteral("PMFunc_MuteChoir"))->setChecked(MuteChoir);
  MenuItem(QStringLiteral("PMFunc_MuteVoices"))->setChecked(MuteVoices);
  BassStrIndex = I("BassStrIndex", 1);
  DrumsStrIndex = I("DrumsStrIndex", 1);
  IgnoreMSWavetableSynth = B("IgnoreMSWavetableSynth", true);
  SortRemoveDoubles = B("SortRemoveDoubles", false);
  ShowBeatLEDs = B("ShowBeatLEDs", true);
  MMEDeviceName = S("MMEDeviceName");
  MMEPlaybackBuffer = I("MMEPlaybackBuffer", 300);
  if (MMEPlaybackBuffer > 500 || MMEPlaybackBuffer < 0) MMEPlaybackBuffer = 500;
  AutoPlay = B("AutoPlay", false);
  BlockTrackBar = B("BlockTrackBar", true);
  // Seconds counted down in the beat display; after an hour no next song would start in a show.
  SongChainPause = R("SongChainPause", 0, 0, 3600);
  for (int n = 1; n <= 9; ++n)
    DefaultMIDIRoute[n] = ReadBoolFromUserRegistry(QStringLiteral("DefaultMIDIRoute%1").arg(n), n == 1);
  UseDefaultMidiRouting = B("UseDefaultMidiRouting", false);
  // A size outside the size classes would size the list to nothing or to
  // billions of rows: take the nearest class.
  MaxEntries = NearestListSize(I("MaxEntries", 500));
  MidiClockVostrelAdjust = I("MidiClockVostrelAdjust", 1);
  MidiClockOutput = I("MidiClockOutput", 0);
  MidiDefaultPostRollTime = R("MidiDefaultPostRollTime", 2600, 0, 60000);
  for (int n = 1; n <= 9; ++n) {
    TMidiRouting& slot = MidiRouteLoad[n - 1];
    slot.Delay = std::clamp(ReadIntFromUserRegistry(QStringLiteral("MidiOutputDelay%1").arg(n), 0),
                            -kMaxDisplayShiftMs, kMaxDisplayShiftMs);
    slot.Instrument = ReadStrFromUserRegistry(QStringLiteral("MidiOutputName%1").arg(n), QString());
    if (slot.Instrument.isEmpty())
      slot.Instrument = (GermanLanguage ? QStringLiteral("MIDI-Ausgang ") : QStringLiteral("MIDI output ")) +
                        QString::number(n);
    slot.OutputName = ReadStrFromUserRegistry(QStringLiteral("MidiOutputPort%1").arg(n), QString());
  }
  KeyboardFormLeft = I("KeyboardFormLeft", -9999);
  KeyboardFormTop = I("KeyboardFormTop", -9999);
  CheckFormPosition(KeyboardFormLeft, KeyboardFormTop);
  MainFormMaximized = B("MainFormMaximized", false);
  MainFormHeight = I("MainFormHeight", -9999);
  MainFormLeft = I("MainFormLeft", -9999);
  MainFormTop = I("MainFormTop", -9999);
  MainFormWidth = I("MainFormWidth", -9999);
  CheckFormLayout(MainFormHeight, MainFormLeft, MainFormTop, MainFormWidth);
  SoloDimmerIdx = I("SoloDimmerIdx", 3);
  SoloDimmer = SoloDimmerFromIndex(SoloDimmerIdx);
  // A range of 0 or less would hold the master slider still.
  MixerFormMasterRange = R("MixerFormMasterRange", 50, 1, 127);
  MixerFormLeft = I("MixerFormLeft", -9999);
  MixerFormTop = I("MixerFormTop", -9999);
  CheckFormPosition(MixerFormLeft, MixerFormTop);
  MainFontColor = Shown("MainFontColor", 0xFF000000);
  MainTextChordsColor = Shown("MainTextChordsColor", 0xFF000000);
  MainTextShowChordsColor = B("MainTextShowChordsColor", false);
  JumpAfterSort = B("JumpAfterSort", false);
  ShowLyrics = B("ShowLyrics", true);
  SelectOnlyWhenStopped = B("SelectOnlyWhenStopped", true);
  SlashAsNewLine = B("SlashAsNewLine", false);
  CloseKeysOnLoad = B("CloseKeysOnLoad", false);
  ReturnToSortByNumber = B("ReturnToSortByNumber", false);
  FadeOutTime = std::clamp(I("FadeOutTime", 6), 2, 9);
  FKeysDown = B("FKeysDown", false);
  GemaAutoSave = B("GEMAAutoSave", true);
  GemaDirectory = S("GemaDirectory");
  GemaDoubles = B("GEMADoubles", false);
  GemaList = B("GEMAList", false);
  LyricsMode = B("LyricsMode", false);
  // Points, from the options' smallest to their largest.
  LyricsFontSize = R("LyricsFontSize", 24, kLeastLyricsSize, kMostLyricsSize);
  // The options store lines up to 11; one further down leaves the sung line out of view.
  LyricsSpotLine = std::min(I("LyricsSpotLine", 5), 11);
  ShowAltTrackBar = B("ShowAltTrackBar", true);
  ShowControlsOn3Rows = B("ShowControlsOn3Rows", false);
  ShowControlsOnStart = B("ShowControlsOnStart", true);
  ShowXFChords = B("ShowXFChords", true);
  ShowXFChordHelper = B("ShowXFChordHelper", true);
  UseControls = B("UseControls", true);
  VirtualSynthDelay = R("VirtualSynthDelay", 0, -kMaxDisplayShiftMs, kMaxDisplayShiftMs);
  HideControlsOnPlay = B("HideControlsOnPlay", false);
  HideControlsOnPlayTimeOut = std::clamp(I("HideControlsOnPlayTimeOut", 10000), 1000, 10000);
  // Seconds; shorter than the options' shortest, the panel hides as soon as it shows.
  HideControlsTimeOut = std::max(2, I("HideControlsTimeOut", 5));
  HideSongListTimeOut = std::max(2, I("HideSongListTimeOut", 5));
  IntelligentTranspose = B("IntelligentTranspose", true);
  RemoveCountIn = B("RemoveCountIn", false);
  RemoveCountInRadical = B("RemoveCountInRadical", false);
  ExtendedPatches = B("ExtendedPatches", false);
  QuickStart = B("QuickStart", false);
  QuickStartAudioParseTime = R("QuickStartAudioParseTime", 8000, 0, 60000);
  QuickStartAudioPeakIdx = I("QuickStartAudioPeakIdx", 2);
  QuickStartAudioPeakVal = QuickStartPeakFromIndex(QuickStartAudioPeakIdx);
  SuperQuickStart = B("SuperQuickStart", false);
  // A longer wait per ten events would hold the player thread for minutes.
  QS_DelayFor10Events = R("QS_DelayFor10Events", 15, 10, 100);
  QS_SysexDelay = R("QS_SysexDelay", 30, 0, 1000);
  SIPFontColor = Shown("SIPFontColor", 0xFFC0C0C0);
  SIPSelectionColor = Shown("SIPSelectionColor", 0xFFFF0000);
  SLDoubleClickDisable = B("SLDoubleClickDisable", false);
  SLBackgroundColor = Shown("SLBackgroundColor", 0xFF4F4F4F);
  SLFontColor = Shown("SLFontColor", 0xFFFFFFF4);
  SLPlayedSelColor = Shown("SLPlayedSelColor", 0xFF0000CD);
  SongListAutoIncrement = B("SongListAutoIncrement", false);
  SongListShowGenre = B("SongListShowGenre", true);
  SongListShowInterpret = B("SongListShowInterpret", true);
  SongListShowNumber = B("SongListShowNumber", true);
  // A column wider than the screen pushes the others out of view; the number
  // column keeps the names in the list, and the names keep a column that
  // shows them. A number, artist or genre column stored as 0 gets the list's
  // own width for it when shown.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int widest = screen ? std::max(kDesignWidth, screen->availableGeometry().width()) : kDesignWidth;
  SLColumn0Width = R("SongListColWidth0", 40, 0, kMostNumberColumn);
  SLColumn1Width = R("SongListColWidth1", 90, kLeastNameColumn, widest);
  SLColumn2Width = R("SongListColWidth2", 90, 0, widest);
  SLColumn3Width = R("SongListColWidth3", 78, 0, widest);
  LoadAfterPlayEnds = B("LoadAfterPlayEnds", false);
  LoadAfterPlayEndsAutoInc = B("LoadAfterPlayEndsAutoInc", false);
  SongList1FileName = S("SongList1FileName");
  SongList2FileName = S("SongList2FileName");
  SongList3FileName = S("SongList3FileName");
  // The song list takes at most half of the middle of the window as it opens
  // (as stored, else as designed on this screen): the lyrics keep the rest.
  const bool placeStored =
      MainFormHeight > -9999 && MainFormLeft > -9999 && MainFormTop > -9999 && MainFormWidth > -9999;
  const int openingWidth =
      placeStored ? MainFormWidth : screen ? std::min(kDesignWidth, screen->geometry().width()) : kDesignWidth;
  SongListWidth = R("SongListWidth", 320, 0, std::max(0, (openingWidth - kBesideListAndLyrics) / 2));
  SwapGenre = B("SwapGenre", false);
  SoloBassNDrums = B("SoloBassNDrums", false);
  SpaceForPlayStop = B("SpaceForPlayStop", false);
  SourceDataElements = NearestListSize(I("SourceDataElements", 100));
  TransposeSaveChanges = B("TransposeSaveChanges", true);
  UnloadSongAfterPlay = B("UnloadSongAfterPlay", true);
  WordBoxSearch = B("WordBoxSearch", false);
  YamahaMotifPreRollTime = R("YamahaMotifPreRollTime", 300, 0, 10000);
  // Lyric marker texts: -1 = nothing stored (defaults follow at the end of the
  // creation), as is a negative count; a damaged huge count is capped.
  ChordTextArrayElm = R("ChordTextArrayElm", -1, -1, kMaxMarkerTexts);
  ChordTextArray.clear();
  for (int i = 0; i < ChordTextArrayElm; ++i)
    ChordTextArray.append(ReadStrFromUserRegistry(QStringLiteral("ChordText%1").arg(i), QString()));
  InfoTextArrayElm = R("InfoTextArrayElm", -1, -1, kMaxMarkerTexts);
  InfoTextArray.clear();
  for (int i = 0; i < InfoTextArrayElm; ++i)
    InfoTextArray.append(ReadStrFromUserRegistry(QStringLiteral("InfoText%1").arg(i), QString()));
  UseGermanChords = B("UseGermanChords", false);

  MOTUSlowMIDISpeed = B("MOTUSlowMIDISpeed", true);
  MaxAudioTracks = I("MaxAudioTracks", 32);
  AutoEndingMeasures = I("AutoEndingMeasures", 4);
  CharSetIndex = I("CharSetIndex", 0);
  ClearSelection = B("ClearSelection", true);
  DefaultBackgroundFile = S("DefaultBackgroundFile");
  MidiChannelForNotelessTracks = I("MidiChannelForNotelessTracks", 10);
  MidiRemoteCtrlVolumeLasso = B("MidiRemoteCtrlVolumeLasso", false);
  MainBackgroundColor = Shown("MainBackgroundColor", 0xFFB6B6B6);
  MainTextCommentsColor = C("MainTextCommentsColor", 0xFF000000);
  MainTextBracketsCurlyBackground = C("MainTextBracketsCurlyBackground", 0xFFFFFE00);
  MainTextBracketsCurlyColor = C("MainTextBracketsCurlyColor", 0xFFFE0000);
  MainTextBracketsCurlyShow = B("MainTextBracketsCurlyShow", false);
  MainTextBracketsRoundBackground = C("MainTextBracketsRoundBackground", 0xFF00FFFE);
  MainTextBracketsRoundColor = C("MainTextBracketsRoundColor", 0xFF000040);
  MainTextBracketsRoundShow = B("MainTextBracketsRoundShow", false);
  MainTextBracketsSquareBackground = C("MainTextBracketsSquareBackground", 0xFF00FE00);
  MainTextBracketsSquareColor = C("MainTextBracketsSquareColor", 0xFF007F00);
  MainTextBracketsSquareShow = B("MainTextBracketsSquareShow", false);
  MainTextBracketsUnderlined = B("MainTextBracketsUnderlined", false);
  MainTextSelColor = C("MainTextSelColor", 255);
  MainTextSelBackColor = C("MainTextSelBackColor", 0xFF000000);
  MainRTFBackColor = C("MainRTFBackColor", 0xFFB6B6B6);
  MainRTFReadBackColor = B("MainRTFReadBackColor", true);
  JumpToNextMeasure = B("JumpToNextMeasure", false);
  ShowSongNameOnLyrics = B("ShowSongNameOnLyrics", true);
  MidiOutputPriority = I("MidiOutputPriority", 0);
  ScalePictures = I("ScalePictures", 0);
  GeneralMidiCheck = B("GeneralMidiCheck", false);
  QuickLoop = B("QuickLoop", false);
  RTFScrollCorrect = B("RTFScrollCorrect", false);
  SIPBackgroundColor = C("SIPBackgroundColor", 0xFF2D2D2D);
  SIPFontBold = B("SIPFontBold", false);
  SIPFontHeight = I("SIPFontHeight", 24);
  SIPFontItalic = B("SIPFontItalic", false);
  SIPFontName = S("SIPFontName", QStringLiteral("Times New Roman"));
  SIPFontSize = I("SIPFontSize", 16);
  SIPFontStrikeout = B("SIPFontStrikeOut", false);
  SIPFontUnderline = B("SIPFontUnderline", false);
  SLFontBold = B("SLFontBold", true);
  SLFontHeight = I("SLFontHeight", -15);
  SLFontItalic = B("SLFontItalic", false);
  SLFontName = S("SLFontName", QStringLiteral("Arial"));
  SLFontSize = I("SLFontSize", 11);
  SLFontStrikeout = B("SLFontStrikeOut", false);
  SLFontUnderline = B("SLFontUnderline", false);
  SLSelectionColor = C("SLSelectionColor", 0xFF6F8EA2);
  SongListUpdateAll = B("SongListUpdateAll", false);
  SongListUpdateAudioOffset = B("SongListUpdateAudioOffset", true);
  SongListUpdateLayerData = B("SongListUpdateLayerData", false);
  SongListUpdateLoopStr = B("SongListUpdateLoopStr", true);
  SongListUpdateMixLevels = B("SongListUpdateMixLevels", true);
  SongListUpdateRemoteKBMS = B("SongListUpdateRemoteKBMS", false);
  SongListUpdateRoutingAudio = B("SongListUpdateRoutingAudio", true);
  SongListUpdateRoutingMIDI = B("SongListUpdateRoutingMIDI", true);
  SongListUpdateTempo = B("SongListUpdateTempo", false);
  SongListUpdateTranspose = B("SongListUpdateTranspose", false);
  UseAudioMasterLimiter = B("UseAudioMasterLimiter", false);
  UseDefaultBackground = B("UseDefaultBackground", false);
  WideScrollBar = B("WideScrollBar", false);
  MidiRemoteIgnoreAfterTouch = B("MidiRemoteIgnoreAfterTouch", true);

  for (auto& route : DefaultMIDIRouteArray) route.fill(false);
  if (UseDefaultMidiRouting) FormCreate_ParseDefaultMidiRouting();
  VSTiEnabled = false;
  IgnoreRoutingFromSonglist = false;
  LyricsOnlyFromFile = false;
}

void TMainForm::FormCreate_ParseDefaultMidiRouting() {
  for (int row = 1; row <= 17; ++row) {
    const QString list =
        ReadStrFromUserRegistry(QStringLiteral("DefaultMidiRouting%1").arg(row, 2, 10, QLatin1Char('0')), QString());
    for (const QString& item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      bool ok = false;
      const int route = item.trimmed().toInt(&ok);
      if (ok && route >= 1 && route <= 9) DefaultMIDIRouteArray[route - 1][row - 1] = true;
    }
  }
}
