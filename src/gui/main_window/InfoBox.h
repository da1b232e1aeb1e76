#pragma once

#include <QList>
#include <QPointer>
#include <QTextEdit>

class QLabel;

namespace korvane {

// The main window's large text box. It keeps its text exactly as written, "\r\n" line
// breaks included, and shows it with ordinary line breaks. The lines of a record's values
// can be tied to the labels beside the box, so each value stands level with its label
// whatever the font's line spacing and the window's scale.
class InfoBox : public QTextEdit {
    Q_OBJECT
public:
    // A line of the text (its block, counted from 0) and the label it stands level with.
    struct LineAnchor {
        int block = 0;
        QPointer<QLabel> label;
    };

    explicit InfoBox(QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    // Replaces the text; lines tied to labels are let go.
    void set_text(const QString& text);
    void append_text(const QString& text);
    void set_vertical_scroll_bar(bool on);

    // Ties lines to labels: each anchored line's middle goes level with the middle of its
    // label's first line, and the unanchored lines take no room. It holds until the next
    // set_text, and is laid out again whenever the box or a label moves.
    void set_line_anchors(const QList<LineAnchor>& anchors);
    void align_lines();
    // Text wraps within this width from the box's left edge, so no line runs under a control
    // that stands over the box's right part; 0 or the full width wraps at the box's edge.
    void set_visible_width(int width);

Q_SIGNALS:
    // A line was double-clicked, or Enter was pressed with the cursor on it. The line is
    // given as shown, without its line break.
    void line_activated(const QString& line);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void reset_line_formats();
    int label_middle(const QLabel& label) const;

    QString m_text;
    QList<LineAnchor> m_anchors;
};

} // namespace korvane
