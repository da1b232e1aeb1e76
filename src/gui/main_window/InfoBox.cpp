#include "gui/main_window/InfoBox.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>

#include <cmath>

namespace korvane {

namespace {

// Room between the frame and the text; the edit boxes the labels were designed against had
// about this much.
constexpr qreal DOCUMENT_MARGIN = 2;

QString shown(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void set_block_format(const QTextBlock& block, const QTextBlockFormat& format) {
    QTextCursor cursor(block);
    cursor.setBlockFormat(format);
}

} // namespace

InfoBox::InfoBox(QWidget* parent)
    : QTextEdit(parent) {
    setAcceptRichText(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(DOCUMENT_MARGIN);
}

void InfoBox::set_text(const QString& text) {
    m_text = text;
    m_anchors.clear();
    setPlainText(shown(text));
}

void InfoBox::append_text(const QString& text) {
    m_text += text;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shown(text));
}

void InfoBox::set_vertical_scroll_bar(bool on) {
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void InfoBox::set_line_anchors(const QList<LineAnchor>& anchors) {
    m_anchors = anchors;
    align_lines();
}

void InfoBox::set_visible_width(int width) {
    if (width <= 0 || width >= this->width()) {
        setLineWrapMode(QTextEdit::WidgetWidth);
        return;
    }
    // The document's width counts from the viewport's left edge, inside the frame.
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setLineWrapColumnOrWidth(std::max(width - viewport()->x(), 1));
}

// The middle of the label's first line, in the document's coordinates.
int InfoBox::label_middle(const QLabel& label) const {
    const QFontMetrics metrics(label.font());
    const QPoint in_label(0, label.contentsRect().top() + metrics.height() / 2);
    const QPoint in_window = label.mapTo(window(), in_label);
    return viewport()->mapFrom(window(), in_window).y() + verticalScrollBar()->value();
}

void InfoBox::reset_line_formats() {
    // Lines between the anchored ones collapse, so the anchored ones can stand anywhere.
    QTextBlockFormat collapsed;
    collapsed.setLineHeight(0, QTextBlockFormat::FixedHeight);
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        set_block_format(block, collapsed);
}

void InfoBox::align_lines() {
    if (m_anchors.isEmpty())
        return;
    const bool modified = document()->isModified();
    // The first value may stand as high as the box's inner edge, level with a label at the
    // box's top.
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    frame.setTopMargin(0);
    document()->rootFrame()->setFrameFormat(frame);
    reset_line_formats();
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    for (const LineAnchor& anchor : std::as_const(m_anchors)) {
        const QTextBlock block = document()->findBlockByNumber(anchor.block);
        if (!block.isValid() || !anchor.label)
            continue;
        set_block_format(block, QTextBlockFormat());
        const qreal line_height =
            block.layout()->lineCount() > 0 ? block.layout()->lineAt(0).height() : 0;
        const qreal wanted_top = label_middle(*anchor.label) - line_height / 2;
        // With no margin the line stands right below the one before it; the margin takes it
        // down to its label. A label above that place leaves the line where it is.
        const qreal natural_top = layout->blockBoundingRect(block).top();
        QTextBlockFormat placed;
        placed.setTopMargin(std::max<qreal>(0, std::floor(wanted_top - natural_top)));
        set_block_format(block, placed);
    }
    document()->setModified(modified);
}

void InfoBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QTextEdit::mouseDoubleClickEvent(event);
    const QTextBlock block = cursorForPosition(event->position().toPoint()).block();
    if (block.isValid())
        Q_EMIT line_activated(block.text());
}

void InfoBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT line_activated(textCursor().block().text());
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void InfoBox::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // A new width wraps the values anew, which moves the lines below them.
    align_lines();
}

} // namespace korvane
