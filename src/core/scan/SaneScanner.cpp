#include "core/scan/SaneScanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace korvane::sane {

namespace {

// A scanned page is never larger than this (an A3 page at 600 dpi in colour is 210 MB): a
// device that reports no end, or an absurd one, cannot fill the memory.
constexpr qint64 MAX_PAGE_BYTES = 256ll * 1024 * 1024;
constexpr int READ_CHUNK = 64 * 1024;

QString status_text(SANE_Status status) {
    switch (status) {
    case SANE_STATUS_IO_ERROR:
        return QStringLiteral("扫描仪没有响应，可能已断开或关闭");
    case SANE_STATUS_JAMMED:
        return QStringLiteral("扫描仪卡纸了");
    case SANE_STATUS_NO_DOCS:
        return QStringLiteral("扫描仪中没有纸");
    case SANE_STATUS_COVER_OPEN:
        return QStringLiteral("扫描仪的盖子开着");
    case SANE_STATUS_DEVICE_BUSY:
        return QStringLiteral("扫描仪正忙，请稍后再试");
    case SANE_STATUS_ACCESS_DENIED:
        return QStringLiteral("没有使用这台扫描仪的权限");
    case SANE_STATUS_NO_MEM:
        return QStringLiteral("内存不足");
    default:
        return QStringLiteral("扫描仪出错（%1）").arg(QString::fromUtf8(sane_strstatus(status)));
    }
}

// SANE started for one call and ended after it, so a scanner plugged in meanwhile is found
// and nothing of a backend stays loaded between scans.
class Started {
public:
    Started() {
        SANE_Int version = 0;
        m_status = sane_init(&version, nullptr);
    }
    ~Started() {
        if (m_status == SANE_STATUS_GOOD)
            sane_exit();
    }
    bool ok() const { return m_status == SANE_STATUS_GOOD; }

private:
    SANE_Status m_status;
};

class Opened {
public:
    explicit Opened(const QByteArray& device) {
        m_status = sane_open(device.constData(), &m_handle);
    }
    ~Opened() {
        if (m_status == SANE_STATUS_GOOD)
            sane_close(m_handle);
    }
    SANE_Status status() const { return m_status; }
    SANE_Handle handle() const { return m_handle; }

    // The number and descriptor of the option of this name, or -1.
    int find(const char* name, const SANE_Option_Descriptor** found) const {
        SANE_Int count = 0;
        if (sane_control_option(m_handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) !=
            SANE_STATUS_GOOD)
            return -1;
        for (int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(m_handle, i);
            if (d && d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap)) {
                *found = d;
                return i;
            }
        }
        return -1;
    }

private:
    SANE_Status m_status = SANE_STATUS_INVAL;
    SANE_Handle m_handle = nullptr;
};

QStringList string_list(const SANE_Option_Descriptor* d) {
    QStringList values;
    if (d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
        for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s)
            values << QString::fromUtf8(*s);
    return values;
}

double word_value(const SANE_Option_Descriptor* d, SANE_Word w) {
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
}

SANE_Word to_word(const SANE_Option_Descriptor* d, double v) {
    return d->type == SANE_TYPE_FIXED ? SANE_FIX(v) : SANE_Word(std::lround(v));
}

QList<int> resolutions_of(const SANE_Option_Descriptor* d) {
    QList<int> values;
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const SANE_Word* list = d->constraint.word_list;
        for (int i = 1; list && i <= list[0]; ++i)
            values << int(std::lround(word_value(d, list[i])));
    } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
        const double low = word_value(d, d->constraint.range->min);
        const double high = word_value(d, d->constraint.range->max);
        for (int dpi : {75, 100, 150, 200, 300, 400, 600, 1200})
            if (dpi >= low && dpi <= high)
                values << dpi;
    }
    return values;
}

bool set_string(Opened& scanner, const char* name, const QString& value) {
    const SANE_Option_Descriptor* d = nullptr;
    const int option = scanner.find(name, &d);
    if (option < 0 || value.isEmpty() || !SANE_OPTION_IS_SETTABLE(d->cap))
        return value.isEmpty() || option < 0;
    std::vector<char> buffer(std::max<size_t>(d->size, value.toUtf8().size() + 1), 0);
    const QByteArray utf8 = value.toUtf8();
    std::memcpy(buffer.data(), utf8.constData(), size_t(utf8.size()));
    return sane_control_option(scanner.handle(), option, SANE_ACTION_SET_VALUE, buffer.data(),
                               nullptr) == SANE_STATUS_GOOD;
}

bool set_resolution(Opened& scanner, int dpi) {
    const SANE_Option_Descriptor* d = nullptr;
    const int option = scanner.find(SANE_NAME_SCAN_RESOLUTION, &d);
    if (option < 0 || !SANE_OPTION_IS_SETTABLE(d->cap))
        return true;
    SANE_Word word = to_word(d, dpi);
    return sane_control_option(scanner.handle(), option, SANE_ACTION_SET_VALUE, &word, nullptr) ==
           SANE_STATUS_GOOD;
}

int current_resolution(Opened& scanner) {
    const SANE_Option_Descriptor* d = nullptr;
    const int option = scanner.find(SANE_NAME_SCAN_RESOLUTION, &d);
    SANE_Word word = 0;
    if (option < 0 || sane_control_option(scanner.handle(), option, SANE_ACTION_GET_VALUE, &word,
                                          nullptr) != SANE_STATUS_GOOD)
        return 0;
    return int(std::lround(word_value(d, word)));
}

// One frame's bytes as a picture. SANE's black-and-white frames mark black with 1.
QImage frame_image(const SANE_Parameters& p, const QByteArray& data, int lines, int dpi) {
    QImage image;
    const int width = p.pixels_per_line;
    if (p.format == SANE_FRAME_GRAY && p.depth == 1) {
        image = QImage(width, lines, QImage::Format_Mono);
        image.setColorCount(2);
        image.setColor(0, qRgb(255, 255, 255));
        image.setColor(1, qRgb(0, 0, 0));
    } else if (p.format == SANE_FRAME_GRAY) {
        image = QImage(width, lines, QImage::Format_Grayscale8);
    } else {
        image = QImage(width, lines, QImage::Format_RGB888);
    }
    if (image.isNull())
        return image;
    const int samples = p.format == SANE_FRAME_RGB ? 3 : 1;
    for (int y = 0; y < lines; ++y) {
        const auto* line =
            reinterpret_cast<const uchar*>(data.constData()) + qsizetype(y) * p.bytes_per_line;
        uchar* out = image.scanLine(y);
        if (p.depth == 16) {
            // 16-bit samples in the machine's order; the high byte is enough for a document.
            const auto* words = reinterpret_cast<const quint16*>(line);
            for (int i = 0; i < width * samples; ++i)
                out[i] = uchar(words[i] >> 8);
        } else {
            std::memcpy(out, line,
                        size_t(std::min<qsizetype>(p.bytes_per_line, image.bytesPerLine())));
        }
    }
    const int dpm = int(std::lround((dpi > 0 ? dpi : 300) / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    return image;
}

// Reads one page after sane_start; a null picture with *status set when it failed.
QImage read_page(Opened& scanner, const std::atomic<bool>& cancel, int dpi, SANE_Status* status) {
    SANE_Parameters p;
    *status = sane_get_parameters(scanner.handle(), &p);
    if (*status != SANE_STATUS_GOOD)
        return {};
    if ((p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB) || !p.last_frame ||
        (p.depth != 1 && p.depth != 8 && p.depth != 16) || p.pixels_per_line <= 0 ||
        p.bytes_per_line <= 0) {
        *status = SANE_STATUS_UNSUPPORTED;
        return {};
    }
    const qint64 expected = p.lines > 0 ? qint64(p.lines) * p.bytes_per_line : -1;
    if (expected > MAX_PAGE_BYTES) {
        *status = SANE_STATUS_NO_MEM;
        return {};
    }
    QByteArray data;
    if (expected > 0)
        data.reserve(expected);
    std::vector<SANE_Byte> chunk(READ_CHUNK);
    for (;;) {
        if (cancel.load()) {
            *status = SANE_STATUS_CANCELLED;
            return {};
        }
        SANE_Int got = 0;
        const SANE_Status read = sane_read(scanner.handle(), chunk.data(), READ_CHUNK, &got);
        if (read == SANE_STATUS_EOF)
            break;
        if (read != SANE_STATUS_GOOD) {
            *status = read;
            return {};
        }
        data.append(reinterpret_cast<const char*>(chunk.data()), got);
        if (data.size() > MAX_PAGE_BYTES) {
            *status = SANE_STATUS_NO_MEM;
            return {};
        }
    }
    const int lines = int(data.size() / p.bytes_per_line);
    if (lines <= 0 || (p.lines > 0 && lines < p.lines)) {
        // The page ended before its last line: the scanner stopped half-way.
        *status = SANE_STATUS_IO_ERROR;
        return {};
    }
    *status = SANE_STATUS_GOOD;
    return frame_image(p, data, p.lines > 0 ? p.lines : lines, dpi);
}

} // namespace

Devices list_devices() {
    Devices result;
    Started started;
    if (!started.ok()) {
        result.fail(QStringLiteral("扫描程序（SANE）无法启动"));
        return result;
    }
    const SANE_Device** list = nullptr;
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD) {
        result.fail(QStringLiteral("无法查找扫描仪"));
        return result;
    }
    for (int i = 0; list && list[i]; ++i) {
        const SANE_Device* d = list[i];
        QString label =
            QStringLiteral("%1 %2").arg(QString::fromUtf8(d->vendor), QString::fromUtf8(d->model));
        result.devices.append({QByteArray(d->name), label.trimmed() + QStringLiteral("（") +
                                                        QString::fromUtf8(d->name) +
                                                        QStringLiteral("）")});
    }
    return result;
}

Capabilities capabilities(const QByteArray& device) {
    Capabilities result;
    Started started;
    if (!started.ok()) {
        result.fail(QStringLiteral("扫描程序（SANE）无法启动"));
        return result;
    }
    Opened scanner(device);
    if (scanner.status() != SANE_STATUS_GOOD) {
        result.fail(status_text(scanner.status()));
        return result;
    }
    const SANE_Option_Descriptor* d = nullptr;
    if (scanner.find(SANE_NAME_SCAN_RESOLUTION, &d) >= 0)
        result.resolutions = resolutions_of(d);
    result.resolution = current_resolution(scanner);
    if (scanner.find(SANE_NAME_SCAN_MODE, &d) >= 0)
        result.modes = string_list(d);
    if (scanner.find(SANE_NAME_SCAN_SOURCE, &d) >= 0)
        result.sources = string_list(d);
    return result;
}

QString mode_caption(const QString& mode) {
    if (mode == QLatin1String(SANE_VALUE_SCAN_MODE_COLOR))
        return QStringLiteral("彩色");
    if (mode == QLatin1String(SANE_VALUE_SCAN_MODE_GRAY))
        return QStringLiteral("灰度");
    if (mode == QLatin1String(SANE_VALUE_SCAN_MODE_LINEART))
        return QStringLiteral("黑白");
    if (mode == QLatin1String(SANE_VALUE_SCAN_MODE_HALFTONE))
        return QStringLiteral("半色调");
    return mode;
}

bool is_feeder(const QString& source) {
    return source.contains(QLatin1String("ADF"), Qt::CaseInsensitive) ||
           source.contains(QLatin1String("Feeder"), Qt::CaseInsensitive) ||
           source.contains(QLatin1String("Duplex"), Qt::CaseInsensitive);
}

QString source_caption(const QString& source) {
    if (source.contains(QLatin1String("Flatbed"), Qt::CaseInsensitive))
        return QStringLiteral("平板（一次一页）");
    if (source.contains(QLatin1String("Duplex"), Qt::CaseInsensitive))
        return QStringLiteral("自动进纸器（双面）");
    if (is_feeder(source))
        return QStringLiteral("自动进纸器（全部纸张）");
    return source;
}

Scanned scan(const Settings& settings, const std::atomic<bool>& cancel,
             const std::function<void(const QImage&)>& page_done) {
    Scanned result;
    Started started;
    if (!started.ok()) {
        result.fail(QStringLiteral("扫描程序（SANE）无法启动"));
        return result;
    }
    Opened scanner(settings.device);
    if (scanner.status() != SANE_STATUS_GOOD) {
        result.fail(status_text(scanner.status()));
        return result;
    }
    if (!set_string(scanner, SANE_NAME_SCAN_SOURCE, settings.source) ||
        !set_string(scanner, SANE_NAME_SCAN_MODE, settings.mode) ||
        !set_resolution(scanner, settings.resolution)) {
        result.fail(QStringLiteral("扫描仪不接受所选的设置"));
        return result;
    }
    const int dpi = current_resolution(scanner);
    const bool feeder = is_feeder(settings.source);
    for (;;) {
        if (cancel.load()) {
            result.cancelled = true;
            break;
        }
        const SANE_Status start = sane_start(scanner.handle());
        // An emptied feeder ends the scan; an empty one at the first sheet is told.
        if (start == SANE_STATUS_NO_DOCS && feeder && !result.pages.isEmpty())
            break;
        if (start != SANE_STATUS_GOOD) {
            result.fail(status_text(start));
            break;
        }
        SANE_Status status = SANE_STATUS_GOOD;
        const QImage page = read_page(scanner, cancel, dpi, &status);
        if (status == SANE_STATUS_CANCELLED) {
            result.cancelled = true;
            break;
        }
        if (page.isNull()) {
            result.fail(status == SANE_STATUS_UNSUPPORTED
                            ? QStringLiteral("扫描仪送来的图像格式无法使用")
                            : status_text(status));
            break;
        }
        result.pages.append(page);
        if (page_done)
            page_done(page);
        if (!feeder)
            break;
        if (result.pages.size() >= settings.max_pages) {
            result.bounded = true;
            break;
        }
    }
    // Ends the batch (and a page under way) as SANE asks, before the device is closed.
    sane_cancel(scanner.handle());
    if (result.cancelled)
        result.fail(QStringLiteral("扫描已取消"));
    return result;
}

} // namespace korvane::sane
