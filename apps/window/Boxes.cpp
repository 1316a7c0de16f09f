/*
 * Shows each request of the Boxes interface as a QMessageBox over the same parent and blocks until
 * the user answers. The answer is reduced to a bool, where only the affirmative button gives true.
 */
#include "apps/window/Boxes.h"

#include <QMessageBox>

namespace isp::window {

void QtBoxes::message(const QString& text, const QString& caption, Icon icon) {
    QMessageBox box(icon == Icon::Error         ? QMessageBox::Critical
                    : icon == Icon::Information ? QMessageBox::Information
                                                : QMessageBox::NoIcon,
                    caption, text, QMessageBox::Ok, parent_);
    box.exec();
}

bool QtBoxes::yesNo(const QString& text, const QString& caption) {
    // No is the default button, so pressing Enter at once does not confirm.
    return QMessageBox::question(parent_, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

bool QtBoxes::okCancel(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok | QMessageBox::Cancel, parent_);
    // Closing the box counts as Cancel and gives false.
    return box.exec() == QMessageBox::Ok;
}

void QtBoxes::about(const QString& title, const QString& text) { QMessageBox::about(parent_, title, text); }

}  // namespace isp::window
