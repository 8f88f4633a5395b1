// The update check's pieces without a window: the server's addresses, the
// evaluation of its version list, and the HTTPS fetcher.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QNetworkAccessManager;

namespace tvp::updates {

// The maker's server; both addresses live there.
QString VersionListUrl();
QString DownloadUrl();

enum class TUpdateVerdict { RetrievalError, NoUpdate, NewerVersion };

struct TUpdateResult {
  TUpdateVerdict Verdict = TUpdateVerdict::NoUpdate;
  QString Version;  // the newest version of the list (NewerVersion)
};

// Evaluates the version list (read as Windows-1252) against the running
// program's version; a body that is no version list is a retrieval error.
TUpdateResult EvaluateVersionList(const QByteArray& body, const QString& running);

// True when version a is older than b. Versions of dot-separated numbers
// compare number by number; any other text compares character by character.
bool VersionIsOlder(const QString& a, const QString& b);

// The end of a fetch: the reply's HTTP status and content; status 0 when no
// reply came.
using TFetchDone = std::function<void(int status, const QByteArray& body)>;

// Fetches HTTPS addresses asynchronously; Done runs once, on the thread of
// the event loop. Any other scheme, and a redirect away from HTTPS, is
// refused as no reply.
class THttpsFetcher : public QObject {
 public:
  explicit THttpsFetcher(QObject* parent, int timeoutMs = 15000);
  void Fetch(const QString& url, TFetchDone done);

 private:
  QNetworkAccessManager* manager_;
  int timeoutMs_;
};

}  // namespace tvp::updates
