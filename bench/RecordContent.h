#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace korvane::bench {

// The register's "now" in every benchmark: reminders are spread around it, so a few are due.
QDateTime bench_now();

// The phrase the body-text search looks for: two Chinese characters found in a few percent
// of the bodies only, so most bodies are searched to their end.
QString body_keyword();
// The phrase the field search looks for in the title box: in about one title of ten.
QString title_keyword();

// A small, fast, reproducible random source (xorshift64*), the same on every machine.
class Random {
public:
    explicit Random(uint64_t seed)
        : m_state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t next();
    // Uniform in [0, bound).
    int below(int bound) { return int(next() % uint64_t(bound)); }
    int between(int low, int high) { return low + below(high - low + 1); }
    bool one_in(int n) { return below(n) == 0; }

private:
    uint64_t m_state;
};

// Realistic documents of a government office, record by record: titles, numbers like
// "京府发〔2024〕17号", units, subject keywords, dates over twenty years, bodies of 2 to 8 KB
// of Chinese text with some Latin letters, memos on some records and reminders on a few.
// Record i is the same for a given seed whatever was asked before it.
class RecordContent {
public:
    explicit RecordContent(uint64_t seed = 2024)
        : m_seed(seed) {}

    // The 20 register values of record i (1-based). Scans are left empty: the caller decides
    // where scans go (see scan_bytes).
    QList<QVariant> record(int record_no) const;
    // Whether record i carries scans in the ordinary register, and how many (0 to 5).
    int scan_count(int record_no) const;
    // A scan image of the given size: a JPEG header and incompressible bytes.
    QByteArray scan_bytes(int record_no, int slot, int size) const;
    // The size of scan slot of record i in the ordinary register (200 KB to 1 MB).
    int scan_size(int record_no, int slot) const;

    // A body of about the given number of UTF-8 bytes.
    static QByteArray body(Random& random, int bytes);

private:
    uint64_t m_seed;
};

} // namespace korvane::bench
