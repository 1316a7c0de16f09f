/*
 * Builds a grid of eight value and step columns, shows as many as the companion file's width asks
 * for, and writes the edited digits back on OK. The constructor creates every widget and then
 * calls OnInitDialog, which reads the file and sets fields_ and digits_. accept uses the same two
 * numbers to collect the columns and join them again, so they must not change while the dialog is
 * open.
 */
#include "apps/window/CRollingCodeDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <string>
#include <vector>

#include "apps/window/Boxes.h"
#include "apps/window/C_HexEdit.h"
#include "apps/window/SkinFont.h"
#include "core/chips/ChipTable.h"
#include "core/files/IniFile.h"
#include "core/production/RollingCode.h"

namespace isp::window {

namespace {
constexpr int kNormal = 400;
constexpr int kSmallFont = 18;
QString qtext(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

CRollingCodeDlg::CRollingCodeDlg(int imageKind, std::filesystem::path companion, Boxes& boxes, QString caption,
                                 QWidget* parent)
    : QDialog(parent), kind_(imageKind), companion_(std::move(companion)), boxes_(boxes), caption_(std::move(caption)) {
    setWindowTitle("Rolling Code");
    // Set before OnInitDialog runs, because the field widths are measured in this font.
    setFont(skinFont(kSmallFont, kNormal));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Start Address :", this), 0, 0);
    startAddress_ = new QLineEdit(this);
    startAddress_->setReadOnly(true);
    grid->addWidget(startAddress_, 0, 1, 1, 2);
    lengthLabel_ = new QLabel("Word Length :", this);
    grid->addWidget(lengthLabel_, 0, 3, 1, 2);
    length_ = new QLineEdit(this);
    length_->setReadOnly(true);
    grid->addWidget(length_, 0, 5, 1, 2);
    grid->addWidget(new QLabel("Rolling Value :", this), 2, 0);
    grid->addWidget(new QLabel("Step Value :", this), 3, 0);
    // All eight columns exist whatever the width, so the accessors in the header can dereference
    // any index below kFields. Creating value and step in turn makes Tab go from a value to the
    // step below it.
    for (int t = 0; t < kFields; ++t) {
        address_[t] = new QLabel(this);
        address_[t]->setAlignment(Qt::AlignCenter);
        value_[t] = new C_HexEdit(this);
        step_[t] = new C_HexEdit(this);
        grid->addWidget(address_[t], 1, 1 + t);
        grid->addWidget(value_[t], 2, 1 + t);
        grid->addWidget(step_[t], 3, 1 + t);
        for (C_HexEdit* e : {value_[t], step_[t]}) {
            e->setUpperCase(true);
            e->setAlignment(Qt::AlignCenter);
        }
    }
    auto* buttons = new QHBoxLayout;
    ok_ = new QPushButton("OK", this);
    ok_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    grid->addLayout(buttons, 4, 0, 1, 1 + kFields);
    connect(ok_, &QPushButton::clicked, this, &CRollingCodeDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    OnInitDialog();
}

void CRollingCodeDlg::OnInitDialog() {
    // Hidden explicitly, since Qt would otherwise show every child together with the dialog.
    // Columns from fields_ on stay hidden.
    for (int t = 0; t < kFields; ++t) {
        value_[t]->hide();
        step_[t]->hide();
        address_[t]->hide();
    }
    // A file that cannot be loaded is read as an empty one, so the dialog still opens.
    const config::RollingCodeSettings s =
        config::RollingCodeSettings::read(config::IniFile::load(companion_).value_or(config::IniFile()));
    startAddress_->setText(qtext(s.addressText));
    int n = 0;
    // One byte takes two hexadecimal digits, so a 16-bit word needs 4 and a 32-bit word 8.
    switch (kind_) {
        case kImageWords16: n = s.wordLength; digits_ = 4; break;
        case kImage32Bit: n = s.wordLength; digits_ = 8; break;
        case kImageBytes: n = s.byteLength; digits_ = 2; break;
        default: return;  // no fields for another kind
    }
    // Shows the width before it is clamped: a length of 12 reads "12" here above eight fields.
    length_->setText(QString::number(n));
    lengthLabel_->setText(kind_ == kImageBytes ? "Byte Length :" : "Word Length :");
    // The value has 64 bits and the dialog eight fields of each kind.
    fields_ = std::clamp(n, 0, kFields);
    // Both lists are indexed below without a check, so they must hold at least fields_ entries.
    const std::vector<std::string> count = config::RollingCode::dialogFields(s.count, fields_, digits_);
    const std::vector<std::string> step = config::RollingCode::dialogFields(s.step, fields_, digits_);
    const int charWidth = fontMetrics().horizontalAdvance('W');
    for (int t = 0; t < fields_; ++t) {
        for (C_HexEdit* e : {value_[t], step_[t]}) {
            e->setMaxLength(digits_);
            // Room for one wide letter more than the digits: a 4-digit field is at least five "W"
            // wide.
            e->setMinimumWidth(charWidth * (digits_ + 1));
            e->show();
        }
        value_[t]->setText(qtext(count[static_cast<std::size_t>(t)]).toUpper());
        step_[t]->setText(qtext(step[static_cast<std::size_t>(t)]).toUpper());
        address_[t]->setText(qtext(config::RollingCode::dialogFieldLabel(s.address, fields_, t)));
        address_[t]->show();
    }
}

void CRollingCodeDlg::accept() {
    std::vector<std::string> count, step;
    // Only the shown columns are read, in display order, so the most significant digits come
    // first.
    for (int t = 0; t < fields_; ++t) {
        count.push_back(value_[t]->text().toStdString());
        step.push_back(step_[t]->text().toStdString());
    }
    // digits_ keeps the field boundaries when the texts are joined: with 4 digits, "1" and "2B"
    // become "0001002B".
    const Status written = config::RollingCode::writeDialogValues(
        companion_, config::RollingCode::joinDialogFields(count, digits_),
        config::RollingCode::joinDialogFields(step, digits_));
    if (!written) {
        // The file keeps its old values; the dialog stays for another try or Cancel.
        boxes_.message(qtext(written.error().message), caption_, Boxes::Icon::Error);
        return;
    }
    // Reached only after a successful write, so an Accepted result means the file holds the new
    // values.
    QDialog::accept();
}

}  // namespace isp::window
