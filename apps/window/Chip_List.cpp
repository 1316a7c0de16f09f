/*
 * Builds the chip dialog and turns mouse input on its list into a remembered model name and a
 * dialog result. Each program-made showing refills the list from the chip table, after which a
 * click or double click passes through one routine that stores the name and enables OK. The stored
 * name outlives the refill, so it can be set while nothing is selected.
 */
#include "apps/window/Chip_List.h"

#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>

#include "apps/window/SkinFont.h"
#include "core/chips/ChipTable.h"

namespace isp::window {

Chip_List::Chip_List(QWidget* parent) : QDialog(parent) {
    setWindowTitle("CHIP LIST");
    // 206 x 113 dialog units.
    setFixedSize(dialogX(206), dialogY(113));
    list_ = new QListWidget(this);
    list_->setGeometry(dialogRect(7, 7, 192, 79));
    // Names in columns, no header, one choice.
    list_->setViewMode(QListView::ListMode);
    list_->setFlow(QListView::TopToBottom);
    list_->setWrapping(true);
    list_->setResizeMode(QListView::Adjust);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // An item view receives its mouse events on the viewport, so a filter on the list itself would
    // miss the double click.
    list_->viewport()->installEventFilter(this);
    ok_ = new QPushButton("OK", this);
    ok_->setGeometry(dialogRect(19, 91, 50, 14));
    ok_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setGeometry(dialogRect(115, 91, 50, 14));
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QListWidget::clicked, this, &Chip_List::takeItemAt);
}

void Chip_List::prepare() {
    ok_->setEnabled(false);
    itemCount_ = kModelNameCount;
    list_->clear();
    for (const ISP_ChipName& model : chipModelNames()) list_->addItem(QString::fromLatin1(model.name));
    list_->setCurrentRow(-1, QItemSelectionModel::Clear);
    list_->clearSelection();
}

void Chip_List::showEvent(QShowEvent* event) {
    // Spontaneous shows come from the window system, such as a restore after minimising; refilling
    // then would drop the user's selection and disable OK.
    if (!event->spontaneous()) prepare();
    QDialog::showEvent(event);
}

void Chip_List::takeItemAt(const QModelIndex& index) {
    // Empty space chooses nothing: the earlier name and OK's state stay.
    if (!index.isValid()) return;
    // Stored at the click, not at OK, so a name clicked before Cancel stays; only the dialog
    // result tells the two apart.
    chosen_ = index.data().toString();
    ok_->setEnabled(true);
}

bool Chip_List::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The position is relative to the viewport, which is what indexAt expects.
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        if (index.isValid()) list_->setCurrentIndex(index);
        takeItemAt(index);
        accept();  // even on empty space
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace isp::window
