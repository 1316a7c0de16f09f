// The chip list: a small modal dialog in which the user picks the chip model
// before a firmware file is loaded. It lists the 40 model names in table
// order and remembers the name last taken from the list across showings.
//
//  - nothing is selected on opening and OK stays disabled until a name is
//    clicked; a click on empty space keeps the name chosen before;
//  - a double click closes with OK, also on empty space (the name then stays
//    what it was, empty when none was ever chosen);
//  - Cancel and Escape close with Cancel and keep the chosen name.
#pragma once

#include <QDialog>
#include <QString>

class QListWidget;
class QPushButton;

namespace isp::window {

class Chip_List : public QDialog {
    Q_OBJECT
public:
    explicit Chip_List(QWidget* parent = nullptr);

    // The last name taken from the list; empty until one was.
    const QString& chosenChipName() const { return chosen_; }
    int itemCount() const { return itemCount_; }


    QListWidget& list() { return *list_; }
    QPushButton& okButton() { return *ok_; }
    QPushButton& cancelButton() { return *cancel_; }

protected:
    // Every showing starts with the list rebuilt, nothing selected, OK disabled.
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void prepare();
    void takeItemAt(const QModelIndex& index);

    int itemCount_ = 0;
    QString chosen_;
    QListWidget* list_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace isp::window
