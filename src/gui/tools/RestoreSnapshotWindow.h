#pragma once

#include "core/stores/Snapshots.h"

#include <QDialog>
#include <QList>

#include <memory>

namespace Ui {
class RestoreSnapshotWindow;
}

namespace korvane {

class AppContext;
class MainWindow;

// 恢复快照: lists the snapshot folders, newest first, with their documents and size, and
// puts the chosen one in the register's place once the user has confirmed the day. A
// snapshot that is not a usable register is shown as such and cannot be chosen. Day folders of
// plain files that earlier versions made are taken into the snapshot store when the user
// agrees (收入快照库, shown only while there are such folders).
class RestoreSnapshotWindow : public QDialog {
    Q_OBJECT
public:
    RestoreSnapshotWindow(AppContext& ctx, MainWindow& main);
    ~RestoreSnapshotWindow() override;

    Ui::RestoreSnapshotWindow& ui() const { return *m_ui; }
    const QList<SnapshotInfo>& snapshots() const { return m_snapshots; }

private:
    void fill_table();
    void update_restore_button();
    void restore_chosen();
    void take_folders_in();

    AppContext& m_ctx;
    MainWindow& m_main;
    std::unique_ptr<Ui::RestoreSnapshotWindow> m_ui;
    QList<SnapshotInfo> m_snapshots;
};

} // namespace korvane
