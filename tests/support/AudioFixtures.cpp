// Audio output devices, renders and threads for tests.
#include "support/AudioFixtures.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <ctime>
#include <functional>
#include <thread>

#include "platform/audio/AudioLib.h"

namespace tvp::test {

std::unique_ptr<tvp::audio::TOutput> TFakeAudioDevices::Open(int index, int, tvp::audio::TOutputInfo& info,
                                                             int& error) {
  const std::string& name = list_[static_cast<size_t>(index)].name;
  if (name.rfind("Broken", 0) == 0) {
    error = BASS_ERROR_DRIVER;
    return nullptr;
  }
  info = info_;
  if (name.rfind("Manual", 0) == 0) return std::make_unique<tvp::audio::TOutput>();
  return tvp::audio::OpenSilentOutput(info_.freq);
}

std::vector<QWORD> PositionsAtOneRender(const std::vector<DWORD>& channels) {
  const auto read = [&] {
    std::vector<QWORD> at;
    for (DWORD ch : channels) at.push_back(BASS_ChannelGetPosition(ch, BASS_POS_BYTE));
    return at;
  };
  // A render that the device's thread (which runs above it) puts aside while
  // it publishes the positions of its chain leaves them half published for
  // as long as that thread runs: the readings are a little apart, so that
  // two that agree do not both fall in such a pause.
  std::vector<QWORD> at = read();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    std::vector<QWORD> again = read();
    if (again == at) return at;
    at = std::move(again);
  }
}

bool ApartAtEveryLook(const std::function<std::vector<QWORD>()>& read) {
  for (int look = 0; look < 3; ++look) {
    if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<QWORD> at = read();
    if (std::adjacent_find(at.begin(), at.end(), std::not_equal_to<>()) == at.end()) return false;
  }
  return true;
}

void BusyFor(std::chrono::nanoseconds time) {
  const auto onCore = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  for (const auto until = onCore() + time; onCore() < until;) {
  }
}

void HeavyDsp(HDSP, DWORD, void*, DWORD, void*) { BusyFor(std::chrono::milliseconds(100)); }

TThreadState ThreadState(const char* name) {
  TThreadState state;
  QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
    if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name) continue;
    QFile stat(tasks.filePath(task + QStringLiteral("/stat"))), schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
    if (!stat.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly)) continue;
    // After the name in parentheses, field 3 on: the real-time priority is
    // field 40, the policy field 41.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 39) continue;
    state.Found = true;
    state.Priority = fields[37].toInt();
    state.Policy = fields[38].toInt();
    state.CpuNs = schedstat.readAll().split(' ').front().toLongLong();
  }
  return state;
}

}  // namespace tvp::test
