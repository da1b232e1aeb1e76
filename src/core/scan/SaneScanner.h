#pragma once

#include "core/platform/Outcome.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace korvane::sane {

// The scanners that SANE (Debian's libsane) finds, their settings and the pages they scan.
// Every call here may take seconds (a network scanner is looked for, a page travels through
// the scanner): the editor makes them on a thread of its own, one call at a time, each with
// SANE started and ended around it.

struct Device {
    QByteArray name; // SANE's name, such as "test:0" or "epson2:libusb:001:004"
    QString label;   // vendor and model, for the list
};
struct Devices : Outcome {
    QList<Device> devices;
};
Devices list_devices();

// The colour modes and paper sources a scanner offers, by SANE's names ("Color", "Gray",
// "Lineart"; "Flatbed", "ADF" ...), and its resolutions.
struct Capabilities : Outcome {
    QList<int> resolutions;
    int resolution = 0; // the scanner's current one
    QStringList modes;
    QStringList sources;
};
Capabilities capabilities(const QByteArray& device);

// The names the user sees for SANE's modes and sources.
QString mode_caption(const QString& mode);
QString source_caption(const QString& source);
// Whether a source feeds sheets by itself, so that one scan brings every sheet in it.
bool is_feeder(const QString& source);

struct Settings {
    QByteArray device;
    int resolution = 300;
    QString mode;   // empty: the scanner's own
    QString source; // empty: the scanner's own
    int max_pages = 100;
};

// The pages of one scan: one from a flatbed, every sheet of a feeder. A failure (the scanner
// gone, a jam, a cancel) keeps the pages finished before it and drops the one under way.
struct Scanned : Outcome {
    QList<QImage> pages; // each with its resolution set
    bool cancelled = false;
    bool bounded = false; // stopped at max_pages with sheets left in the feeder
};
// cancel: set from any thread, ends the scan within a moment. page_done: after each page.
Scanned scan(const Settings& settings, const std::atomic<bool>& cancel,
             const std::function<void(const QImage&)>& page_done = {});

} // namespace korvane::sane

#include <QMetaType>
Q_DECLARE_METATYPE(korvane::sane::Devices)
Q_DECLARE_METATYPE(korvane::sane::Capabilities)
Q_DECLARE_METATYPE(korvane::sane::Scanned)
