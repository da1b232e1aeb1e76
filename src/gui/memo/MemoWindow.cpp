#include "gui/memo/MemoWindow.h"

#include "core/memo/MemoEntry.h"
#include "core/stores/Stores.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/services/AppContext.h"
#include "gui/widgets/InputRules.h"
#include "ui_MemoWindow.h"

#include <QKeyEvent>

namespace korvane {

MemoWindow::MemoWindow(AppContext& ctx, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_ui(std::make_unique<Ui::MemoWindow>()) {
    m_ui->setupUi(this);
    place_at_designed_position(*this);
    set_date_entry(m_ui->ReminderDateBox);
    connect(m_ui->MemoOkButton, &QPushButton::clicked, this, &MemoWindow::save_and_close);
    connect(m_ui->MemoCloseButton, &QPushButton::clicked, this, &MemoWindow::reject);
    connect(m_ui->ReminderCheck, &QCheckBox::clicked, this, &MemoWindow::toggle_reminder_prompt);

    m_reminder_clicks = 0;
    RecordDatabase& db = ctx.db;
    m_key = db.record_key();
    m_ui->OldMemosBox->setPlainText(memo_shown_text(db.read_text(reg::MEMO)));
    const QString number = db.read_text(reg::NUMBER);
    if (ctx.state.memo_mode == MEMO_WRITE) {
        m_ui->NewMemoBox->show();
        m_ui->NewMemoBox->setFocus();
        m_ui->MemoOkButton->setText(QStringLiteral("写好了"));
        m_ui->ReminderLabel->show();
        m_ui->NewMemoTag->show();
        m_ui->ReminderCheck->show();
        setWindowTitle(QStringLiteral("你写的是关于“%1”文件的备忘录").arg(number));
    }
    if (ctx.state.memo_mode == MEMO_READ) {
        m_ui->OldMemosBox->resize(m_ui->OldMemosBox->width(), m_ui->OldMemosBox->height() * 2);
        setWindowTitle(QStringLiteral("你看的是关于“%1”文件的备忘录").arg(number));
        m_ui->NewMemoBox->hide();
        m_ui->MemoOkButton->setText(QStringLiteral("不看了"));
        m_ui->NewMemoTag->hide();
        m_ui->ReminderCheck->hide();
        // Reading, the reminder box shows the reminder date that is set, and its label says
        // what the date is; nothing typed there would be stored.
        const ReminderShown reminder = reminder_shown(db.read_date(reg::REMINDER));
        m_ui->ReminderLabel->setText(reminder.caption);
        m_ui->ReminderLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_ui->ReminderDateBox->setText(reminder.date);
        m_ui->ReminderDateBox->setReadOnly(true);
    }
}

MemoWindow::~MemoWindow() = default;

// A dialog takes Enter in its single-line boxes and check box as a press of its default
// button, here the one that saves and closes, and closes on Escape, dropping the memo being
// written. Neither key does anything here: Enter still starts a new line in the memo box,
// which takes it itself, and presses a button that has the focus.
void MemoWindow::keyPressEvent(QKeyEvent* event) {
    if (is_enter(*event) || event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MemoWindow::save_and_close() {
    if (m_ctx.state.memo_mode == MEMO_WRITE) {
        if (m_key.valid() && m_ctx.db.record_key() != m_key && !m_ctx.db.go_to_key(m_key)) {
            m_ctx.message_box().show(
                this, QStringLiteral("备忘录没有存入：%1").arg(m_ctx.db.last_error()),
                MB_ICONWARNING, QStringLiteral("警告："));
            return;
        }
        const Outcome saved = save_memo(m_ctx.db, m_ui->NewMemoBox->toPlainText(),
                                        m_ui->ReminderDateBox->text(), m_ctx.now());
        if (!saved) {
            m_ctx.message_box().show(this, saved.problem(), MB_ICONWARNING,
                                     QStringLiteral("警告："));
            m_ui->ReminderDateBox->setFocus();
            return;
        }
    }
    accept();
}

void MemoWindow::toggle_reminder_prompt() {
    ++m_reminder_clicks;
    if (m_reminder_clicks % 2 != 0) {
        m_ui->ReminderLabel->setText(QStringLiteral("请按20020101格式输入提醒日期"));
        m_ui->ReminderDateBox->setFocus();
    } else {
        m_ui->ReminderLabel->setText(QStringLiteral("是否要提醒?"));
    }
}

} // namespace korvane
