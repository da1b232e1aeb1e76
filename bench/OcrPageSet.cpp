#include "OcrPageSet.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <random>

namespace korvane::bench {

namespace {

// What a page holds, top to bottom: headings (centred), paragraphs (wrapped to the width)
// and table rows (cells in ruled columns).
struct Block {
    enum Kind { Heading, Paragraph, Row } kind;
    double points;
    QString text; // a row's cells are separated by '|'
    bool sans = false;
    bool bold = false;
    const char* family = nullptr; // instead of Noto's serif or sans face
};

constexpr int PAPER = 238; // a scanner's grey paper and dark grey ink
constexpr int INK = 35;

std::vector<Block> minutes_page() {
    return {
        {Block::Heading, 48, QStringLiteral("会议纪要第二页"), true, true},
        {Block::Heading, 22, QStringLiteral("关于加强档案管理工作的会议纪要（全文）"), false, true},
        {Block::Paragraph, 14,
         QStringLiteral("2026年12月18日，市政府办公厅召开档案管理工作会议，现将会议议定事项纪要"
                        "如下。")},
        {Block::Paragraph, 14,
         QStringLiteral("第1条 各单位要明确专人负责收发文登记，做到及时、准确、完整。")},
        {Block::Paragraph, 14,
         QStringLiteral("第2条 扫描件应清晰完整，按年度归档，保存期限不少于三十年。")},
        {Block::Paragraph, 14,
         QStringLiteral("第3条 本纪要自2027年1月1日起施行，原有规定同时废止。")},
        {Block::Paragraph, 14,
         QStringLiteral("Attendance: Li Ming, Wang Fang and the records office (12 persons).")},
        {Block::Row, 12, QStringLiteral("序号|文号|成文日期|标题")},
        {Block::Row, 12,
         QStringLiteral("1|市政办发〔2026〕15号|2026-03-12|关于印发工作要点的通知")},
        {Block::Row, 12, QStringLiteral("2|市政办函〔2026〕108号|2026-06-30|关于档案数字化的复函")},
        {Block::Row, 12, QStringLiteral("3|市档发〔2026〕7号|2026-11-05|年度检查结果通报")},
    };
}

std::vector<Block> notice_page() {
    return {
        {Block::Heading, 48, QStringLiteral("紧急通知"), false, true},
        {Block::Heading, 16, QStringLiteral("（全文）")},
        {Block::Paragraph, 12, QStringLiteral("各区县人民政府，市政府各部门：")},
        {Block::Paragraph, 12,
         QStringLiteral(
             "根据《档案法》第十二条和本市有关规定，现将2027年度文件归档工作通知如下：")},
        {Block::Paragraph, 12,
         QStringLiteral("一、归档范围包括本单位形成的公文、会议纪要、合同协议和照片。")},
        {Block::Paragraph, 12, QStringLiteral("二、第5条规定的电子文件，应同时报送纸质件。")},
        {Block::Paragraph, 12,
         QStringLiteral("Notice No. 2027-004: all scanned copies must be filed before 15 March "
                        "2027.")},
        {Block::Paragraph, 12,
         QStringLiteral("Contact: Records Office, tel. 010-6512 3456, room 305.")},
        {Block::Row, 11, QStringLiteral("文号|日期|份数")},
        {Block::Row, 11, QStringLiteral("京档字〔2027〕1号|2027-01-04|12")},
        {Block::Row, 11, QStringLiteral("京档字〔2027〕2号|2027-01-09|3")},
        {Block::Row, 11, QStringLiteral("京档函〔2027〕11号|2027-02-20|25")},
    };
}

std::vector<Block> report_page() {
    return {
        {Block::Heading, 48, QStringLiteral("ANNUAL REPORT 2026"), true, false},
        {Block::Heading, 28, QStringLiteral("年度工作报告（全文）"), true, true},
        {Block::Paragraph, 10.5,
         QStringLiteral("一年来，在市委、市政府的正确领导下，全市档案工作坚持以服务发展为中心，"
                        "扎实推进档案资源建设和数字化转型，共接收进馆档案一万二千余卷，完成馆藏"
                        "数字化四百六十万页，按照第7条的要求建成了覆盖全市的档案信息共享平台。")},
        {Block::Paragraph, 10.5,
         QStringLiteral("The records office received 12,480 files and scanned 4.6 million pages "
                        "in 2026; the shared catalogue went online on 1 September.")},
        {Block::Paragraph, 10.5,
         QStringLiteral("明年的主要任务是：完善档案安全体系，推进电子文件单套制归档，加强档案"
                        "人才队伍建设。")},
        {Block::Row, 10.5, QStringLiteral("文号|日期|事项")},
        {Block::Row, 10.5, QStringLiteral("市档报〔2026〕3号|2026-04-08|第一季度工作报告")},
        {Block::Row, 10.5, QStringLiteral("市档报〔2026〕9号|2026-10-15|第三季度工作报告")},
    };
}

// A page of dense body text under an ordinary heading: what most scans are.
std::vector<Block> dense_page() {
    std::vector<Block> blocks = {
        {Block::Heading, 22, QStringLiteral("市人民政府办公厅关于做好2027年档案工作的意见"), false,
         true},
        {Block::Paragraph, 10.5, QStringLiteral("各区县人民政府，市政府各部门、各直属机构：")},
    };
    const QStringList paragraphs = {
        QStringLiteral("为深入贯彻《中华人民共和国档案法》，进一步提高全市档案工作水平，按照第4条和"
                       "第9条的要求，经市政府同意，现就做好2027年档案工作提出如下意见。"),
        QStringLiteral(
            "一、加强档案资源建设。各单位要按照归档范围和保管期限表，及时将办理完毕的公文、"
            "会议纪要、合同协议、照片和电子文件整理归档，做到应归尽归、应收尽收。"),
        QStringLiteral(
            "二、推进档案数字化。2027年底前，市级机关形成的永久和长期档案全部完成数字化，"
            "扫描分辨率不低于300 dpi，图像应清晰完整，并与目录数据逐件挂接。"),
        QStringLiteral(
            "三、保障档案安全。档案库房要落实防火、防潮、防盗、防虫等措施，重要档案实行异地"
            "备份，每季度检查一次，发现问题及时整改并报市档案局备案。"),
        QStringLiteral(
            "四、加强组织领导。各单位主要负责人要亲自过问档案工作，明确分管领导和专职人员，"
            "所需经费列入年度预算。Contact: Records Office, tel. 010-6512 3456."),
        QStringLiteral(
            "本意见自2027年3月1日起施行。此前印发的有关文件与本意见不一致的，以本意见为准。"),
    };
    for (int round = 0; round < 2; ++round) {
        for (const QString& paragraph : paragraphs)
            blocks.push_back({Block::Paragraph, 10.5, paragraph});
    }
    return blocks;
}

// A short page (a slip, the top of a letter) in the Ming face that stands for 宋体: its
// large heading is the one the engine's layout analysis takes for a picture.
std::vector<Block> slip_page() {
    const char* ming = "AR PL UMing CN";
    return {
        {Block::Heading, 48, QStringLiteral("会议纪要第二页"), false, false, ming},
        {Block::Paragraph, 12,
         QStringLiteral("各区县人民政府，市政府各部门：现将会议纪要（全文）印发给你们，请按第3条"
                        "的规定认真贯彻执行。"),
         false, false, ming},
        {Block::Paragraph, 12, QStringLiteral("Please keep the originals until 2027."), false,
         false, ming},
    };
}

std::vector<Block> quick_page() {
    return {
        {Block::Heading, 48, QStringLiteral("会议纪要"), true, true},
        {Block::Paragraph, 14, QStringLiteral("第3条 本纪要（全文）自印发之日起施行。")},
        {Block::Row, 12, QStringLiteral("市政办发〔2026〕15号|2026-03-12")},
    };
}

QFont font_for(const Block& block, int dpi) {
    QFont font(block.family ? QString::fromLatin1(block.family)
               : block.sans ? QStringLiteral("Noto Sans CJK SC")
                            : QStringLiteral("Noto Serif CJK SC"));
    font.setPixelSize(int(std::lround(block.points * dpi / 72.0)));
    font.setBold(block.bold);
    return font;
}

// Cuts a paragraph into the lines that fit the width (characters are taken one by one:
// Chinese text breaks anywhere, and so may the Latin words here).
QStringList wrapped(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    QString line;
    for (const QChar c : text) {
        if (metrics.horizontalAdvance(line + c) > width && !line.isEmpty()) {
            lines.append(line.trimmed());
            line.clear();
        }
        line += c;
    }
    if (!line.trimmed().isEmpty())
        lines.append(line.trimmed());
    return lines;
}

struct Printed {
    QImage image;
    QStringList lines;
    QStringList headings;
};

// An A4 page (or its top third, for the quick page) at dpi, 25 mm margins.
Printed print_page(const std::vector<Block>& blocks, int dpi, bool short_page) {
    const int width = int(std::lround(210 / 25.4 * dpi));
    const int height = int(std::lround((short_page ? 99 : 297) / 25.4 * dpi));
    const int margin = int(std::lround(25 / 25.4 * dpi));
    Printed printed;
    printed.image = QImage(width, height, QImage::Format_Grayscale8);
    printed.image.fill(QColor(PAPER, PAPER, PAPER));
    QPainter painter(&printed.image);
    painter.setPen(QColor(INK, INK, INK));
    int y = margin;
    const int text_width = width - 2 * margin;
    for (const Block& block : blocks) {
        painter.setFont(font_for(block, dpi));
        const QFontMetrics metrics = painter.fontMetrics();
        const int advance = int(metrics.height() * 1.45);
        if (block.kind == Block::Heading) {
            y += advance;
            painter.drawText((width - metrics.horizontalAdvance(block.text)) / 2, y, block.text);
            printed.lines.append(block.text);
            printed.headings.append(block.text);
            y += metrics.height() / 3;
        } else if (block.kind == Block::Paragraph) {
            for (const QString& line : wrapped(block.text, metrics, text_width)) {
                y += advance;
                painter.drawText(margin, y, line);
                printed.lines.append(line);
            }
        } else {
            // Ruled cells of equal width, the text a little in from the rule.
            const QStringList cells = block.text.split(QLatin1Char('|'));
            const int cell = text_width / int(cells.size());
            const int top = y + advance / 4;
            y += advance;
            for (int i = 0; i < cells.size(); ++i) {
                painter.drawRect(margin + i * cell, top, cell, advance);
                painter.drawText(margin + i * cell + metrics.averageCharWidth(),
                                 y - metrics.descent() + advance / 8, cells[i]);
            }
            printed.lines.append(cells.join(QLatin1Char(' ')));
        }
    }
    painter.end();
    return printed;
}

// What a scanner does to the page: turned by angle degrees, blurred over radius pixels,
// grainy (noise: standard deviation in grey levels), then saved as a JPEG of quality.
QByteArray scanned(const QImage& page, int dpi, double angle, int radius, double noise, int quality,
                   unsigned seed) {
    QImage turned(page.size(), QImage::Format_Grayscale8);
    turned.fill(QColor(PAPER, PAPER, PAPER));
    {
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(page.width() / 2.0, page.height() / 2.0);
        painter.rotate(angle);
        painter.translate(-page.width() / 2.0, -page.height() / 2.0);
        painter.drawImage(0, 0, page);
    }
    const int w = turned.width();
    const int h = turned.height();
    std::vector<float> pixels(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar* row = turned.constScanLine(y);
        for (int x = 0; x < w; ++x)
            pixels[size_t(y) * w + x] = row[x];
    }
    // A box blur, across and down.
    if (radius > 0) {
        std::vector<float> line;
        auto blur = [&](int count, int length, auto at) {
            for (int i = 0; i < count; ++i) {
                line.assign(length, 0);
                for (int j = 0; j < length; ++j) {
                    float sum = 0;
                    int n = 0;
                    for (int k = std::max(0, j - radius); k <= std::min(length - 1, j + radius);
                         ++k) {
                        sum += at(i, k);
                        ++n;
                    }
                    line[j] = sum / n;
                }
                for (int j = 0; j < length; ++j)
                    at(i, j) = line[j];
            }
        };
        blur(h, w, [&](int y, int x) -> float& { return pixels[size_t(y) * w + x]; });
        blur(w, h, [&](int x, int y) -> float& { return pixels[size_t(y) * w + x]; });
    }
    std::mt19937 random(seed);
    std::normal_distribution<float> grain(0, float(noise));
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar* row = out.scanLine(y);
        for (int x = 0; x < w; ++x)
            row[x] = uchar(std::clamp(pixels[size_t(y) * w + x] + grain(random), 0.f, 255.f));
    }
    out.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    out.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(out);
    return bytes;
}

QString without_blanks(QString text) {
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

} // namespace

std::vector<SetPage> recognition_set(bool quick) {
    struct Spoilt {
        const char* name;
        std::vector<Block> (*blocks)();
        int dpi;
        double angle;
        int radius;
        double noise;
        int quality;
        bool short_page = false;
    };
    const std::vector<Spoilt> full = {
        {"minutes-300", minutes_page, 300, 1.2, 1, 10, 70},
        {"minutes-200", minutes_page, 200, -2.0, 0, 14, 60},
        {"notice-300", notice_page, 300, -0.6, 2, 8, 75},
        {"notice-200", notice_page, 200, 1.7, 1, 10, 55},
        {"report-300", report_page, 300, 2.0, 1, 12, 65},
        {"report-200", report_page, 200, -1.0, 0, 8, 80},
        {"dense-300", dense_page, 300, -0.8, 1, 10, 70},
        {"slip-300", slip_page, 300, 0.8, 1, 6, 75, true},
        {"slip-200", slip_page, 200, -1.5, 0, 6, 75, true},
    };
    const std::vector<Spoilt> small = {{"quick-200", quick_page, 200, 1.0, 1, 8, 70, true}};
    std::vector<SetPage> pages;
    unsigned seed = 1;
    for (const Spoilt& spoilt : quick ? small : full) {
        const Printed printed = print_page(spoilt.blocks(), spoilt.dpi, spoilt.short_page);
        SetPage page;
        page.name = QString::fromLatin1(spoilt.name);
        page.dpi = spoilt.dpi;
        page.lines = printed.lines;
        page.headings = printed.headings;
        page.jpeg = scanned(printed.image, spoilt.dpi, spoilt.angle, spoilt.radius, spoilt.noise,
                            spoilt.quality, seed++);
        pages.push_back(std::move(page));
    }
    return pages;
}

qsizetype text_distance(QString printed, QString read) {
    printed = without_blanks(printed);
    read = without_blanks(read);
    const qsizetype m = read.size();
    std::vector<qsizetype> row(m + 1);
    for (qsizetype j = 0; j <= m; ++j)
        row[j] = j;
    for (qsizetype i = 1; i <= printed.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= m; ++j) {
            const qsizetype above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (printed[i - 1] == read[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[m];
}

bool line_found(QString line, QString text) {
    line = without_blanks(line);
    text = without_blanks(text);
    // Edit distance of the line to the best stretch of the text: a match may start and end
    // anywhere in it.
    const qsizetype m = text.size();
    std::vector<qsizetype> row(m + 1, 0);
    for (qsizetype i = 1; i <= line.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= m; ++j) {
            const qsizetype above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (line[i - 1] == text[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return *std::min_element(row.begin(), row.end()) <= line.size() / 4;
}

} // namespace korvane::bench
