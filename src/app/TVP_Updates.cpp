// The update check: the maker's version list is fetched over HTTPS without
// blocking the window; a newer version is offered as a download page that the
// browser opens. Nothing fetched is run or installed here.
#include "app/TVP_Updates.h"

#include <QDesktopServices>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "app/TVP_Main.h"
#include "platform/text/TextFile.h"
#include "platform/ui/Messages.h"

namespace tvp::updates {

namespace {

// The host of the maker's web server.
// Set to the maker's real host before a release; the reserved name never resolves,
// so until then the check ends silently.
const QString kServer = QStringLiteral("https://updates.tarvoplayer.example");

// The numbers of a version made of dot-separated digit groups; empty for any
// other text.
QList<qulonglong> VersionNumbers(const QString& v) {
  QList<qulonglong> numbers;
  for (const QString& part : v.split(QLatin1Char('.'))) {
    bool ok = false;
    const qulonglong n = part.toULongLong(&ok);
    if (!ok || part.isEmpty() || part.front() == QLatin1Char('+') || part.front().isSpace()) return {};
    numbers.append(n);
  }
  return numbers;
}

}  // namespace

QString VersionListUrl() { return kServer + QStringLiteral("/WebserverData/Software.txt"); }

QString DownloadUrl() { return kServer + QStringLiteral("/software/TarvoPlayer_x64.zip"); }

bool VersionIsOlder(const QString& a, const QString& b) {
  const QList<qulonglong> na = VersionNumbers(a);
  const QList<qulonglong> nb = VersionNumbers(b);
  if (!na.isEmpty() && !nb.isEmpty()) {
    // 5.0.1.9000 is older than 5.0.1.12821, although "9" sorts after "1".
    for (qsizetype i = 0; i < std::max(na.size(), nb.size()); ++i) {
      const qulonglong x = i < na.size() ? na[i] : 0;
      const qulonglong y = i < nb.size() ? nb[i] : 0;
      if (x != y) return x < y;
    }
    return false;
  }
  return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

TUpdateResult EvaluateVersionList(const QByteArray& body, const QString& running) {
  const QString text = tvp::text::DecodeWindows1252(body);
  if (text.isEmpty()) return {TUpdateVerdict::RetrievalError, {}};
  const QStringList lines = tvp::text::SplitLines(text);
  // Not a version list (an error page, say): nothing was learnt.
  if (lines.isEmpty() || !lines.first().startsWith(QLatin1String("Software-Liste")))
    return {TUpdateVerdict::RetrievalError, {}};
  // A version list without this program's line: nothing newer is known.
  QString v = running;
  for (qsizetype i = 2; i < lines.size(); ++i) {
    if (lines[i].startsWith(QLatin1String("So64"))) {
      const QStringList fields = lines[i].split(QLatin1Char('\t'));
      v = fields.size() >= 4 ? fields[3] : QString();
      break;
    }
  }
  if (v.isEmpty()) return {TUpdateVerdict::RetrievalError, {}};
  if (VersionIsOlder(running, v)) return {TUpdateVerdict::NewerVersion, v};
  return {TUpdateVerdict::NoUpdate, v};
}

THttpsFetcher::THttpsFetcher(QObject* parent, int timeoutMs)
    : QObject(parent), manager_(new QNetworkAccessManager(this)), timeoutMs_(timeoutMs) {}

void THttpsFetcher::Fetch(const QString& url, TFetchDone done) {
  const QUrl address(url);
  if (!address.isValid() || address.scheme() != QLatin1String("https")) {
    // Reported after the caller returned, as a real reply would be.
    QMetaObject::invokeMethod(this, [done] { done(0, {}); }, Qt::QueuedConnection);
    return;
  }
  QNetworkRequest request(address);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(timeoutMs_);
  QNetworkReply* reply = manager_->get(request);
  QObject::connect(reply, &QNetworkReply::finished, this, [reply, done] {
    reply->deleteLater();
    // A reply of the server (an error status too) is reported with its status;
    // a request that got none ends silently.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool received = status.isValid() && reply->url().scheme() == QLatin1String("https");
    done(received ? status.toInt() : 0, received ? reply->readAll() : QByteArray());
  });
}

}  // namespace tvp::updates

using tvp::updates::TUpdateVerdict;

void TMainForm::MMH_UpdatesClick() {
  // One check at a time: a second click while the first waits adds nothing.
  if (UpdateCheckRunning) return;
  if (!UpdateFetcher) {
    auto* fetcher = new tvp::updates::THttpsFetcher(this);
    UpdateFetcher = [fetcher](const QString& url, tvp::updates::TFetchDone done) {
      fetcher->Fetch(url, std::move(done));
    };
  }
  UpdateCheckRunning = true;
  QPointer<TMainForm> self(this);
  UpdateFetcher(tvp::updates::VersionListUrl(), [self](int status, const QByteArray& body) {
    if (!self) return;
    self->UpdateCheckRunning = false;
    self->HTTPReqRequestCompleted(status, body);
  });
}

void TMainForm::HTTPReqRequestCompleted(int Status, const QByteArray& Body) {
  // No reply (no network, no TLS): the check ends silently.
  if (Status == 0) return;
  // An error status (404, 503) carries the server's error page, not the list.
  const bool success = Status >= 200 && Status <= 299;
  const tvp::updates::TUpdateResult result =
      success ? tvp::updates::EvaluateVersionList(Body, VersionRoot)
              : tvp::updates::TUpdateResult{TUpdateVerdict::RetrievalError, {}};
  switch (result.Verdict) {
    case TUpdateVerdict::RetrievalError:
      tvp::ui::ShowMessage(GermanLanguage ? QStringLiteral("Fehler beim Herunterladen der Daten über Internet!")
                                          : QStringLiteral("Error retrieving data over internet!"));
      return;
    case TUpdateVerdict::NoUpdate:
      tvp::ui::ShowMessage(GermanLanguage ? QStringLiteral("Es gibt kein Update für den Tarvo Player!")
                                          : QStringLiteral("There is no update available!"));
      return;
    case TUpdateVerdict::NewerVersion: break;
  }
  const QString question =
      GermanLanguage ? QStringLiteral("Es gibt eine neue Version: ") + result.Version +
                           QStringLiteral(".\rSoll diese herunter geladen werden?")
                     : QStringLiteral("There is a newer version available: ") + result.Version +
                           QStringLiteral(".\rDo you want to download it?");
  if (!tvp::ui::AskYesNo(question, true)) return;
  // The browser fetches the download; the program never runs it.
  const QString address = tvp::updates::DownloadUrl();
  const bool opened =
      OpenInBrowser ? OpenInBrowser(address) : QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
  if (!opened)
    tvp::ui::ShowMessage(GermanLanguage ? QStringLiteral("Unbekannter Fehler beim Aufruf der Datei \"") + address +
                                              QLatin1Char('"')
                                        : QStringLiteral("Unexpected error completing the operation."));
}

void TMainForm::ConnectUpdateCommands() {
  QObject::connect(MenuItem(QStringLiteral("MMH_Updates")), &QAction::triggered, this, [this] { MMH_UpdatesClick(); });
}
