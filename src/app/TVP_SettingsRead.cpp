// The settings reads of the main window's creation, in catalogue order, with
// their defaults, clamps and mappings.
#include "app/TVP_Main.h"

namespace {
// Stored counts of lyric marker texts above this are taken as damaged.
constexpr int kMaxMarkerTexts = 100;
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

  DisplayLatency = I("DisplayLatency", 30);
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
  SongChainPause = I("SongChainPause", 0);
  for (int n = 1; n <= 9; ++n)
    DefaultMIDIRoute[n] = ReadBoolFromUserRegistry(QStringLiteral("DefaultMIDIRoute%1").arg(n), n == 1);
  UseDefaultMidiRouting = B("UseDefaultMidiRouting", false);
  // A size outside the size classes would size the list to nothing or to
  // billions of rows: take the nearest class.
  MaxEntries = NearestListSize(I("MaxEntries", 500));
  MidiClockVostrelAdjust = I("MidiClockVostrelAdjust", 1);
  MidiClockOutput = I("MidiClockOutput", 0);
  MidiDefaultPostRollTime = I("MidiDefaultPostRollTime", 2600);
  for (int n = 1; n <= 9; ++n) {
    TMidiRouting& slot = MidiRouteLoad[n - 1];
    slot.Delay = ReadIntFromUserRegistry(QStringLiteral("MidiOutputDelay%1").arg(n), 0);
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
  MixerFormMasterRange = I("MixerFormMasterRange", 50);
  MixerFormLeft = I("MixerFormLeft", -9999);
  MixerFormTop = I("MixerFormTop", -9999);
  CheckFormPosition(MixerFormLeft, MixerFormTop);
  MainFontColor = C("MainFontColor", 0xFF000000);
  MainTextChordsColor = C("MainTextChordsColor", 0xFF000000);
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
  LyricsFontSize = I("LyricsFontSize", 24);
  LyricsSpotLine = I("LyricsSpotLine", 5);
  ShowAltTrackBar = B("ShowAltTrackBar", true);
  ShowControlsOn3Rows = B("ShowControlsOn3Rows", false);
  ShowControlsOnStart = B("ShowControlsOnStart", true);
  ShowXFChords = B("ShowXFChords", true);
  ShowXFChordHelper = B("ShowXFChordHelper", true);
  UseControls = B("UseControls", true);
  VirtualSynthDelay = I("VirtualSynthDelay", 0);
  HideControlsOnPlay = B("HideControlsOnPlay", false);
  HideControlsOnPlayTimeOut = std::clamp(I("HideControlsOnPlayTimeOut", 10000), 1000, 10000);
  HideControlsTimeOut = I("HideControlsTimeOut", 5);
  HideSongListTimeOut = I("HideSongListTimeOut", 5);
  IntelligentTranspose = B("IntelligentTranspose", true);
  RemoveCountIn = B("RemoveCountIn", false);
  RemoveCountInRadical = B("RemoveCountInRadical", false);
  ExtendedPatches = B("ExtendedPatches", false);
  QuickStart = B("QuickStart", false);
  QuickStartAudioParseTime = I("QuickStartAudioParseTime", 8000);
  QuickStartAudioPeakIdx = I("QuickStartAudioPeakIdx", 2);
  QuickStartAudioPeakVal = QuickStartPeakFromIndex(QuickStartAudioPeakIdx);
  SuperQuickStart = B("SuperQuickStart", false);
  QS_DelayFor10Events = std::max(10, I("QS_DelayFor10Events", 15));
  QS_SysexDelay = I("QS_SysexDelay", 30);
  SIPFontColor = C("SIPFontColor", 0xFFC0C0C0);
  SIPSelectionColor = C("SIPSelectionColor", 0xFFFF0000);
  SLDoubleClickDisable = B("SLDoubleClickDisable", false);
  SLBackgroundColor = C("SLBackgroundColor", 0xFF4F4F4F);
  SLFontColor = C("SLFontColor", 0xFFFFFFF4);
  SLPlayedSelColor = C("SLPlayedSelColor", 0xFF0000CD);
  SongListAutoIncrement = B("SongListAutoIncrement", false);
  SongListShowGenre = B("SongListShowGenre", true);
  SongListShowInterpret = B("SongListShowInterpret", true);
  SongListShowNumber = B("SongListShowNumber", true);
  SLColumn0Width = I("SongListColWidth0", 40);
  SLColumn1Width = I("SongListColWidth1", 90);
  SLColumn2Width = I("SongListColWidth2", 90);
  SLColumn3Width = I("SongListColWidth3", 78);
  LoadAfterPlayEnds = B("LoadAfterPlayEnds", false);
  LoadAfterPlayEndsAutoInc = B("LoadAfterPlayEndsAutoInc", false);
  SongList1FileName = S("SongList1FileName");
  SongList2FileName = S("SongList2FileName");
  SongList3FileName = S("SongList3FileName");
  SongListWidth = I("SongListWidth", 320);
  SwapGenre = B("SwapGenre", false);
  SoloBassNDrums = B("SoloBassNDrums", false);
  SpaceForPlayStop = B("SpaceForPlayStop", false);
  SourceDataElements = NearestListSize(I("SourceDataElements", 100));
  TransposeSaveChanges = B("TransposeSaveChanges", true);
  UnloadSongAfterPlay = B("UnloadSongAfterPlay", true);
  WordBoxSearch = B("WordBoxSearch", false);
  YamahaMotifPreRollTime = I("YamahaMotifPreRollTime", 300);
  // Lyric marker texts: -1 = nothing stored (defaults follow at the end of the
  // creation); a damaged huge count is capped.
  ChordTextArrayElm = std::min(I("ChordTextArrayElm", -1), kMaxMarkerTexts);
  ChordTextArray.clear();
  for (int i = 0; i < ChordTextArrayElm; ++i)
    ChordTextArray.append(ReadStrFromUserRegistry(QStringLiteral("ChordText%1").arg(i), QString()));
  InfoTextArrayElm = std::min(I("InfoTextArrayElm", -1), kMaxMarkerTexts);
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
  MainBackgroundColor = C("MainBackgroundColor", 0xFFB6B6B6);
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
