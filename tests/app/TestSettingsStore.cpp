// The settings store: typed reads with defaults, case-insensitive names, and
// the one "Error" box of a failed write.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include "app/MyRegistry.h"
#include "app/TVP_Main.h"
#include "support/TestEnv.h"

namespace {

class SettingsStoreTest : public tvp::test::TAppTest {
 protected:
  // Writes one [General] value as raw INI text.
  void Store(const QString& ini) {
    QFile f(settingsPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("[General]\n" + ini + "\n").toUtf8());
  }
};

TEST_F(SettingsStoreTest, ReadsGiveStoredValueOrDefault) {
  struct Case {
    const char* ini;
    int expectInt;     // ReadIntFromUserRegistry("V", 500)
    bool expectBool;   // ReadBoolFromUserRegistry("V", false)
  };
  const Case cases[] = {
      {"", 500, false},                   // absent
      {"V=abc", 500, false},              // text where a number is expected
      {"V=1000", 1000, true},
      {"V=2", 2, true},                   // any non-zero number is True
      {"V=0", 0, false},
      {"v=7", 7, true},                   // names compare without regard to case
      {"V=-11579569", -11579569, true},   // ARGB FF4F4F4F as a signed number
      {"V=4283387727", -11579569, true},  // ... and as an unsigned one
      {"V=99999999999", 500, false},      // out of 32 bits
  };
  for (const Case& c : cases) {
    Store(QString::fromLatin1(c.ini));
    TMainForm form;
    EXPECT_EQ(form.ReadIntFromUserRegistry("V", 500), c.expectInt) << c.ini;
    EXPECT_EQ(form.ReadBoolFromUserRegistry("V", false), c.expectBool) << c.ini;
  }
  EXPECT_TRUE(messages.Shown.empty());
}

TEST_F(SettingsStoreTest, YesAndNoInTheirCommonSpellings) {
  const struct {
    const char* text;
    bool read;  // ReadBoolFromUserRegistry("V", def) for either default
  } cases[] = {
      {"true", true}, {"TRUE", true}, {"Yes", true}, {"on", true},  {" On ", true},
      {"false", false}, {"False", false}, {"NO", false}, {"off", false},
  };
  for (const auto& c : cases) {
    Store(QStringLiteral("V=%1").arg(QLatin1String(c.text)));
    TMainForm form;
    for (const bool def : {false, true}) EXPECT_EQ(form.ReadBoolFromUserRegistry("V", def), c.read) << c.text;
  }
  // Other words read as nothing stored; what the program writes stays 1 and 0.
  Store(QStringLiteral("V=maybe"));
  TMainForm form;
  EXPECT_TRUE(form.ReadBoolFromUserRegistry("V", true));
  form.WriteBoolToUserRegistry("V", true);
  EXPECT_EQ(form.ReadStrFromUserRegistry("V", QString()), "1");
  form.WriteBoolToUserRegistry("V", false);
  EXPECT_EQ(form.ReadStrFromUserRegistry("V", QString()), "0");
}

TEST_F(SettingsStoreTest, ColourRoundTripAndStrings) {
  TMainForm form;
  form.WriteIntToUserRegistry("SLBackgroundColor", static_cast<int>(0xFF4F4F4Fu));
  EXPECT_EQ(static_cast<TAlphaColor>(form.ReadIntFromUserRegistry("slbackgroundcolor", 0)), 0xFF4F4F4Fu);
  form.WriteStrToUserRegistry("GemaDirectory", "/home/me/GEMA, lists");
  EXPECT_EQ(form.ReadStrFromUserRegistry("GemaDirectory", "x"), "/home/me/GEMA, lists");
  EXPECT_EQ(form.ReadStrFromUserRegistry("Missing", "x"), "x");
  form.DeleteFromUserRegistry("GemaDirectory");
  EXPECT_FALSE(form.KeyInUserRegistry("GemaDirectory"));
}

TEST_F(SettingsStoreTest, WriteUnderOtherCaseKeepsOneValue) {
  Store("GEMAList=1");
  TMainForm form;
  form.WriteBoolToUserRegistry("GemaList", false);
  QSettings s(settingsPath, QSettings::IniFormat);
  QStringList gema;
  for (const QString& k : s.childKeys())
    if (k.compare("gemalist", Qt::CaseInsensitive) == 0) gema << k;
  EXPECT_EQ(gema.size(), 1);
  EXPECT_FALSE(form.ReadBoolFromUserRegistry("GEMAList", true));
}

TEST_F(SettingsStoreTest, SubKeyIsNotAValue) {
  Store("Other=1\n[Lang]\nx=1");
  TMainForm form;
  EXPECT_FALSE(form.KeyInUserRegistry("Lang"));
  EXPECT_TRUE(form.KeyInUserRegistry("other"));
}

TEST_F(SettingsStoreTest, FailedWriteShowsOneErrorBoxAndGoesOn) {
  TMainForm form;
  // A settings path below a regular file cannot be written, not even by root.
  QFile blocker(tvp::test::NewScratchDir() + "/blocker");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  qputenv("TARVO_SETTINGS", (blocker.fileName() + "/settings.ini").toLocal8Bit());
  messages.Shown.clear();
  form.WriteBoolToUserRegistry("GemaList", true);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Caption, "Error");
  EXPECT_FALSE(messages.Shown[0].Text.isEmpty());
  // Reads of the unreadable store give their defaults, silently.
  EXPECT_EQ(form.ReadIntFromUserRegistry("MaxEntries", 500), 500);
  EXPECT_EQ(messages.Shown.size(), 1u);
}

TEST_F(SettingsStoreTest, StoreOpenWithoutPathReportsBoxedError) {
  TMyRegistry reg(nullptr);
  reg.Open();
  EXPECT_FALSE(reg.IsOpen());
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "You must insert a registry string !!");
}

TEST_F(SettingsStoreTest, SaveNewKeyWritesDefaultBack) {
  TMyRegistry reg(nullptr);
  reg.SetRootKey(kHKEY_CURRENT_USER);
  reg.SetRegPath(TMyRegistry::ProgramKeyPath);
  reg.SetCanCreate(true);
  reg.Open();
  EXPECT_EQ(reg.ReadInteger("", "FadeOutTime", 6), 6);
  EXPECT_TRUE(reg.ValueExists("", "FadeOutTime"));
  reg.Close();
}

}  // namespace
