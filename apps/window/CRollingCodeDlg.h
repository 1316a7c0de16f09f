// The rolling-code dialog (Set Rolling Code): shows the companion file's
// start address and width, and the rolling value and the step as groups of
// hexadecimal digits, one field per word (or byte), the first field holding
// the most significant digits and labelled with the highest address.
//
// OK writes "Count" and "Step" back, each field padded on the left with "0"
// to its width, in one atomic replacement of the file; Cancel writes
// nothing. The address and the widths are never written. Widths beyond the
// eight fields of each kind are shown as eight fields.
#pragma once

#include <QDialog>
#include <array>
#include <filesystem>

class QLabel;
class QLineEdit;
class QPushButton;

namespace isp::window {

class Boxes;
class C_HexEdit;

class CRollingCodeDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kFields = 8;

    // `imageKind` and `chipId` of the chip the loaded file is for; a failed
    // write is told through `boxes` with `caption`.
    CRollingCodeDlg(int imageKind, std::filesystem::path companion, Boxes& boxes, QString caption,
                    QWidget* parent = nullptr);

    int fieldCount() const { return fields_; }
    int digitsPerField() const { return digits_; }
    C_HexEdit& valueField(int t) { return *value_[t]; }
    C_HexEdit& stepField(int t) { return *step_[t]; }
    QLabel& addressLabel(int t) { return *address_[t]; }
    QLineEdit& startAddress() { return *startAddress_; }
    QLineEdit& lengthBox() { return *length_; }
    QLabel& lengthLabel() { return *lengthLabel_; }
    QPushButton& okButton() { return *ok_; }
    QPushButton& cancelButton() { return *cancel_; }

    void accept() override;

private:
    void OnInitDialog();

    int kind_;
    std::filesystem::path companion_;
    Boxes& boxes_;
    QString caption_;
    int fields_ = 0;
    int digits_ = 0;
    QLineEdit* startAddress_ = nullptr;
    QLineEdit* length_ = nullptr;
    QLabel* lengthLabel_ = nullptr;
    std::array<C_HexEdit*, kFields> value_{};
    std::array<C_HexEdit*, kFields> step_{};
    std::array<QLabel*, kFields> address_{};
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace isp::window
