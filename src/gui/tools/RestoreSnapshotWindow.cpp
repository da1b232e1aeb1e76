#include "gui/tools/RestoreSnapshotWindow.h"

#include "core/stores/StoreSnapshot.h"
#include "gui/main_window/MainWindow.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/services/AppContext.h"
#include "gui/tools/ServerWorkProgress.h"
#include "ui_RestoreSnapshotWindow.h"

#include <QApplication>
#include <QHeaderView>

#include <algorithm>

namespace korvane {

namespace {

// Two decimals, in units of 1024 * 1024 bytes: 1572864 bytes give "1.50".
QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 2);
}

QTableWidgetItem* cell(const QString& text, bool usable, Qt::Alignment alignment) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    // A snapshot that cannot be restored stays in sight, greyed, and cannot be chosen.
    if (!usable)
        item->setFlags(Qt::ItemIsEnabled);
    return item;
}

} // namespace

RestoreSnapshotWindow::RestoreSnapshotWindow(AppContext& ctx, MainWindow& main)
    : QDialog(&main)
    , m_ctx(ctx)
    , m_main(main)
    , m_ui(std::make_unique<Ui::RestoreSnapshotWindow>()) {
    m_ui->setupUi(this);
    place_at_designed_position(*this);
    fill_table();
    connect(m_ui->SnapshotTable, &QTableWidget::itemSelectionChanged, this,
            &RestoreSnapshotWindow::update_restore_button);
    connect(m_ui->RestoreButton, &QPushButton::clicked, this,
            &RestoreSnapshotWindow::restore_chosen);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->TakeInButton, &QPushButton::clicked, this,
            &RestoreSnapshotWindow::take_folders_in);
}

RestoreSnapshotWindow::~RestoreSnapshotWindow() = default;

void RestoreSnapshotWindow::fill_table() {
    m_snapshots = list_snapshots();
    QTableWidget& table = *m_ui->SnapshotTable;
    table.clearContents();
    table.setRowCount(int(m_snapshots.size()));
    for (int row = 0; row < m_snapshots.size(); ++row) {
        const SnapshotInfo& s = m_snapshots[row];
        const QString count = s.usable ? QString::number(s.documents) : QStringLiteral("不能恢复");
        table.setItem(row, 0, cell(s.label(), s.usable, Qt::AlignLeft));
        table.setItem(row, 1, cell(count, s.usable, Qt::AlignRight));
        table.setItem(row, 2, cell(megabytes(s.bytes), s.usable, Qt::AlignRight));
        if (!s.usable)
            table.item(row, 0)->setToolTip(s.problem);
    }
    // Each column as wide as its texts, the count and the size too: a label of a register
    // kept before a restore is long, and the size, last, must not be pushed out of sight.
    // The narrowest column is the design's: a count of one digit leaves room for more.
    const int narrowest = table.horizontalHeader()->minimumSectionSize();
    for (int column = 0; column < table.columnCount(); ++column) {
        table.resizeColumnToContents(column);
        table.setColumnWidth(column, std::max(table.columnWidth(column), narrowest));
    }
    if (m_snapshots.isEmpty())
        m_ui->NoteLabel->setText(QStringLiteral("软件所在目录中还没有快照。"));
    // Offered only while there are day folders the store could take in.
    m_ui->TakeInButton->setVisible(!day_folders_outside_store().isEmpty());
    // The newest usable snapshot is chosen to begin with.
    for (int row = 0; row < m_snapshots.size(); ++row) {
        if (m_snapshots[row].usable) {
            table.selectRow(row);
            break;
        }
    }
    update_restore_button();
}

// The row comes from the first selected cell. An empty selection becomes -1, which is tested
// before the list is indexed.
void RestoreSnapshotWindow::update_restore_button() {
    const QList<QTableWidgetItem*> chosen = m_ui->SnapshotTable->selectedItems();
    const int row = chosen.isEmpty() ? -1 : chosen.first()->row();
    m_ui->RestoreButton->setEnabled(row >= 0 && m_snapshots[row].usable);
}

void RestoreSnapshotWindow::take_folders_in() {
    const QStringList days = day_folders_outside_store();
    if (days.isEmpty())
        return;
    const QString question =
        QStringLiteral("软件所在目录中有%1个按天存放的快照文件夹，每个都是登记簿的完整副本。\n"
                       "收入快照库后，每天只占当天改动的部分；每个快照先收入、核对无误，"
                       "再删除原文件夹。现在收入吗?")
            .arg(days.size());
    if (!m_ctx.message_box().ask_yes(this, question, MB_YESNO_QUESTION,
                                     QStringLiteral("温馨提示：")))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const FoldersTaken taken = take_day_folders_into_store();
    QApplication::restoreOverrideCursor();
    fill_table();
    if (!taken) {
        m_ctx.message_box().show(
            this,
            QStringLiteral("已收入%1个快照，其余的没有收入，原文件夹都还在。\n%2")
                .arg(taken.days.size())
                .arg(taken.problem()),
            MB_ICONERROR, QStringLiteral("错误："));
        return;
    }
    m_ctx.message_box().show(
        this, QStringLiteral("已把%1个快照收入快照库，原文件夹已删除。").arg(taken.days.size()),
        MB_ICONINFORMATION, QStringLiteral("告知："));
}

void RestoreSnapshotWindow::restore_chosen() {
    const QList<QTableWidgetItem*> chosen = m_ui->SnapshotTable->selectedItems();
    if (chosen.isEmpty() || !m_snapshots[chosen.first()->row()].usable)
        return;
    const SnapshotInfo snapshot = m_snapshots[chosen.first()->row()];
    // On the server the register is every computer's, and the question says so.
    const QString question =
        (m_ctx.server ? QStringLiteral("服务器上的登记簿（所有电脑共用）将被覆盖，换成 %1 "
                                       "的快照（%2份文件），所有电脑看到的都将是它。\n")
                      : QStringLiteral("当前资料将被 %1 的快照（%2份文件）替换。\n"))
            .arg(snapshot.label())
            .arg(snapshot.documents) +
        QStringLiteral("替换前会先把当前资料另存为一个快照，需要时可以再恢复。继续吗?");
    if (!m_ctx.message_box().ask_yes(this, question, MB_YESNO_QUESTION,
                                     QStringLiteral("温馨提示：")))
        return;

    RestoreOutcome outcome;
    if (m_ctx.server) {
        ServerWorkProgress progress(
            this, QStringLiteral("正在保存服务器上现有的资料，然后把快照恢复到服务器上，请稍候……"));
        outcome = restore_snapshot(m_ctx.db, snapshot.folder, m_ctx.now(), m_ctx.server.get(),
                                   progress.reporter());
    } else {
        outcome = restore_snapshot(m_ctx.db, snapshot.folder, m_ctx.now());
    }
    // Restored on the server, but this computer could not read the register again.
    if (!outcome && !outcome.kept_folder.isEmpty()) {
        accept();
        m_ctx.message_box().show(
            &m_main,
            QStringLiteral("已把 %1 的快照恢复到服务器上，但这台电脑没能重新读出登记簿：%2\n"
                           "请稍后按“刷新显示”。恢复前的资料已另存在文件夹“%3”中。")
                .arg(snapshot.label(), outcome.problem(), outcome.kept_folder),
            MB_ICONWARNING, QStringLiteral("警告："));
        return;
    }
    if (!outcome) {
        m_ctx.message_box().show(this,
                                 QStringLiteral("无法恢复 %1 的快照，当前资料没有改动。\n%2")
                                     .arg(snapshot.label(), outcome.problem()),
                                 MB_ICONERROR, kErrorTitle);
        return;
    }
    accept();
    m_main.refresh_display();
    m_ctx.message_box().show(
        &m_main,
        QStringLiteral("已恢复 %1 的快照，共%2份文件。\n"
                       "恢复前的资料已另存在文件夹“%3”中，需要时可以用“恢复快照”找回。")
            .arg(snapshot.label())
            .arg(outcome.documents)
            .arg(outcome.kept_folder),
        MB_ICONINFORMATION, QStringLiteral("告知："));
}

} // namespace korvane
