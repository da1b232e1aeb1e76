// Writes the seed inputs of the pair-opening fuzzer: a healthy register pair and each
// damaged one of the damaged-files test, every pair packed into one file as the fuzzer
// reads it (the ".zfq" length as 4 bytes little-endian, the ".zfq", then the ".edt").
//
//   make_fuzz_seeds OUTPUT_FOLDER [RECORDS] [--keep-pairs]
//
// With --keep-pairs each pair also stays as a folder of its own beside the seeds.

#include "DamagedPairs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace korvane::test;

namespace {

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds OUTPUT_FOLDER [RECORDS] [--keep-pairs]\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const int records = argc > 2 ? std::atoi(argv[2]) : 3;
    const bool keep_pairs = argc > 3 && std::strcmp(argv[3], "--keep-pairs") == 0;
    if (!QDir().mkpath(output))
        return 1;
    QStringList damages = damage_names();
    damages.prepend(QStringLiteral("none"));
    for (const QString& damage : damages) {
        QTemporaryDir scratch;
        const QString name = QString(damage).replace(QLatin1Char(' '), QLatin1Char('_'));
        const QString folder =
            keep_pairs ? QDir(output).filePath(QStringLiteral("pair_") + name) : scratch.path();
        if (!QDir().mkpath(folder) || !write_damaged_register(folder, damage, records)) {
            std::fprintf(stderr, "cannot write the pair \"%s\"\n", qPrintable(damage));
            return 1;
        }
        const QByteArray zfq = read_all(QDir(folder).filePath(QStringLiteral("xdgj.zfq")));
        const QByteArray edt = read_all(QDir(folder).filePath(QStringLiteral("xdgj.edt")));
        QByteArray seed(4, 0);
        for (int i = 0; i < 4; ++i)
            seed[i] = char((quint32(zfq.size()) >> (8 * i)) & 0xFF);
        seed += zfq + edt;
        QFile file(QDir(output).filePath(QStringLiteral("seed_") + name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(seed) != seed.size())
            return 1;
    }
    return 0;
}
