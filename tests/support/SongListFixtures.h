// Song-list fixtures built in code: list files from their lines, scratch files,
// and big lists with realistic field lengths for the benchmarks.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "songlist/TVP_SongData.h"

namespace tvp::test {

// The lines joined with CR LF after each, in Windows-1252.
QByteArray ListFileBytes(const QStringList& lines);

// Writes bytes to a file of that name in a fresh scratch folder; returns its path.
QString WriteScratchFile(const QString& name, const QByteArray& bytes);
QByteArray ReadWholeFile(const QString& path);

// A list of maxEntries + 1 entries whose entries 1..used look like a performer's
// list: titles, artists, genres, file paths, tempo, routing and level texts of
// typical lengths, with some free fields.
std::vector<TSongData> RealisticSongList(int used, int maxEntries);

}  // namespace tvp::test
