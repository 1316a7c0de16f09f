#include "apps/window/LoadFileDialogs.h"

#include <QFileDialog>

#include "apps/window/CRollingCodeDlg.h"
#include "apps/window/Chip_List.h"

namespace isp::window {

bool QtLoadFileDialogs::chooseChip(Chip_List& list) { return list.exec() == QDialog::Accepted; }

QString QtLoadFileDialogs::openFile(const QString& initialName, const QStringList& filters) {
    QFileDialog dialog(parent_);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(filters);
    // A pattern as initial name would be taken as a file name by Qt; the
    // first filter shows the same files.
    if (!initialName.isEmpty() && !initialName.contains('*')) dialog.selectFile(initialName);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}

void QtLoadFileDialogs::showRollingCode(CRollingCodeDlg& dialog) { dialog.exec(); }

QStringList zt8FileFilters() { return {"ZT8 Files (*.ZT8 *.zt8)", "All Files (*)"}; }

QStringList hexBinFileFilters() { return {"*.hex,*.bin (*.hex *.bin *.HEX *.BIN)"}; }

}  // namespace isp::window
