#pragma once

#include "core/engine/RecordDatabase.h"
#include "gui/main_window/MenuItems.h"
#include "gui/main_window/ProportionalLayout.h"

#include <QHash>
#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;

namespace Ui {
class MainWindow;
}

namespace korvane {

class AppContext;
class ListingModel;
class RecordListModel;
class ScanRecognition;
struct SearchResult;

// The main window: record browser and display, and the hub of the menu commands.
// Each subsystem wires its own commands to the menu items it is handed (menu()).
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The opening: layout capture, remembered geometry, caption, close_login, the register
    // opened (created or upgraded), due reminders or refresh_display. False when the
    // register could not be opened; the user has been told and the program ended.
    bool open(const std::function<void()>& close_login);

    void refresh_display();
    // The same after a failure the user has just been told of: a register that cannot be
    // read is not told a second time.
    void refresh_display_after_failure();
    void fill_record_lists();
    void display_selected_record();
    void show_record_group();
    void hide_record_group();
    void show_enlarged_scan();
    // The text beside an enlarged scan follows the background reading of the scans: it is
    // read again each time the reader has stored one.
    void follow_recognition(const ScanRecognition& recognition);

    // The field search's result: its hits in the info box when any term was given; when
    // something was found, the sequence list beside them in place of the record view, to go
    // to a hit by its number.
    void show_search_result(const SearchResult& result);
    // Whether the info box still holds the hits of a field search that found something.
    bool search_hits_shown() const;
    // A text in the info box in place of the record view.
    void show_info_text(const QString& text);
    // The listing grid laid over the window at 1, 1 with these column widths, leaving the
    // margins to the window's right and bottom edges, in place of the record's scan and body.
    void show_grid(const QList<int>& column_widths, int width_margin, int height_margin);
    void hide_grid();
    // Whether the listing grid stands over the window with a listing in it.
    bool grid_shown() const;
    // Whether a record is chosen in the record lists (and so shown, unless the grid is).
    bool record_chosen() const;
    void hide_next_scan_button();
    // The model behind the listing grid, created on first use.
    ListingModel& listing_model();

    // The menu's items, for the commands.
    const MenuItems& menu() const { return m_menu; }

    // Tells the user that the register could not be read (the server cannot be reached, the
    // files are damaged): what the window shows is not what is stored now.
    void warn_unreadable(const QString& problem);

    // The height a drop-down list takes with its list dropped.
    static int list_height(const QComboBox& list);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restore_main_geometry();
    void handle_resized();
    void handle_moved();
    // The window was maximized or made normal again.
    void handle_state_changed();
    // The closing sequence followed by the end of the program, run once however the
    // window goes.
    void close_program();
    bool open_register_or_end();
    void list_due_reminders();
    // A reminder line chosen in the InfoBox: its document is shown as a refresh shows it.
    void show_reminded_document(const QString& line);
    void clear_record_view();

    void document_number_chosen();
    void sequence_chosen();
    void sequence_enter();
    void show_next_scan();
    void show_scan_text();
    void write_temp_doc(const QByteArray& body) const;
    // "第:" and the number of the document shown (0: none) before the list by number.
    void show_sequence_line(int shown_record_no);
    QList<QLabel*> field_labels() const;
    // Keeps the info box's text readable beside the body text box and its values level
    // with their labels, after the controls have moved.
    void fit_info_box_text();
    // Captions, buttons and field labels whole at the window's size (CaptionFit), then the
    // info box's text.
    void fit_controls();
    void set_record_group_visible(bool visible);
    static void set_list_height(QComboBox& list, int height);

    AppContext& m_ctx;
    std::unique_ptr<Ui::MainWindow> m_ui;
    MenuItems m_menu;
    ProportionalLayout m_layout;
    RecordListModel* m_lists = nullptr;
    bool m_geometry_live = false; // moved and resized are handled once open() captured
    bool m_closed = false;
    bool m_enter_down = false; // Enter went down in the sequence list itself
    int m_shown_scan_slot = 1; // which of the record's scans the scan picture shows
    // The InfoBox text the reminder scan wrote; lines lead to documents while it is shown,
    // each to the document it was written for (by key, not by the number it shows).
    QString m_reminder_text;
    QHash<QString, RecordDatabase::RecordKey> m_reminder_keys;
    // The last refresh found the document shown before it deleted by someone else.
    bool m_shown_document_gone = false;
    bool m_failure_told = false; // refresh_display_after_failure is running
    // The InfoBox text of the last field search that found something.
    QString m_search_hits_text;
};

} // namespace korvane
