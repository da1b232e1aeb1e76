/*
 * Makes up office documents from pools of Chinese phrases. Nothing is kept between calls: record()
 * and the scan methods each start a new Random from the content's seed and the record number, so
 * they can be asked in any order. Within one record all values come from a single stream, so
 * adding or removing a draw, or changing a pool's size, also changes what is drawn after it.
 * Registers already on disk keep the old text until the generator's version number is raised.
 */
#include "RecordContent.h"

#include "core/stores/Stores.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace korvane::bench {

namespace {

template <size_t N> const char* pick(Random& random, const std::array<const char*, N>& pool) {
    return pool[size_t(random.below(int(N)))];
}

QString u(const char* text) {
    return QString::fromUtf8(text);
}

constexpr std::array<const char*, 16> kPlaces = {"京", "沪", "津", "渝", "冀", "晋", "苏", "浙",
                                                 "皖", "闽", "赣", "鲁", "豫", "鄂", "湘", "粤"};
constexpr std::array<const char*, 14> kIssuers = {"府发",     "府办发", "政办发", "财预",   "财行",
                                                  "教基",     "公通字", "卫健发", "人社发", "环发",
                                                  "发改投资", "农发",   "住建发", "审计发"};
constexpr std::array<const char*, 24> kUnits = {
    "市人民政府",         "市人民政府办公室", "市发展和改革委员会", "市财政局",
    "市教育局",           "市公安局",         "市民政局",           "市人力资源和社会保障局",
    "市自然资源和规划局", "市生态环境局",     "市住房和城乡建设局", "市交通运输局",
    "市水务局",           "市农业农村局",     "市商务局",           "市文化和旅游局",
    "市卫生健康委员会",   "市应急管理局",     "市审计局",           "市市场监督管理局",
    "市统计局",           "各区县人民政府",   "市政府各部门",       "市档案馆"};
// Four of these 30 topics contain the title keyword, and no other part of a title does, so about
// 13 percent of titles match the field search. Changing the topics shifts that share.
constexpr std::array<const char*, 30> kTopics = {"做好2024年春节期间安全生产工作",
                                                 "进一步加强城市精细化管理",
                                                 "印发《政务公开工作要点》",
                                                 "开展农村人居环境整治提升行动",
                                                 "加强食品安全监管工作",
                                                 "调整部分行政事业性收费标准",
                                                 "做好高校毕业生就业创业工作",
                                                 "开展校园安全隐患大排查",
                                                 "推进政务服务“一网通办”",
                                                 "加快推进5G网络建设",
                                                 "做好秋冬季大气污染防治工作",
                                                 "下达年度财政预算指标",
                                                 "转发省政府有关文件",
                                                 "开展全国文明城市创建工作",
                                                 "加强基层党组织建设",
                                                 "推进老旧小区改造",
                                                 "规范公务接待管理",
                                                 "组织开展消防安全检查",
                                                 "做好第七次人口普查相关工作",
                                                 "加强耕地保护和节约集约用地",
                                                 "完善社会救助体系",
                                                 "推进优化营商环境改革",
                                                 "做好重大项目储备",
                                                 "开展审计整改“回头看”",
                                                 "加强档案信息化建设",
                                                 "做好医疗保障基金监管",
                                                 "推动文化旅游融合发展",
                                                 "实施乡村振兴战略",
                                                 "加强统计数据质量管理",
                                                 "做好冬季供暖保障工作"};
constexpr std::array<const char*, 10> kKinds = {"通知", "通报", "意见", "批复",     "报告",
                                                "请示", "决定", "函",   "实施方案", "工作要点"};
constexpr std::array<const char*, 12> kSubjects = {
    "安全生产 通知",  "财政 预算 报告", "教育 改革 意见",     "城市管理 方案",
    "环境保护 通知",  "人事 任免 决定", "农业 农村 意见",     "卫生 健康 通报",
    "审计 整改 报告", "档案 管理 通知", "营商环境 改革 意见", "交通 建设 批复"};
constexpr std::array<const char*, 4> kCustody = {"档案室", "办公室", "机要室", "综合科"};
constexpr std::array<const char*, 8> kRemarks = {"已传阅",   "领导已批示",      "请各科室传阅",
                                                 "原件存档", "复印件交财务科",  "待办结",
                                                 "已办结",   "涉密，按规定管理"};

// A body sentence joins one entry from each of kWho, kHow, kWhat and kEnds, which gives 20 x 20 x
// 24 x 8 = 76,800 combinations. None of these entries contains the body keyword, and new ones must
// not, or the share of matching bodies would rise.
constexpr std::array<const char*, 20> kWho = {
    "各级各部门",   "各区县人民政府", "市直各单位",   "有关部门",     "各乡镇街道",
    "市政府各部门", "各责任单位",     "相关企业",     "各级领导干部", "全市上下",
    "各牵头单位",   "有关单位",       "各职能部门",   "基层单位",     "各级财政部门",
    "各学校",       "各医疗机构",     "行业主管部门", "各社区",       "OA系统管理员"};
constexpr std::array<const char*, 20> kHow = {
    "要高度重视",        "要认真贯彻落实", "要切实加强",        "要进一步完善",   "要统筹推进",
    "要严格落实",        "要积极稳妥推进", "要加快推进",        "要着力抓好",     "要扎实开展",
    "要全面加强",        "要持续深化",     "要建立健全",        "要认真组织",     "要及时上报",
    "要按照APP统一要求", "要依托PPP模式",  "要对照ISO9001标准", "要坚持问题导向", "要压实责任"};
constexpr std::array<const char*, 24> kWhat = {
    "本地区本部门的各项工作任务", "工作责任制和责任追究制度",   "信息报送和统计分析工作",
    "重点项目建设和资金使用管理", "安全生产隐患排查治理",       "基层服务能力建设",
    "政务公开和政务服务工作",     "GDP核算和CPI监测工作",       "PM2.5和臭氧污染协同治理",
    "群众反映强烈的突出问题",     "财政资金绩效评价",           "数据安全和Wi-Fi网络管理",
    "干部队伍作风建设",           "应急预案的修订和演练",       "各项惠民政策的落地见效",
    "档案的收集、整理和移交",     "重大风险的防范化解",         "营商环境的持续优化",
    "项目审批流程的简化",         "耕地和永久基本农田的保护",   "公共卫生服务体系",
    "学校和幼儿园的日常管理",     "供水、供电、供气等保障工作", "社会救助对象的动态管理"};
constexpr std::array<const char*, 8> kEnds = {
    "，确保取得实效。",         "，确保按期完成。",
    "，切实抓出成效。",         "，并于每月底前报送进展情况。",
    "，不断提高工作水平。",     "，形成长效机制。",
    "，确保各项措施落到实处。", "。"};
constexpr std::array<const char*, 4> kMemos = {"请办公室跟进落实。", "已转相关科室办理。",
                                               "领导批示：请抓紧研究。", "已电话催办。"};

// The one sentence that carries the body keyword.
constexpr const char* kKeywordSentence = "各地要切实做好防汛抗旱和安全度汛各项准备工作。";

const QDate kFirstIssue(2005, 1, 1);
// Twenty years of 365 days plus five leap days. Offsets run from 0 to 7304, so the last possible
// issue date is 2024-12-31, before the day of bench_now().
constexpr int kIssueDays = 7305; // twenty years

} // namespace

QDateTime bench_now() {
    return QDateTime(QDate(2025, 1, 15), QTime(10, 0));
}

QString body_keyword() {
    return u("防汛");
}

QString title_keyword() {
    return u("安全");
}

// A state of zero would stay zero for ever, which is why the constructor replaces a zero seed;
// from any other state these steps never reach zero. The multiplication affects only the returned
// number and wraps at 64 bits.
uint64_t Random::next() {
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 0x2545F4914F6CDD1Dull;
}

// Whole sentences are added until the target is reached, so the result is usually a little longer
// than asked for; the 256 spare bytes save a reallocation for that. The draws come from the
// caller's stream, and their number depends on the length.
QByteArray RecordContent::body(Random& random, int bytes) {
    QByteArray text;
    text.reserve(bytes + 256);
    text += pick(random, kUnits);
    text += "：\r\n";
    const bool with_keyword = random.one_in(25);
    int sentences = 0;
    while (text.size() < bytes) {
        // This is the eighth sentence, in the second paragraph, as a line ends after every fifth.
        // A body that reached its target earlier would miss the keyword, but record() asks for at
        // least 2048 bytes, far more than seven sentences take.
        if (with_keyword && sentences == 7) {
            text += kKeywordSentence;
        } else {
            text += pick(random, kWho);
            text += pick(random, kHow);
            text += pick(random, kWhat);
            text += pick(random, kEnds);
        }
        if (++sentences % 5 == 0)
            text += "\r\n";
    }
    return text;
}

QList<QVariant> RecordContent::record(int record_no) const {
    Random random(m_seed * 1000003ull + uint64_t(record_no));
    QList<QVariant> values(reg::FIELD_COUNT);
    // Field numbers start at 1 and list positions at 0. Fields not set below keep an invalid
    // QVariant, as the scans do.
    auto set = [&values](int field, const QVariant& value) { values[field - 1] = value; };

    // Drawn first because the number, the receipt and the archive code repeat its year, and the
    // receipt and memo dates are counted forward from it.
    const QDate issued = kFirstIssue.addDays(random.below(kIssueDays));
    const QString title = u("关于") + u(pick(random, kTopics)) + u("的") + u(pick(random, kKinds));
    const QString number = u(pick(random, kPlaces)) + u(pick(random, kIssuers)) + u("〔") +
                           QString::number(issued.year()) + u("〕") +
                           QString::number(random.between(1, 300)) + u("号");
    set(reg::TITLE, title);
    set(reg::NUMBER, number);
    set(reg::ADDRESSEE, u(pick(random, kUnits)));
    set(reg::SUBJECT, u(pick(random, kSubjects)));
    set(reg::ISSUER, u(pick(random, kUnits)));
    set(reg::ISSUE_DATE, QDateTime(issued, QTime(0, 0)));
    set(reg::CUSTODY, u(pick(random, kCustody)));
    set(reg::COPY_TO, u(pick(random, kUnits)) + u("，") + u(pick(random, kUnits)));
    set(reg::BODY, body(random, random.between(2048, 8192)));
    if (random.one_in(8)) {
        QString memo;
        const int entries = random.between(1, 3);
        for (int i = 0; i < entries; ++i)
            memo += u(pick(random, kMemos)) + u("   ") +
                    issued.addDays(random.between(1, 60)).toString(u("yyyy年MM月dd日")) + u("\r\n");
        set(reg::MEMO, memo);
    }
    const bool received = random.one_in(2);
    set(reg::RECEIPT_NO, (received ? u("收") : u("发")) + QString::number(issued.year()) + u("-") +
                             QString::number(random.between(1, 9999)));
    set(reg::RECEIPT_DATE, QDateTime(issued.addDays(random.between(1, 15)), QTime(0, 0)));
    set(reg::ARCHIVE_CODE, u("WS") + QString::number(issued.year()) + u("-Y-") +
                               QString::number(random.between(1, 9999)));
    if (random.one_in(3))
        set(reg::REMARKS, u(pick(random, kRemarks)));
    // between() includes both ends: the 81 possible days run from 2024-12-06 to 2025-02-24, so
    // some reminders are past and some still to come. Among 10,000 records about 67 have one.
    if (random.one_in(150))
        set(reg::REMINDER,
            QDateTime(bench_now().date().addDays(random.between(-40, 40)), QTime(0, 0)));
    return values;
}

int RecordContent::scan_count(int record_no) const {
    // The multiplier differs from the one in record(), so this has a stream of its own and can be
    // asked without changing any field.
    Random random(m_seed * 7919ull + uint64_t(record_no));
    return random.one_in(100) ? random.between(1, 5) : 0;
}

int RecordContent::scan_size(int record_no, int slot) const {
    // Eight numbers are set aside per record, and slots 1 to 5 fit in them: record 1, slot 5 adds
    // 13 while record 2, slot 1 adds 17, so two scans do not share a seed.
    Random random(m_seed * 104729ull + uint64_t(record_no) * 8 + uint64_t(slot));
    return random.between(200 * 1024, 1024 * 1024);
}

QByteArray RecordContent::scan_bytes(int record_no, int slot, int size) const {
    Random random(m_seed * 15485863ull + uint64_t(record_no) * 8 + uint64_t(slot));
    // Not filled beforehand, so the two loops below must between them write every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    char* data = bytes.data();
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        const uint64_t word = random.next();
        memcpy(data + i, &word, 8);
    }
    for (; i < size; ++i)
        data[i] = char(random.next());
    static const char header[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF";
    // Written last, over random bytes. The length comes from sizeof because the header contains a
    // zero byte; without the terminator it is 10, and min() keeps a smaller scan from being
    // overrun.
    memcpy(data, header, std::min<size_t>(sizeof(header) - 1, size_t(size)));
    return bytes;
}

} // namespace korvane::bench
