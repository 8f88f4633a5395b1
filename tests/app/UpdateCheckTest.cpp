// The update check: the evaluation of the maker's version list, the messages
// and the download offer, through an injected fetcher; and the HTTPS fetcher
// against a local server that speaks no TLS.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include "app/TVP_Main.h"
#include "app/TVP_Updates.h"
#include "support/FormTest.h"

using namespace tvp::test;
using tvp::updates::TUpdateVerdict;

namespace {

QByteArray List(const QByteArray& so64Line, const QByteArray& head = "Software-Liste 2024") {
  return head + "\r\nVersion 3\r\nSo32\tOld\t1\t1.0.0.1\r\n" + so64Line + "\r\nSoX\tOther\r\n";
}

TEST(UpdateVersionList, NewestVersionAgainstTheRunningOne) {
  struct Case {
    QByteArray body;
    const char* running;
    TUpdateVerdict verdict;
    const char* version;
  };
  const Case cases[] = {
      {List("So64\tTarvo\tx64\t5.0.1.13000"), "5.0.1.12821", TUpdateVerdict::NewerVersion, "5.0.1.13000"},
      {List("So64\tTarvo\tx64\t5.0.1.12821"), "5.0.1.12821", TUpdateVerdict::NoUpdate, ""},
      {List("So64\tTarvo\tx64\t5.1"), "5.0.1.12821", TUpdateVerdict::NewerVersion, "5.1"},
      // A list version that is older by its numbers is no update, although
      // "9" sorts after "1" as a character.
      {List("So64\tTarvo\tx64\t5.0.1.9000"), "5.0.1.12821", TUpdateVerdict::NoUpdate, ""},
      // Without a version resource the running version is a text.
      {List("So64\tTarvo\tx64\t9.9.9.9999"), "x.y.z.tttt", TUpdateVerdict::NoUpdate, ""},
      // Fewer than four fields, or an empty fourth one: a retrieval error.
      {List("So64\tTarvo\tx64"), "5.0.1.12821", TUpdateVerdict::RetrievalError, ""},
      {List("So64\tTarvo\tx64\t"), "5.0.1.12821", TUpdateVerdict::RetrievalError, ""},
      {QByteArray(), "5.0.1.12821", TUpdateVerdict::RetrievalError, ""},
      // A body that is not a version list (an error page) is no answer at all.
      {List("So64\tTarvo\tx64\t9.0", "<html>Not found</html>"), "5.0", TUpdateVerdict::RetrievalError, ""},
      {"software-liste\nx\nSo64\ta\tb\t9.0\n", "5.0", TUpdateVerdict::RetrievalError, ""},
      // A version list without this program's line: no update.
      {"Software-Liste\nSo64\ta\tb\t9.0\n", "5.0", TUpdateVerdict::NoUpdate, ""},  // line 2 is not read
      {"Software-Liste\rx\rSo64\ta\tb\t9.0\r", "5.0", TUpdateVerdict::NewerVersion, "9.0"},
  };
  for (const Case& c : cases) {
    const auto r = tvp::updates::EvaluateVersionList(c.body, QString::fromLatin1(c.running));
    EXPECT_EQ(r.Verdict, c.verdict) << c.body.constData();
    if (c.verdict == TUpdateVerdict::NewerVersion) {
      EXPECT_EQ(r.Version, QString::fromLatin1(c.version));
    }
  }
  EXPECT_TRUE(tvp::updates::VersionIsOlder(QStringLiteral("5.0.1"), QStringLiteral("5.0.1.1")));
  EXPECT_FALSE(tvp::updates::VersionIsOlder(QStringLiteral("5.0.1.0"), QStringLiteral("5.0.1")));
}

class UpdateCheckTest : public tvp::test::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    f->VersionRoot = QStringLiteral("5.0.1.12821");
    // The reply is held until the test hands it over.
    f->UpdateFetcher = [this](const QString& url, tvp::updates::TFetchDone done) {
      requested.push_back(url);
      pending = std::move(done);
    };
    f->OpenInBrowser = [this](const QString& url) {
      opened.push_back(url);
      return browserWorks;
    };
  }
  void Reply(bool received, const QByteArray& body, int status = 200) {
    ASSERT_TRUE(pending);
    auto done = std::move(pending);
    pending = nullptr;
    done(received ? status : 0, body);
  }

  std::vector<QString> requested;
  std::vector<QString> opened;
  tvp::updates::TFetchDone pending;
  bool browserWorks = true;
};

TEST_F(UpdateCheckTest, TheMenuAsksTheServerWithoutWaitingAndOneCheckRunsAtATime) {
  EXPECT_EQ(f->MenuItem(QStringLiteral("MMH_Updates"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+U")));
  f->MenuItem(QStringLiteral("MMH_Updates"))->trigger();
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_TRUE(requested[0].startsWith(QLatin1String("https://")));
  EXPECT_TRUE(requested[0].endsWith(QLatin1String("/WebserverData/Software.txt")));
  EXPECT_TRUE(messages.Shown.empty());  // nothing until the reply comes
  f->MMH_UpdatesClick();
  EXPECT_EQ(requested.size(), 1u);

  Reply(false, {});  // no network: silent
  EXPECT_TRUE(messages.Shown.empty());
  f->MMH_UpdatesClick();  // the next check may run
  EXPECT_EQ(requested.size(), 2u);
}

TEST_F(UpdateCheckTest, RepliesGiveTheirMessages) {
  struct Case {
    bool german;
    int status;
    QByteArray body;
    const char* message;
  };
  const Case cases[] = {
      {false, 200, List("So64\tTarvo\tx64\t5.0.1.12821"), "There is no update available!"},
      {true, 200, List("So64\tTarvo\tx64\t5.0.1.12821"), "Es gibt kein Update für den Tarvo Player!"},
      {false, 200, List("So64\tTarvo"), "Error retrieving data over internet!"},
      {true, 200, QByteArray(), "Fehler beim Herunterladen der Daten über Internet!"},
      // An error page is no answer, whatever its status says.
      {false, 200, "<html><body>503 Service Unavailable</body></html>", "Error retrieving data over internet!"},
      // An error status fails even when its body reads like a list.
      {false, 404, "<html><body>404 Not Found</body></html>", "Error retrieving data over internet!"},
      {false, 503, List("So64\tTarvo\tx64\t9.0"), "Error retrieving data over internet!"},
      {true, 503, List("So64\tTarvo\tx64\t9.0"), "Fehler beim Herunterladen der Daten über Internet!"},
  };
  for (const Case& c : cases) {
    messages.Shown.clear();
    f->GermanLanguage = c.german;
    f->MMH_UpdatesClick();
    Reply(true, c.body, c.status);
    ASSERT_EQ(messages.Shown.size(), 1u) << c.message;
    EXPECT_EQ(messages.Shown[0].Text, QString::fromUtf8(c.message));
  }
  EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateCheckTest, ANewerVersionIsOfferedAndOnlyOpenedInTheBrowser) {
  messages.Answers = {tvp::ui::mrNo};
  f->MMH_UpdatesClick();
  Reply(true, List("So64\tTarvo\tx64\t5.0.2.100"));
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text,
            QStringLiteral("There is a newer version available: 5.0.2.100.\rDo you want to download it?"));
  EXPECT_EQ(messages.Shown[0].DefaultButton, tvp::ui::mbYes);
  EXPECT_TRUE(opened.empty());

  messages.Shown.clear();
  messages.Answers = {tvp::ui::mrYes};
  f->MMH_UpdatesClick();
  Reply(true, List("So64\tTarvo\tx64\t5.0.2.100"));
  ASSERT_EQ(opened.size(), 1u);
  // The download address is fixed; the list cannot name another.
  EXPECT_EQ(opened[0], tvp::updates::DownloadUrl());
  EXPECT_TRUE(opened[0].startsWith(QLatin1String("https://")));
  EXPECT_TRUE(opened[0].endsWith(QLatin1String("/software/TarvoPlayer_x64.zip")));
  EXPECT_EQ(messages.Shown.size(), 1u);

  // A browser that does not start is reported.
  messages.Shown.clear();
  messages.Answers = {tvp::ui::mrYes};
  browserWorks = false;
  f->GermanLanguage = true;
  f->MMH_UpdatesClick();
  Reply(true, List("So64\tTarvo\tx64\t5.0.2.100"));
  ASSERT_EQ(messages.Shown.size(), 2u);
  EXPECT_EQ(messages.Shown[1].Text,
            QStringLiteral("Unbekannter Fehler beim Aufruf der Datei \"") + tvp::updates::DownloadUrl() + "\"");
}

// Runs the event loop until done or a generous limit; the limit only keeps
// a broken fetcher from hanging the test run.
bool WaitFor(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

TEST(UpdateFetcher, RefusesPlainHttpAndEndsSilentlyWhenTheServerSpeaksNoTls) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  int connections = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = server.nextPendingConnection()) {
      ++connections;
      s->write("HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\nSoftware-Liste");
      s->disconnectFromHost();
    }
  });
  QObject owner;
  tvp::updates::THttpsFetcher fetcher(&owner, 5000);
  const QString port = QString::number(server.serverPort());

  int calls = 0;
  bool received = true;
  fetcher.Fetch(QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/WebserverData/Software.txt"),
                [&](int status, const QByteArray&) {
                  ++calls;
                  received = status != 0;
                });
  EXPECT_EQ(calls, 0);  // reported later, as a reply would be
  ASSERT_TRUE(WaitFor([&] { return calls > 0; }));
  EXPECT_FALSE(received);
  EXPECT_EQ(connections, 0);

  calls = 0;
  received = true;
  fetcher.Fetch(QStringLiteral("https://127.0.0.1:") + port + QStringLiteral("/WebserverData/Software.txt"),
                [&](int status, const QByteArray&) {
                  ++calls;
                  received = status != 0;
                });
  ASSERT_TRUE(WaitFor([&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(received);  // the plain reply is no TLS: nothing is evaluated
}

}  // namespace
