#include "OcrQuality.h"

#include "OcrPageSet.h"

#include "core/ocr/Recognizer.h"
#include "core/scan/ScanCheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace korvane::bench {

namespace {

struct Read {
    bool ok = false;
    QString text;
    double seconds = 0;
};

// `tesseract page.jpg stdout -l chi_sim+eng`: the command's defaults otherwise.
Read read_by_command(const QString& tesseract, const QString& file) {
    Read read;
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(tesseract, {file, QStringLiteral("stdout"), QStringLiteral("-l"),
                              QStringLiteral("chi_sim+eng")});
    if (!process.waitForFinished(10 * 60 * 1000) || process.exitCode() != 0)
        return read;
    read.seconds = timer.nsecsElapsed() / 1e9;
    read.text = QString::fromUtf8(process.readAllStandardOutput());
    read.ok = true;
    return read;
}

// As the background pass reads a scan: the file decoded, then recognised.
Read read_by_program(Recognizer& recognizer, const QByteArray& file) {
    Read read;
    QElapsedTimer timer;
    timer.start();
    const DecodedScan scan = decode_scan(file);
    if (!scan)
        return read;
    const Recognizer::Page page = recognizer.read(scan.image, scan.dpi);
    read.seconds = timer.nsecsElapsed() / 1e9;
    read.ok = page.ok();
    read.text = page.text;
    return read;
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace

OcrQuality measure_ocr_quality(bool quick, const QString& keep) {
    OcrQuality quality;
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (tesseract.isEmpty()) {
        quality.problem = QStringLiteral("no tesseract command (Debian's tesseract-ocr)");
        return quality;
    }
    QTemporaryDir temporary;
    const QString folder = keep.isEmpty() ? temporary.path() : keep;
    QDir().mkpath(folder);

    keep_recognition_to_one_thread();
    Recognizer recognizer;
    QElapsedTimer loading;
    loading.start();
    if (const Outcome loaded = recognizer.load(); !loaded) {
        quality.problem = loaded.problem();
        return quality;
    }
    double program_seconds = loading.nsecsElapsed() / 1e9;
    double command_seconds = 0;
    qsizetype printed = 0;
    qsizetype program_errors = 0;
    qsizetype command_errors = 0;
    for (const SetPage& page : recognition_set(quick)) {
        const QString file = QDir(folder).filePath(page.name + QStringLiteral(".jpg"));
        write_file(file, page.jpeg);
        const Read program = read_by_program(recognizer, page.jpeg);
        const Read command = read_by_command(tesseract, file);
        if (!program.ok || !command.ok) {
            quality.problem = QStringLiteral("%1 could not be read by the %2")
                                  .arg(page.name, program.ok ? QStringLiteral("command")
                                                             : QStringLiteral("program"));
            return quality;
        }
        if (!keep.isEmpty()) {
            write_file(QDir(folder).filePath(page.name + QStringLiteral(".program.txt")),
                       program.text.toUtf8());
            write_file(QDir(folder).filePath(page.name + QStringLiteral(".command.txt")),
                       command.text.toUtf8());
            write_file(QDir(folder).filePath(page.name + QStringLiteral(".printed.txt")),
                       page.lines.join(QLatin1Char('\n')).toUtf8());
        }
        const QString truth = page.lines.join(QLatin1Char('\n'));
        printed += text_distance(truth, {});
        program_errors += text_distance(truth, program.text);
        command_errors += text_distance(truth, command.text);
        program_seconds += program.seconds;
        command_seconds += command.seconds;
        for (const QString& heading : page.headings) {
            ++quality.headings;
            if (!line_found(heading, program.text)) {
                ++quality.program_headings_lost;
                quality.lost += QStringLiteral(" \"%1\" (%2)").arg(heading, page.name);
            }
            if (!line_found(heading, command.text))
                ++quality.command_headings_lost;
        }
        ++quality.pages;
    }
    quality.program_cer = double(program_errors) / double(std::max<qsizetype>(printed, 1));
    quality.command_cer = double(command_errors) / double(std::max<qsizetype>(printed, 1));
    quality.program_seconds = program_seconds / quality.pages;
    quality.command_seconds = command_seconds / quality.pages;
    quality.ok = true;
    return quality;
}

} // namespace korvane::bench
