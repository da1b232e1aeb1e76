#pragma once

#include "gui/main_window/InfoBox.h"
#include "gui/widgets/PictureBox.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>

namespace korvane::test {

// The main window's controls, found by their object names in its design, for tests that
// look at what the window shows.
template <typename T> T* main_window_part(const QWidget& main, const char* name) {
    // findChild goes through the whole tree below the window, not just its direct children, and
    // gives null unless both the name and the type T match.
    T* part = main.findChild<T*>(QString::fromLatin1(name));
    // Compiled out under QT_NO_DEBUG unless asserts are forced, so there a missing control reaches
    // the caller as null.
    Q_ASSERT(part);
    return part;
}

inline InfoBox* info_box(const QWidget& main) {
    return main_window_part<InfoBox>(main, "InfoBox");
}
inline PictureBox* scan_picture(const QWidget& main) {
    return main_window_part<PictureBox>(main, "ScanPicture");
}
inline QTextEdit* body_text_box(const QWidget& main) {
    return main_window_part<QTextEdit>(main, "BodyTextBox");
}
inline QPushButton* next_scan_button(const QWidget& main) {
    return main_window_part<QPushButton>(main, "NextScanButton");
}
inline QTableView* listing_grid(const QWidget& main) {
    return main_window_part<QTableView>(main, "ListingGrid");
}
inline QComboBox* document_number_list(const QWidget& main) {
    return main_window_part<QComboBox>(main, "DocumentNumberList");
}
inline QComboBox* sequence_list(const QWidget& main) {
    return main_window_part<QComboBox>(main, "SequenceList");
}
inline QLabel* sequence_prefix_label(const QWidget& main) {
    return main_window_part<QLabel>(main, "SequencePrefixLabel");
}
inline QLabel* sequence_list_label(const QWidget& main) {
    return main_window_part<QLabel>(main, "SequenceListLabel");
}

// A menu item (or the item of a submenu) of the main window by its object name, as a person
// finds it by its caption.
inline QAction* menu_item(const QWidget& main, const QString& name) {
    if (auto* action = main.findChild<QAction*>(name))
        return action;
    auto* menu = main.findChild<QMenu*>(name);
    Q_ASSERT(menu);
    return menu->menuAction();
}

} // namespace korvane::test
